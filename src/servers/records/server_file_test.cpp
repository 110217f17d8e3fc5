/*
 * Tests the server record from its JSON text up to the store on disk, then the small helpers
 * beside it: name rules, eula.txt, version list failures, plain file names and the last exit code.
 * The record tests parse text directly and need no files, while the Store tests each work in a
 * temporary folder and reach the records through the same functions as the program. Several tests
 * are tables of cases run in a loop, with SCOPED_TRACE or a streamed value naming the case that
 * failed. Where a log line is part of the result, a LogCapture is set up before the call that
 * writes it.
 */
#include "servers/records/server_file.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "data_root/data_root.hpp"
#include "diag/log_capture.hpp"
#include "ipc/record.hpp"
#include "servers/records/runtime_files.hpp"
#include "servers/records/server_names.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::servers::records {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Holds just the keys a record cannot do without. Other tests build their input by replacing a
// value in it or adding keys at its end, so it must end with the closing brace and hold "vanilla",
// "2048" and "false".
constexpr std::string_view kMinimal = R"({"id":"s1","name":"Alpha","mc_version":"1.20.4",
  "loader":"vanilla","loader_version":null,"max_heap_mb":2048,"extra_jvm_args":"",
  "created_unix_ms":1700000000000,"eula_accepted":false})";

TEST(ServerFileRecord, MinimalRecordRoundTripsWithoutAbsentKeys) {
  auto record = ipc::read_record<ServerFile>(kMinimal, "<server.json>");
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_FALSE(record->java || record->upload || record->java_major || record->java_component ||
               record->created_from_instance || record->handled_log_sig);
  auto text = ipc::record_file_text(*record, "<server.json>");
  ASSERT_TRUE(text);
  // Pins the file's exact bytes: two-space indent, no final line ending, and the creation time
  // with ".0" because it is a double. An absent loader_version is written as null, while the other
  // absent optional fields leave no key.
  EXPECT_EQ(*text,
            "{\n  \"id\": \"s1\",\n  \"name\": \"Alpha\",\n  \"mc_version\": \"1.20.4\",\n"
            "  \"loader\": \"vanilla\",\n  \"loader_version\": null,\n  \"max_heap_mb\": 2048,\n"
            "  \"extra_jvm_args\": \"\",\n  \"created_unix_ms\": 1700000000000.0,\n"
            "  \"eula_accepted\": false\n}");
}

TEST(ServerFileRecord, ReadingRules) {
  // Inserts the text just before the closing brace, so `change` has to start with a comma.
  const auto with = [](std::string_view change) {
    std::string text(kMinimal);
    text.insert(text.size() - 1, change);
    return text;
  };
  struct Case {
    std::string text;
    bool reads;
    // For a record that reads, "forge", "port22" and "paper" pick which check below runs.
    std::string_view needle;  // in the failure, or checked on the record
  };
  // The loader reads from a plain string or from an object such as {"forge":null}, but its
  // spelling is exact: "Fabric" and "neo_forge" are refused. An upload may leave out its port, not
  // its host. The array form gives values in field order and here stops after the ninth,
  // eula_accepted. A heap of -1 or 4294967296 lies just outside the unsigned 32-bit range of 0 to
  // 4294967295, so neither is clamped or wrapped.
  const Case cases[] = {
      {with(R"(,"future_key":[1,2])"), true, ""},
      {R"({"id":"s","name":"n","mc_version":"1","loader":{"forge":null},"loader_version":"47",
          "max_heap_mb":1,"extra_jvm_args":"","created_unix_ms":1.5,"eula_accepted":true})",
       true, "forge"},
      {with(R"(,"java":null,"upload":null)"), true, ""},
      {with(R"(,"upload":{"host":"h","user":"u","remote_path":"/srv"})"), true, "port22"},
      {with(R"(,"upload":{"port":2,"user":"u","remote_path":"/srv"})"), false, "host"},
      {R"(["s","n","1.20.4","paper",null,1024,"-Xss1m",5.0,true])", true, "paper"},
      {std::string(kMinimal).replace(std::string(kMinimal).find("vanilla"), 7, "Fabric"), false,
       "unknown variant `Fabric`"},
      {std::string(kMinimal).replace(std::string(kMinimal).find("vanilla"), 7, "neo_forge"),
       false, "neoforge"},
      {with(R"(,"name":"again")"), false, "duplicate field `name`"},
      {std::string(kMinimal).replace(std::string(kMinimal).find("2048"), 4, "-1"), false, ""},
      {std::string(kMinimal).replace(std::string(kMinimal).find("2048"), 4, "4294967296"), false,
       ""},
      {std::string(kMinimal).replace(std::string(kMinimal).find("false"), 5, "null"), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto record = ipc::read_record<ServerFile>(c.text, "<server.json>");
    // A mismatch ends the test here, so the branches below can use the record or the error without
    // asking again.
    ASSERT_EQ(record.has_value(), c.reads) << (record ? "" : record.error().message());
    if (!c.reads) {
      EXPECT_NE(record.error().message().find(c.needle), std::string::npos)
          << record.error().message();
    } else if (c.needle == "forge") {
      EXPECT_EQ(record->loader, ServerCore::Forge);
      // The object form is not kept: writing the record gives the plain string.
      EXPECT_NE(ipc::record_file_text(*record, "x")->find("\"loader\": \"forge\""),
                std::string::npos);
    } else if (c.needle == "port22") {
      ASSERT_TRUE(record->upload);
      EXPECT_EQ(record->upload->port, 22);
    } else if (c.needle == "paper") {
      EXPECT_EQ(record->loader, ServerCore::Paper);
      EXPECT_EQ(record->extra_jvm_args, "-Xss1m");
    }
  }
}

