// Wire and debug forms of the types that other subsystems lend to the application error.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/folder_problem.hpp"
#include "model/java_origin.hpp"
#include "model/java_verdict.hpp"
#include "model/l10n_bundle_error.hpp"
#include "model/l10n_format_error.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "model/offline_name_rejection.hpp"
#include "model/restart_block.hpp"
#include "model/settings_sync_failure.hpp"
#include "model/transfer_refusal.hpp"
#include "util/json.hpp"

namespace quarnel {
namespace {

using util::Json;
using util::OrderedJson;

// One value of one type, erased so that every type shares a single table.
struct Case {
  // Compared character for character with the ordered output, so spacing and member order count:
  // `kind` has to come before `seconds` in `{"kind":"timed_out","seconds":15}`. The same text is
  // also parsed as the input for reading back.
  std::string text;   // compact JSON text with members in declaration order
  // Doubles as the trace label of a failing row. It does not name the type, and two types can
  // share it: `NotFound` belongs to both JavaUnusableReason and FileReason.
  std::string debug;  // debug form
  // The ordered form keeps members as they were inserted, so this is the output that can reveal a
  // wrong member order.
  std::function<OrderedJson()> write_ordered;
  // Built through the other JSON type, whose members are kept sorted, so that conversion to both
  // types is exercised.
  std::function<Json()> write_plain;
  std::function<std::string()> write_debug;
  // False means a different value was read. Text that the type refuses makes `get` throw instead,
  // which ends the whole test rather than failing one row.
  std::function<bool(const Json&)> reads_back;  // the JSON reads back as the same value
};

// T is deduced from the last argument, so a row has to pass the complete type:
// `FolderProblem{FolderProblem::Missing{}}`, not the bare `FolderProblem::Missing{}`, which would
// make T the alternative itself. T needs to be copyable and comparable with ==, and to have both
// JSON conversions and a `debug_write`.
template <class T>
Case row(std::string text, std::string debug, T value) {
  // Every closure holds its own copy of `value`. The parameter is gone once this function returns,
  // while the closures run later from the table, so capturing by reference would dangle.
  return Case{
      std::move(text),
      std::move(debug),
      [value] { return OrderedJson(value); },
      [value] { return Json(value); },
      [value] {
        using util::debug_write;
        std::string out;
        // Called unqualified on purpose: the using-declaration brings in the util overloads, and
        // argument-dependent lookup can add one declared in the namespace of T, such as `java` or
        // `mods`.
        debug_write(out, value);
        return out;
      },
      [value](const Json& j) { return j.get<T>() == value; },
  };
}

// Builds the table by hand, one row per value, or several where the payload matters. Nothing
// derives the rows from the types, so a newly added enumerator or alternative stays untested until
// it gets a row here.
std::vector<Case> cases() {
  using accounts::OfflineNameRejection;
  using data_root::FolderProblem;
  using data_root::RestartBlock;
  using instances::LoaderKind;
  using instances::transfer::Refusal;
  using java::JavaOrigin;
  using java::JavaUnusableReason;
  using l10n::BundleError;
  using l10n::FormatError;
  using mods::ModSource;
  using settings_sync::FileReason;
  using settings_sync::Kind;
  using settings_sync::SyncFile;
  // Two wire shapes occur. Plain enumerations are a bare snake_case string. Types with
  // alternatives are an object whose `kind` names the alternative, followed by its fields, and
  // their debug form puts the fields in braces: `TooOld{8, 17}` gives `"found":8,"required":17`
  // and `TooOld { found: 8, required: 17 }`. The row with 4294967295, the largest unsigned 32-bit
  // number, would fail if the value passed through a signed 32-bit integer.
  return {
      row(R"("vanilla")", "Vanilla", LoaderKind::Vanilla),
      row(R"("fabric")", "Fabric", LoaderKind::Fabric),
      row(R"("quilt")", "Quilt", LoaderKind::Quilt),
      row(R"("forge")", "Forge", LoaderKind::Forge),
      row(R"("neoforge")", "NeoForge", LoaderKind::NeoForge),

      // A bare string, never an object.
      row(R"("none")", "None", RestartBlock::None),
      row(R"("running")", "Running", RestartBlock::Running),
      row(R"("busy")", "Busy", RestartBlock::Busy),
      row(R"("unknown")", "Unknown", RestartBlock::Unknown),

      row(R"({"kind":"missing"})", "Missing", FolderProblem{FolderProblem::Missing{}}),
      row(R"({"kind":"not_a_folder"})", "NotAFolder", FolderProblem{FolderProblem::NotAFolder{}}),
      row(R"({"kind":"not_a_data_root"})", "NotADataRoot",
          FolderProblem{FolderProblem::NotADataRoot{}}),
      row(R"({"kind":"unreadable","details":"Permission denied"})",
          R"(Unreadable { details: "Permission denied" })",
          FolderProblem{FolderProblem::Unreadable{"Permission denied"}}),
      row(R"({"kind":"timed_out","seconds":15})", "TimedOut { seconds: 15 }",
          FolderProblem{FolderProblem::TimedOut{15}}),

      row(R"({"kind":"instance"})", "Instance", JavaOrigin{JavaOrigin::Instance{}}),
      row(R"({"kind":"default","major":17})", "Default { major: 17 }",
          JavaOrigin{JavaOrigin::Default{17}}),
      row(R"({"kind":"server"})", "Server", JavaOrigin{JavaOrigin::Server{}}),

      row(R"({"kind":"not_found"})", "NotFound",
          JavaUnusableReason{JavaUnusableReason::NotFound{}}),
      row(R"({"kind":"unreadable","details":"not a file"})",
          R"(Unreadable { details: "not a file" })",
          JavaUnusableReason{JavaUnusableReason::Unreadable{"not a file"}}),
      row(R"({"kind":"not_java"})", "NotJava", JavaUnusableReason{JavaUnusableReason::NotJava{}}),
      row(R"({"kind":"probe_failed","details":"exit 1"})", R"(ProbeFailed { details: "exit 1" })",
          JavaUnusableReason{JavaUnusableReason::ProbeFailed{"exit 1"}}),
      row(R"({"kind":"too_old","found":8,"required":17})", "TooOld { found: 8, required: 17 }",
          JavaUnusableReason{JavaUnusableReason::TooOld{8, 17}}),
      row(R"({"kind":"wrong_arch","found":"x86","expected":"x64"})",
          R"(WrongArch { found: "x86", expected: "x64" })",
          JavaUnusableReason{JavaUnusableReason::WrongArch{"x86", "x64"}}),

      row(R"("too_short")", "TooShort", OfflineNameRejection::TooShort),
      row(R"("too_long")", "TooLong", OfflineNameRejection::TooLong),
      row(R"("invalid_chars")", "InvalidChars", OfflineNameRejection::InvalidChars),

      row(R"({"kind":"broken_link","rel":"journeymap"})", R"(BrokenLink { rel: "journeymap" })",
          Refusal{Refusal::BrokenLink{"journeymap"}}),
      // Texts in the debug form are quoted and escaped.
      row(R"({"kind":"unreadable","rel":"schematics/a \"b\"","reason":"denied\\n"})",
          R"(Unreadable { rel: "schematics/a \"b\"", reason: "denied\\n" })",
          Refusal{Refusal::Unreadable{R"(schematics/a "b")", R"(denied\n)"}}),
      row(R"({"kind":"prefix_clash","rel":"xaero/world"})", R"(PrefixClash { rel: "xaero/world" })",
          Refusal{Refusal::PrefixClash{"xaero/world"}}),
      row(R"({"kind":"inner_link","rel":"replay_recordings"})",
          R"(InnerLink { rel: "replay_recordings" })",
          Refusal{Refusal::InnerLink{"replay_recordings"}}),
      row(R"({"kind":"overlap","rel":"."})", R"(Overlap { rel: "." })",
          Refusal{Refusal::Overlap{"."}}),

      row(R"("modrinth")", "Modrinth", ModSource::Modrinth),
      row(R"("curseforge")", "Curseforge", ModSource::Curseforge),
      row(R"("ftb")", "Ftb", ModSource::Ftb),
      row(R"("atlauncher")", "Atlauncher", ModSource::Atlauncher),
      row(R"("hangar")", "Hangar", ModSource::Hangar),
      row(R"("vanilla_tweaks")", "VanillaTweaks", ModSource::VanillaTweaks),

      // A specifier is a character: single quotes, with a quote escaped but not a double quote.
      row(R"({"kind":"unsupported_specifier","specifier":"d"})",
          "UnsupportedSpecifier { specifier: 'd' }",
          FormatError{FormatError::UnsupportedSpecifier{"d"}}),
      row(R"({"kind":"unsupported_specifier","specifier":"'"})",
          R"(UnsupportedSpecifier { specifier: '\'' })",
          FormatError{FormatError::UnsupportedSpecifier{"'"}}),
      row(R"({"kind":"unsupported_specifier","specifier":"\""})",
          R"(UnsupportedSpecifier { specifier: '"' })",
          FormatError{FormatError::UnsupportedSpecifier{"\""}}),
      row(R"({"kind":"unsupported_specifier","specifier":"\t"})",
          R"(UnsupportedSpecifier { specifier: '\t' })",
          FormatError{FormatError::UnsupportedSpecifier{"\t"}}),
      row(R"({"kind":"unsupported_specifier","specifier":"é"})",
          "UnsupportedSpecifier { specifier: 'é' }",
          FormatError{FormatError::UnsupportedSpecifier{"é"}}),
      row(R"({"kind":"dangling_percent"})", "DanglingPercent",
          FormatError{FormatError::DanglingPercent{}}),
      row(R"({"kind":"index_out_of_range","index":3,"available":2})",
          "IndexOutOfRange { index: 3, available: 2 }",
          FormatError{FormatError::IndexOutOfRange{3, 2}}),

      row(R"({"kind":"not_a_zip"})", "NotAZip", BundleError{BundleError::NotAZip{}}),
      row(R"({"kind":"no_metadata","looks_like_resource_pack":true})",
          "NoMetadata { looks_like_resource_pack: true }",
          BundleError{BundleError::NoMetadata{true}}),
      row(R"({"kind":"no_metadata","looks_like_resource_pack":false})",
          "NoMetadata { looks_like_resource_pack: false }",
          BundleError{BundleError::NoMetadata{false}}),
      row(R"({"kind":"metadata_too_large"})", "MetadataTooLarge",
          BundleError{BundleError::MetadataTooLarge{}}),
      row(R"({"kind":"schema_invalid"})", "SchemaInvalid",
          BundleError{BundleError::SchemaInvalid{}}),
      row(R"({"kind":"schema_too_new","found":4294967295})", "SchemaTooNew { found: 4294967295 }",
          BundleError{BundleError::SchemaTooNew{4294967295u}}),
      row(R"({"kind":"lang_invalid","lang":"../en"})", R"(LangInvalid { lang: "../en" })",
          BundleError{BundleError::LangInvalid{"../en"}}),
      row(R"({"kind":"too_many_namespaces"})", "TooManyNamespaces",
          BundleError{BundleError::TooManyNamespaces{}}),
      row(R"({"kind":"too_many_entries"})", "TooManyEntries",
          BundleError{BundleError::TooManyEntries{}}),

      row(R"("servers")", "Servers", Kind::Servers),
      row(R"("history")", "History", Kind::History),
      row(R"("hotbars")", "Hotbars", Kind::Hotbars),
      row(R"("options")", "Options", Kind::Options),
      row(R"("game")", "Game", SyncFile::Game),
      row(R"("shared")", "Shared", SyncFile::Shared),
      row(R"("settings")", "Settings", SyncFile::Settings),
      row(R"("records")", "Records", SyncFile::Records),
      row(R"("damaged")", "Damaged", FileReason::Damaged),
      row(R"("no_access")", "NoAccess", FileReason::NoAccess),
      row(R"("not_found")", "NotFound", FileReason::NotFound),
      row(R"("other")", "Other", FileReason::Other),
  };
}

