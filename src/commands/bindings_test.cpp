// The committed bindings are what the back end exports now; the front end is built against
// them, so a stale file is a broken build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands/registry.hpp"

namespace quarnel::commands {
namespace {

std::string exported() { return bindings_text(); }

TEST(Bindings, CommittedFileIsUpToDate) {
  const char* source = std::getenv("QUARNEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/frontend/web/src/lib/bindings.ts", std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_TRUE(committed.str() == exported())
      << "frontend/web/src/lib/bindings.ts is out of date; run "
         "build/src/quarnel --export-bindings frontend/web/src/lib/bindings.ts";
}

TEST(Bindings, CommandsAndTypesReadAsTheWireDoes) {
  const std::string text = exported();
  const char* expected[] = {
      // infallible: the value itself
      "  async greet(name: string): Promise<Greeting> {\n    return await __invoke(\"greet\", { "
      "name });\n",
      // fallible: the status envelope, camelCase keys
      "  async instanceJournalRead(instanceId: string, limit: number): "
      "Promise<Result<JournalEntry[], Error>> {",
      "__invoke(\"instance_journal_read\", { instanceId, limit })",
      "export type Greeting = { message: string };",
      // the error: tagged by kind, renamed fields under their wire names, nested causes inline
      "{ kind: \"mods_platform_auth\"; kind_detail: ModsAuthKind }",
      "{ kind: \"transfer_failed\"; cause: Error }",
      "{ kind: \"modpack_update_rolled_back\"; file_name: string | null; cause: Error }",
      "export type KeyringOp = \"read\" | \"write\" | \"delete\";",
      "{ kind: \"http_status\"; status: number }",
  };
  for (const char* piece : expected) EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

}  // namespace
}  // namespace quarnel::commands