TEST(ServerWithStatusRow, CarriesEveryKeyWithNulls) {
  auto record = ipc::read_record<ServerFile>(kMinimal, "x");
  ASSERT_TRUE(record);
  // These two are set to show that they do not reach the row, even when the record has them.
  record->handled_log_sig = "abc";
  record->java_component = "java-runtime-gamma";
  util::OrderedJson json;
  // An exit code of 0 must come out as 0 and not as null, since null stands for a server that
  // never ran.
  ipc::Codec<ServerWithStatus>::write(json, with_status(*record, {.last_exit_code = 0}));
  EXPECT_EQ(json.dump(),
            R"({"id":"s1","name":"Alpha","mc_version":"1.20.4","loader":"vanilla",)"
            R"("loader_version":null,"max_heap_mb":2048,"extra_jvm_args":"",)"
            R"("created_unix_ms":1700000000000.0,"eula_accepted":false,)"
            R"("created_from_instance":null,"running":false,"pid":null,"port":null,)"
            R"("upload":null,"upload_password_set":null,"last_exit_code":0,)"
            R"("diagnosis_status":"none","java":null,"java_major":null})");
}

// Each test gets a new fixture and so a folder of its own; records of one test are not seen by
// another.
struct Store : ::testing::Test {
  testing::TempDir dir;
  fs::path root() const { return dir.path(); }
  // Dereferenced without a check, so tests must pass text that SafeName accepts.
  util::SafeName id(std::string_view s) const { return *util::SafeName::from(s); }
  // Goes through the real writer, which also creates the server's folder. A failed ASSERT in here
  // leaves only this helper, not the test that called it.
  void put(std::string_view id_text, std::string_view name, double created) {
    ServerFile r{.id = std::string(id_text), .name = std::string(name), .mc_version = "1.20.4",
                 .max_heap_mb = 1024, .created_unix_ms = created};
    ASSERT_TRUE(write_server_file(data_root::server_paths(root(), id(id_text)).server_json, r));
  }
};

TEST_F(Store, ListingSkipsBrokenRecordsAndStagingFoldersAndSortsByCreation) {
  EXPECT_TRUE(list_servers(root())->empty()) << "no servers folder is an empty list";
  // Written out of order on purpose: with times 20, 10 and 20, only sorting can put "a" first.
  put("b", "Bravo", 20);
  put("a", "Alpha", 10);
  put("c", "Charlie", 20);
  write_file(root() / "servers" / "broken" / "server.json", "{not json");
  // A folder without server.json counts as an unreadable record: it is skipped and logged like the
  // broken one.
  fs::create_directories(root() / "servers" / "empty");
  write_file(root() / "servers" / ".tmp-import-x" / "server.json", "{}");
  // Starts after the setup and before the listing, so it sees the lines of that one call.
  diag::LogCapture log;
  auto all = list_servers(root());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, "a");
  // b and c share a time: they keep the listing's order.
  EXPECT_EQ((*all)[1].created_unix_ms, 20);
  std::size_t skipped = 0;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(".tmp-import-"), std::string::npos) << line;
    if (line.starts_with("servers: skipping ")) ++skipped;
  }
  EXPECT_EQ(skipped, 2u) << "the broken record and the folder without one";
}

