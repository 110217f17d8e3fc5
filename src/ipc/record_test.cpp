/*
 * Checks that records declared through field lists survive the trip to JSON text and back, and
 * pins the exact wording and position of each failure. Two small record types stand in for real
 * ones and between them use the plain, defaulted and skip-when-absent field rules. The read tests
 * feed text straight to read_record, while the write tests go through write_record into a
 * temporary folder and compare the file's bytes. Expected strings are literal, so a change in
 * wording, key order or indentation fails here.
 */
#include "ipc/record.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace quarnel::ipc {
namespace {

namespace fs = std::filesystem;

enum class Flavour { Plain, Fancy };
// The second column is the name in JSON, and the unknown-variant message lists these names in this
// order.
inline constexpr util::EnumName<Flavour> flavour_names[] = {
    {Flavour::Plain, "plain", "Plain"},
    {Flavour::Fancy, "fancy", "Fancy"},
};
// The argument's value is unused; its type alone picks this table.
constexpr std::span<const util::EnumName<Flavour>> enum_names(Flavour) { return flavour_names; }

// Neither field is marked as defaulted, so both keys must be present when an Origin is read. The 0
// given to at_ms only fills a value built in C++.
struct Origin {
  std::string source;
  double at_ms = 0;
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Origin"};
  static constexpr auto kFields =
      std::tuple(field("source", &Origin::source), field("at_ms", &Origin::at_ms));
};

// The order in kFields, not the order of the members, decides the order of keys in the file. An
// optional may be missing from the text even without defaulted(): the base text has no
// loader_version and still reads as ok. tags and flavour may be missing because they are marked as
// defaulted.
struct Sample {
  std::string id;
  std::uint32_t max_heap_mb = 0;
  std::optional<std::string> loader_version;  // written as null when absent
  std::optional<std::uint32_t> min_heap_mb;   // left out when absent
  // A double holds whole numbers exactly up to 2^53, so a millisecond time such as 1700000000123
  // loses nothing.
  double created_unix_ms = 0;
  std::vector<std::string> tags;
  std::optional<Origin> origin;
  Flavour flavour = Flavour::Plain;
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Sample"};
  static constexpr auto kFields = std::tuple(
      field("id", &Sample::id), field("max_heap_mb", &Sample::max_heap_mb),
      field("loader_version", &Sample::loader_version),
      field("min_heap_mb", &Sample::min_heap_mb).skip_none(),
      field("created_unix_ms", &Sample::created_unix_ms), field("tags", &Sample::tags).defaulted(),
      field("origin", &Sample::origin).skip_none(), field("flavour", &Sample::flavour).defaulted());
};

// A valid record with one line changed.
std::string sample_text(
    std::string_view heap_line = R"(  "max_heap_mb": 4096,)",
    std::string_view origin_body = "    \"source\": \"x\",\n    \"at_ms\": 1\n") {
  return "{\n  \"id\": \"a\",\n" + std::string(heap_line) +
         "\n  \"created_unix_ms\": 5,\n  \"origin\": {\n" + std::string(origin_body) + "  }\n}";
}

// Turns a read into one comparable string: "ok" on success, otherwise the details of the Io error.
// The label is checked with a non-fatal EXPECT, so the details still come back when the path is
// wrong.
std::string read_failure(const std::string& text) {
  auto r = read_record<Sample>(text, "<instance_json>");
  if (r) return "ok";
  const auto* io = r.error().get<error::variants::Io>();
  if (!io) return "not an Io error";
  EXPECT_EQ(io->path, "<instance_json>");
  return io->details;
}

TEST(Records, ReadFailuresNameTheFaultAndItsPlace) {
  struct Row {
    std::string text;
    const char* want;
  };
  // Columns count from 1. After two spaces, the 13 characters of the quoted key, a colon and a
  // space, the value starts at column 18. `4096.0` fills 18 to 23 and is reported at 24, the comma
  // after it, while a refused array is reported at its opening bracket, 18. A repeated key is
  // reported at the colon after it, even inside an unknown field whose value is otherwise ignored.
  const Row rows[] = {
      {sample_text(), "ok"},
      // integers refuse fractions, exponents, signs and what does not fit
      {sample_text(R"(  "max_heap_mb": 4096.0,)"),
       "parse: invalid type: floating point `4096.0`, expected u32 at line 3 column 24"},
      {sample_text(R"(  "max_heap_mb": 1e3,)"),
       "parse: invalid type: floating point `1000.0`, expected u32 at line 3 column 21"},
      {sample_text(R"(  "max_heap_mb": -1,)"),
       "parse: invalid value: integer `-1`, expected u32 at line 3 column 20"},
      {sample_text(R"(  "max_heap_mb": 4294967296,)"),
       "parse: invalid value: integer `4294967296`, expected u32 at line 3 column 28"},
      {sample_text(R"(  "max_heap_mb": "4096",)"),
       R"(parse: invalid type: string "4096", expected u32 at line 3 column 24)"},
      {sample_text(R"(  "max_heap_mb": [4096],)"),
       "parse: invalid type: sequence, expected u32 at line 3 column 18"},
      {sample_text(R"(  "max_heap_mb": 1, "flavour": "odd",)"),
       "parse: unknown variant `odd`, expected `plain` or `fancy` at line 3 column 37"},
      {sample_text(R"(  "max_heap_mb": 1, "tags": ["a", 2],)"),
       "parse: invalid type: integer `2`, expected a string at line 3 column 36"},
      {sample_text(R"(  "max_heap_mb": 1, "id": "b",)"),
       "parse: duplicate field `id` at line 3 column 25"},
      {sample_text(R"(  "max_heap_mb": 1, "unknown": {"id": 1, "id": 2},)"),
       "parse: duplicate field `id` at line 3 column 46"},
      // a missing field shows once its object has ended; after the inner object comes a newline
      {"{\n  \"max_heap_mb\": 1,\n  \"created_unix_ms\": 5\n}",
       "parse: missing field `id` at line 4 column 1"},
      {sample_text(R"(  "max_heap_mb": 1,)", "    \"source\": \"x\"\n"),
       "parse: missing field `at_ms` at line 8 column 0"},
      {sample_text(R"(  "max_heap_mb": 1,)", "    \"source\": null,\n    \"at_ms\": 1\n"),
       "parse: invalid type: null, expected a string at line 6 column 19"},
      {R"({"id": "a", "max_heap_mb": 1, "created_unix_ms": 5, "origin": "x"})",
       R"(parse: invalid type: string "x", expected struct Origin at line 1 column 66)"},
      {R"(["a", 1])",
       "parse: invalid length 2, expected struct Sample with 8 elements at line 1 column 8"},
      {R"("a")", R"(parse: invalid type: string "a", expected struct Sample at line 1 column 3)"},
      // broken text
      {"", "parse: EOF while parsing a value at line 1 column 0"},
      {"{\"id\": ", "parse: EOF while parsing a value at line 1 column 7"},
      {"nope", "parse: expected ident at line 1 column 2"},
      {"\xEF\xBB\xBF" + sample_text(), "parse: expected value at line 1 column 1"},
      {sample_text() + "\n}", "parse: trailing characters at line 10 column 1"},
  };
  // The trace adds the row's text to a failure message, and EXPECT lets the remaining rows run
  // after one fails.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(read_failure(r.text), r.want);
  }
}