// Takes each row through both JSON writers, the debug writer and the reader. The checks are
// EXPECTs, so one mismatch does not hide the others in the same row or in later rows.
TEST(ForeignTypes, WireDebugAndReadBack) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.debug);
    const OrderedJson ordered = c.write_ordered();
    // Compares text, not values, to pin the declaration order: `index` stays ahead of `available`
    // in the `index_out_of_range` row.
    EXPECT_EQ(util::dump_compact(ordered), c.text);
    // The value form carries the same members, sorted by key.
    const Json plain = c.write_plain();
    // Equality by value ignores how the expected text orders its members, so this checks only
    // names and contents.
    EXPECT_EQ(plain, Json::parse(c.text));
    // Text is compared as well because equality is lenient about number types: 15 and 15.0 are
    // equal as JSON values but print differently. The expected text is the row's own, re-sorted,
    // so `index_out_of_range` comes out as `available`, `index`, `kind`.
    EXPECT_EQ(util::dump_compact(plain),
              util::dump_compact(util::to_sorted(OrderedJson::parse(c.text))));
    EXPECT_EQ(c.write_debug(), c.debug);
    // Reads the literal from the table rather than the output written above, so a mistake made
    // alike by writer and reader cannot cancel itself out.
    EXPECT_TRUE(c.reads_back(Json::parse(c.text)));
  }
}