TEST_F(Store, UpdatesChangeOnlyTheirFieldsAndStopAtTheFirstError) {
  put("a", "Alpha", 1);
  put("b", "Bravo", 2);
  // The spaces are trimmed before storing, and the server's own old name does not count against
  // it.
  auto renamed = rename_server_record(root(), id("a"), "  ALPHA  ");
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(renamed->name, "ALPHA") << "its own name in other case is no duplicate";
  // Names are compared without regard to case, so "bravo" collides with the other server's
  // "Bravo".
  auto dup = rename_server_record(root(), id("a"), "bravo");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().get<error::variants::ServerNameInvalid>()->reason, "duplicate");

  // The record has no major yet, so 17 is stored along with the choice.
  auto choice = store_server_java_choice(root(), id("a"), instances::JavaChoice::bundled(), 17);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->java_major, 17u);
  // The empty choice removes the bundled one, while the 21 is ignored because 17 is already there.
  choice = store_server_java_choice(root(), id("a"), std::nullopt, 21);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->java_major, 17u) << "a known major is kept";
  EXPECT_FALSE(choice->java);

  const auto file = data_root::server_paths(root(), id("a")).server_json;
  // This setter does overwrite the major, taking it from 17 to 21. The config update after it must
  // then leave the component, the major and the name as they are.
  ASSERT_TRUE(store_server_java_runtime(file, "java-runtime-delta", 21));
  auto config = store_server_runtime_config(root(), id("a"), 4096, "-XX:+UseG1GC");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->java_component, "java-runtime-delta");
  EXPECT_EQ(config->java_major, 21u);
  EXPECT_EQ(config->name, "ALPHA");

  // The update fails at its read, before the step that would create the folder.
  auto missing = store_server_runtime_config(root(), id("nope"), 1, "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), error::ErrorKind::Io);
  EXPECT_FALSE(fs::exists(root() / "servers" / "nope")) << "a failed update creates nothing";
}

// The two threads change different fields of the same file. Without a shared lock, one could read
// the record, wait while the other writes, and then put the other's old value back.
TEST_F(Store, ConcurrentUpdatesOfOneRecordLoseNoField) {
  put("a", "Alpha", 1);
  const auto file = data_root::server_paths(root(), id("a")).server_json;
  std::thread heap([&] {
    for (std::uint32_t i = 1; i <= 25; ++i) {
      ASSERT_TRUE(store_server_runtime_config(root(), id("a"), i, "x"));
    }
  });
  std::thread sig([&] {
    for (int i = 1; i <= 25; ++i) {
      // Uses the path form while the other thread uses root and id. Both lead to the same folder,
      // hence to the same lock.
      ASSERT_TRUE(update_server_record_at(file, [&](ServerFile& r) -> Result<void> {
        r.handled_log_sig = std::to_string(i);
        return {};
      }));
    }
  });
  heap.join();
  sig.join();
  auto last = read_server_file(file);
  ASSERT_TRUE(last);
  // Each thread ends on 25, so whichever wrote last must have kept the other's final value too.
  EXPECT_EQ(last->max_heap_mb, 25u);
  EXPECT_EQ(last->handled_log_sig, "25");
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(e.path().filename(), "server.json") << "no temporary file is left behind";
  }
}

