// The shared modpack records: their reading rules and exact written form.
#include "mods/modpack/schema/records.hpp"

#include <gtest/gtest.h>

#include "mods/catalogues/catalogue_http.hpp"

namespace quarnel::mods::modpack {
namespace {

// Written exactly as the codec writes it, with "md5":null and "size":300.0, because the first test
// compares it byte for byte inside the serialized summary.
const char* const kFile =
    R"({"project_id":"P","version_id":"V","name":"Mod","filename":"mod.jar",)"
    R"("install_path":"mods/mod.jar","sha1":"ab","md5":null,"url":"https://cdn.modrinth.com/x",)"
    R"("size":300.0,"env_client":"required","source":"modrinth"})";

// Builds summary text around one file. The format is pasted in raw, so callers pass the JSON
// quotes themselves or a whole object. The tail lands right after has_overrides and must therefore
// begin with a comma.
std::string summary_text(std::string_view format, std::string_view tail) {
  // Doubled braces come out as single ones. The braces inside kFile are left alone, because fmt
  // does not parse its arguments.
  return fmt::format(
      R"({{"format":{},"name":"Pack","version":"1.0","game_version":"1.20.1","loader":"fabric",)"
      R"("loader_version":"0.15.0","files":[{}],"unresolvable":[],"has_overrides":true{}}})",
      format, kFile, tail);
}

TEST(ModpackSummaryRecord, WritesEveryKeyInOrderCompactly) {
  auto summary = read_answer<ModpackSummary>(
      summary_text(R"("ftb")", R"(,"has_client_overrides":false,"has_saves_in_overrides":false)"));
  ASSERT_TRUE(summary) << summary.error();
  // Clears the "0.15.0" that was just read, to show that an empty optional is written as null and
  // its key is kept.
  summary->loader_version.reset();
  // Leaves manual_action_url, sha1 and project_id at their defaults, which the expected text shows
  // as an empty string and two nulls.
  summary->unresolvable.push_back(ModpackUnresolvable{.reason = UnresolvableReason::UnsafePath,
                                                      .mod_name = "../x.jar",
                                                      .filename = "x.jar",
                                                      .size = 12.5});
  EXPECT_EQ(
      serialize_modpack_summary(*summary),
      R"({"format":"ftb","name":"Pack","version":"1.0","game_version":"1.20.1","loader":"fabric",)"
      R"("loader_version":null,"files":[)" +
          std::string(kFile) +
          R"(],"unresolvable":[{"reason":"unsafe_path","mod_name":"../x.jar",)"
          R"("manual_action_url":"","filename":"x.jar","size":12.5,"sha1":null,"project_id":null}],)"
          R"("has_overrides":true,"has_client_overrides":false,"has_saves_in_overrides":false})");
  // The sidecar reads back as written.
  auto back = read_answer<ModpackSummary>(serialize_modpack_summary(*summary));
  ASSERT_TRUE(back) << back.error();
  // Compares member by member through the defaulted operator==, including the nested file and the
  // unresolvable entry.
  EXPECT_EQ(*back, *summary);
}

TEST(ModpackSummaryRecord, ReadingRules) {
  // Completes a valid summary. The fifth case leaves out has_client_overrides on purpose, and the
  // others append to this text or to what follows it.
  const std::string flags = R"(,"has_client_overrides":false,"has_saves_in_overrides":true)";
  const struct {
    std::string text;
    std::string error;  // start of the failure; empty: reads
  } cases[] = {
      {summary_text(R"("modrinth")", flags), ""},
      {summary_text(R"({"atlauncher":null})", flags), ""},
      {summary_text(R"("Modrinth")", flags), "unknown variant `Modrinth`"},
      {summary_text(R"("mrpack")", flags), "unknown variant `mrpack`"},
      {summary_text(R"("ftb")", R"(,"has_saves_in_overrides":true)"),
       "missing field `has_client_overrides`"},
      {summary_text(R"("ftb")", flags + R"(,"name":"again")"), "duplicate field `name`"},
      {summary_text(R"("ftb")", flags + R"(,"later_key":[1,2])"), ""},
      {summary_text(R"("ftb")", flags) + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = read_answer<ModpackSummary>(c.text);
    // Needs its own branch, since starts_with("") is true for any message and would let an
    // unwanted failure pass.
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
  // Leaves out loader_version altogether, where the first test covers null on writing. The empty
  // name, version and game_version show that a required key may hold an empty string.
  auto without_version = read_answer<ModpackSummary>(
      R"({"format":"curseforge","name":"","version":"","game_version":"","loader":"forge",)"
      R"("files":[],"unresolvable":[],"has_overrides":false,"has_client_overrides":false,)"
      R"("has_saves_in_overrides":false})");
  ASSERT_TRUE(without_version) << without_version.error();
  EXPECT_EQ(without_version->loader_version, std::nullopt);
}

// Crosses three forms of md5 (absent, null, text) with three spellings of the same number. "AbC"
// must come back unchanged, so reading does not lower-case a hash.
TEST(ModpackFileRecord, OptionalMd5AndFractionalSizes) {
  const struct {
    std::string md5_part;
    std::string size;
    std::optional<std::string> md5;
  } cases[] = {
      {"", "300", std::nullopt},
      {R"("md5":null,)", "300.0", std::nullopt},
      {R"("md5":"AbC",)", "3e2", "AbC"},
  };
  for (const auto& c : cases) {
    const std::string text =
        R"({"project_id":"","version_id":"","name":"n","filename":"f","install_path":"mods/f",)"
        R"("sha1":"",)" +
        c.md5_part + R"("url":"","size":)" + c.size +
        R"(,"env_client":"optional","source":"atlauncher"})";
    auto file = read_answer<ModpackFile>(text);
    ASSERT_TRUE(file) << text << ": " << file.error();
    EXPECT_EQ(file->md5, c.md5);
    // Exact comparison is fine here, because 300 has an exact double representation.
    EXPECT_EQ(file->size, 300.0);
    util::OrderedJson out;
    ipc::Codec<ModpackFile>::write(out, *file);
    // Whatever the input spelling, even the integer 300, the output carries the fraction.
    EXPECT_EQ(out.dump().find(R"("size":300.0)") != std::string::npos, true) << out.dump();
    // An absent md5 is tolerated on reading only; writing puts the key out in all three cases.
    EXPECT_TRUE(out.contains("md5"));
  }
}

// Starts from a default-constructed record and sets only the hit's project id and source, so the
// nulls below come from members nobody filled.
TEST(ResolvedImportUrlRecord, VersionIsNullWhenNoneWasNamed) {
  ResolvedImportUrl resolved;
  resolved.hit.project_id = "AANobbMI";
  resolved.hit.source = ModSource::Curseforge;
  util::OrderedJson out;
  ipc::Codec<ResolvedImportUrl>::write(out, resolved);
  EXPECT_TRUE(out["version_id"].is_null());
  EXPECT_EQ(out["hit"]["distribution_allowed"], nullptr);
  EXPECT_EQ(out["hit"]["author"], nullptr);
  // The enum goes out as its lower-case token, not as a number.
  EXPECT_EQ(out["hit"]["source"], "curseforge");
}

}  // namespace
}  // namespace quarnel::mods::modpack