// Reading something that names no value of the type is refused, never guessed.
TEST(ForeignTypes, RefusesWhatNamesNoValue) {
  struct Reject {
    const char* text;
    // Returns nothing, since only whether the read throws is of interest.
    std::function<void(const Json&)> read;
  };
  // Turns a type into a reader function. `std::type_identity` carries the type as an empty object,
  // so no value of it has to be constructed, and readers of different types fit in one array.
  const auto as = [](auto type_tag) {
    // The tag is used only inside `decltype`, so the inner lambda needs no capture and does not
    // depend on the tag's lifetime.
    return [](const Json& j) { (void)j.get<typename decltype(type_tag)::type>(); };
  };
  // Near misses of valid input: debug spelling in place of wire spelling (`"Vanilla"`), a hyphen
  // for an underscore, an object where a bare string is expected, an unknown or absent `kind`, and
  // a known `kind` lacking a field. `{"kind":"no_metadata"}` shows that a missing boolean is not
  // taken as false.
  const Reject rejects[] = {
      {R"("Vanilla")", as(std::type_identity<instances::LoaderKind>{})},
      {R"("vanilla-tweaks")", as(std::type_identity<mods::ModSource>{})},
      {R"("Servers")", as(std::type_identity<settings_sync::Kind>{})},
      {R"({"kind":"none"})", as(std::type_identity<data_root::RestartBlock>{})},
      {R"({"kind":"gone"})", as(std::type_identity<data_root::FolderProblem>{})},
      {R"({"kind":"timed_out"})", as(std::type_identity<data_root::FolderProblem>{})},
      {R"({"kind":"Default","major":17})", as(std::type_identity<java::JavaOrigin>{})},
      {R"({"kind":"wrong_arch","expected":"x64"})",
       as(std::type_identity<java::JavaUnusableReason>{})},
      {R"({"kind":"unreadable","rel":"saves"})",
       as(std::type_identity<instances::transfer::Refusal>{})},
      {R"({"kind":"symlink","rel":"saves"})",
       as(std::type_identity<instances::transfer::Refusal>{})},
      {R"({"specifier":"d"})", as(std::type_identity<l10n::FormatError>{})},
      {R"({"kind":"no_metadata"})", as(std::type_identity<l10n::BundleError>{})},
  };
  for (const Reject& r : rejects) {
    SCOPED_TRACE(r.text);
    // Parsing happens inside the expectation, and a parse error derives from the same exception
    // class, so each text must be well-formed JSON for the row to test the type's reader. A reader
    // that throws some other exception type fails here.
    EXPECT_THROW(r.read(Json::parse(r.text)), nlohmann::json::exception);
  }
}

}  // namespace
}  // namespace quarnel