TEST(ServerNames, Rules) {
  // The second name is stored with spaces around it and a non-ASCII first letter, so a match for
  // "ärger" needs trimming and case folding on the stored side as well.
  const std::vector<ServerFile> servers = {{.id = "a", .name = "Survival"},
                                           {.id = "b", .name = " Ärger "}};
  struct Case {
    std::string name;
    // The id of the server being renamed, whose own name is then no duplicate.
    std::optional<std::string_view> excluded;
    std::string_view result;  // the stored name, or the refusal's reason
  };
  // The bytes C2 85 are U+0085, a control character beyond ASCII, and are refused; C2 A0 is a
  // no-break space and stays inside a name. Those literals are split before "b" because b is a hex
  // digit and would be read as part of the escape. The length limit is inclusive: 64 characters
  // pass, 65 do not.
  const Case cases[] = {
      {"   ", {}, "empty"},
      {"a\tb", {}, "control characters"},
      {"a\xC2\x85" "b", {}, "control characters"},
      {"a\xC2\xA0" "b", {}, "a\xC2\xA0" "b"},
      {std::string(64, 'x'), {}, std::string_view("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")},
      {std::string(65, 'x'), {}, "too long"},
      {" survival ", {}, "duplicate"},
      {"ärger", {}, "duplicate"},
      {"SURVIVAL", "a", "SURVIVAL"},
      {"  New one ", {}, "New one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = validate_server_name(c.name, servers, c.excluded);
    if (got) {
      EXPECT_EQ(*got, c.result);
    } else {
      EXPECT_EQ(got.error().get<error::variants::ServerNameInvalid>()->reason, c.result);
    }
  }
  // Each of these characters takes two bytes in UTF-8, so the name is 128 bytes long but still 64
  // characters.
  std::string sixty_four_wide;
  for (int i = 0; i < 64; ++i) sixty_four_wide += "\xC3\xA9";
  EXPECT_TRUE(validate_server_name(sixty_four_wide, servers)) << "characters count, not bytes";
}

TEST(EulaFile, WrittenWholeAndCreatesItsFolder) {
  testing::TempDir dir;
  const auto file = dir.path() / "servers" / "a" / "runtime" / "eula.txt";
  ASSERT_TRUE(eula_file_text(file, false));
  // The second write must replace the first: the file ends with a single eula line, set to true.
  ASSERT_TRUE(eula_file_text(file, true));
  EXPECT_EQ(read_file(file), "#By changing the setting below to TRUE you agree to the Minecraft "
                             "EULA (https://aka.ms/MinecraftEULA)\neula=true\n");
}

TEST(VersionListFailure, TransportFailureBecomesUncheckedAndIsLogged) {
  diag::LogCapture log;
  Error network = error::variants::Network{.url = "http://127.0.0.1:9/m.json",
                                           .failure = {},
                                           .details = "refused"};
  // A network error changes its kind, and its URL and details go to the log.
  EXPECT_EQ(mc_version_list_failure(network).kind(), error::ErrorKind::McVersionUnchecked);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("http://127.0.0.1:9/m.json: refused"), std::string::npos);
  // An error of another kind keeps its kind.
  EXPECT_EQ(mc_version_list_failure(error::io_failure("x", "y")).kind(), error::ErrorKind::Io);
}

TEST(PlainFileNames, OnlyOneOrdinaryComponent) {
  // Both slashes are refused, and so is a colon, since "C:x" names a drive on Windows. Dots are
  // fine inside a name, but "." and ".." are not names of their own.
  for (std::string_view bad : {"", ".", "..", "a/b", "/x", "a/", "a\\b", "C:x", "x:"}) {
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  }
  for (std::string_view good : {"my world", "server-latest.log", "backup-2026-01-01.2.zip"}) {
    EXPECT_TRUE(is_plain_file_name(good)) << good;
  }
}

TEST(LastExit, SignedDecimalAndNothingElse) {
  testing::TempDir dir;
  EXPECT_FALSE(read_last_exit(dir.path())) << "never run";
  // An error_code is true on failure, so ASSERT_FALSE means the write succeeded. The runtime
  // folder does not exist yet and is created by the write.
  ASSERT_FALSE(write_last_exit(dir.path() / "runtime", -1));
  EXPECT_EQ(read_file(dir.path() / "runtime" / "last-exit"), "-1");
  EXPECT_EQ(read_last_exit(dir.path() / "runtime"), -1);
  // Surrounding white space and one leading sign are accepted. -2147483648 is the lowest 32-bit
  // value and reads, while 2147483648 is one above the highest and gives none.
  const std::pair<std::string_view, std::optional<std::int32_t>> cases[] = {
      {" 0\r\n", 0},   {"+3", 3},        {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
      {"", std::nullopt}, {"1x", std::nullopt}, {"--1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    write_file(dir.path() / "last-exit", text);
    EXPECT_EQ(read_last_exit(dir.path()), expected) << text;
  }
  // The last case left a file behind; after clearing, the result is the same as for a server that
  // never ran.
  clear_last_exit(dir.path());
  EXPECT_FALSE(read_last_exit(dir.path()));
}

}  // namespace
}  // namespace quarnel::servers::records