// Covers the lenient side of reading: an unknown key is skipped, null empties an optional even
// where writing would leave the key out, and a variant may also come as an object with a null
// value. 4294967295 is the largest u32, one below the value refused in the test above.
TEST(Records, ReadsWhatWasWritten) {
  auto r = read_record<Sample>(
      R"({"id": "a", "max_heap_mb": 0, "created_unix_ms": 5, "loader_version": null, "extra": [1], )"
      R"("min_heap_mb": 4294967295, "tags": ["x"], "origin": null, "flavour": {"fancy": null}})",
      "<x>");
  // Must be fatal, since the lines below dereference the result.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->max_heap_mb, 0u);
  EXPECT_EQ(r->min_heap_mb, 4294967295u);
  EXPECT_FALSE(r->loader_version);
  EXPECT_FALSE(r->origin);
  EXPECT_EQ(r->created_unix_ms, 5.0);  // an integer is taken as a double
  EXPECT_EQ(r->flavour, Flavour::Fancy);
}

// Writes the same record twice, so the second write also covers replacing an existing file.
TEST(Records, WritesTheIndentedFormWithAbsentFieldsLeftOut) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "instance.json";
  Sample s{.id = "a\xC3\xA9",
           .max_heap_mb = 4096,
           .loader_version = std::nullopt,
           .min_heap_mb = std::nullopt,
           .created_unix_ms = 1700000000123.0,
           .tags = {},
           .origin = Origin{.source = "pack", .at_ms = 5.0},
           .flavour = Flavour::Fancy};
  ASSERT_TRUE(write_record(file, s, "<instance_json>"));
  // loader_version appears as null while min_heap_mb, which has skip_none(), has no line at all.
  // Whole doubles keep their ".0", an empty list stays on one line, the two UTF-8 bytes of the
  // accented letter are not escaped, and no newline follows the last brace.
  const std::string expected =
      "{\n"
      "  \"id\": \"a\xC3\xA9\",\n"
      "  \"max_heap_mb\": 4096,\n"
      "  \"loader_version\": null,\n"
      "  \"created_unix_ms\": 1700000000123.0,\n"
      "  \"tags\": [],\n"
      "  \"origin\": {\n"
      "    \"source\": \"pack\",\n"
      "    \"at_ms\": 5.0\n"
      "  },\n"
      "  \"flavour\": \"fancy\"\n"
      "}";
  EXPECT_EQ(testing::read_file(file), expected);

  s.min_heap_mb = 512;
  s.tags = {"x", "y"};
  s.origin.reset();
  ASSERT_TRUE(write_record(file, s, "<instance_json>"));
  const std::string text = testing::read_file(file);
  // Searching across the line break checks the position as well as the value: min_heap_mb sits
  // directly before created_unix_ms.
  EXPECT_NE(text.find("\"min_heap_mb\": 512,\n  \"created_unix_ms\""), std::string::npos) << text;
  // tags running straight into flavour shows that the reset origin left no key behind.
  EXPECT_NE(text.find("\"tags\": [\n    \"x\",\n    \"y\"\n  ],\n  \"flavour\""), std::string::npos)
      << text;
  auto back = read_record<Sample>(text, "<instance_json>");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->tags, s.tags);
  EXPECT_EQ(back->min_heap_mb, 512u);
}

TEST(Records, WriteFailuresAreIoErrorsUnderTheLabel) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "instance.json";
  testing::write_file(file, "old");
  Sample s;
  s.id = "a";

  // A lone 0xFF byte is not valid UTF-8, so the record fails while its text is being made, before
  // write_record reaches the file.
  s.origin = Origin{.source = "bad \xFF byte"};
  auto unwritable = write_record(file, s, "<instance_json>");
  ASSERT_FALSE(unwritable);
  const auto* io = unwritable.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, "<instance_json>");
  EXPECT_EQ(io->details.rfind("serialize: ", 0), 0u) << io->details;

  // With the bad origin gone the record can be serialised, so the next failure can only come from
  // the missing folder.
  s.origin.reset();
  auto no_folder = write_record(dir.path() / "gone" / "instance.json", s, "<instance_json>");
  ASSERT_FALSE(no_folder);
  io = no_folder.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, "<instance_json>");
  EXPECT_EQ(io->details, std::make_error_code(std::errc::no_such_file_or_directory).message());

  // The failed serialisation was aimed at this file, so its old content must still be there.
  EXPECT_EQ(testing::read_file(file), "old");
}

}  // namespace
}  // namespace quarnel::ipc
