/*
 * Checks the error type from the outside: its size and moves, the tag of each variant, the two
 * JSON writers, the spoken message and the debug text. The writer tests build a variant, run it
 * through error_write and error_write_text and compare the exact output, so a change in member
 * order, wire name or number form makes them fail. The last tests cover errors built from system
 * error codes and errors returned through Result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error/error.hpp"
#include "util/json.hpp"

namespace quarnel::error {
namespace {

using namespace variants;

// Uses the compact dump, so the expected strings below hold no spaces or line breaks between
// members.
std::string value_text(const Error& e) { return util::dump_compact(error_write(e)); }

TEST(ErrorShape, StaysOnePointerAndMovesCheaply) {
  // Checked at compile time: a data member added directly to Error would stop this test from
  // building.
  static_assert(sizeof(Error) == sizeof(void*));
  static_assert(std::is_nothrow_move_constructible_v<Error>);
  Error a = AccountNotSet{};
  Error b = std::move(a);
  EXPECT_EQ(b.kind(), ErrorKind::AccountNotSet);
  Error c = b;  // copies are deep and independent
  EXPECT_EQ(c.tag(), "account_not_set");
}

TEST(ErrorShape, VariantsAreInDeclarationOrderWithTheirTags) {
  // Pins the count, so adding or removing a variant means changing this number as well as the
  // declaration.
  EXPECT_EQ(kVariantCount, 194u);
  EXPECT_EQ(variant_tag(static_cast<ErrorKind>(0)), "network");
  // Checking the first and last tags catches a variant added at either end; the loop below covers
  // the names in between.
  EXPECT_EQ(variant_tag(static_cast<ErrorKind>(kVariantCount - 1)), "l10n_share_nothing_to_export");
  // Tags are the names in snake_case, digits kept with the letters before them.
  for (std::size_t i = 0; i < kVariantCount; ++i) {
    const auto kind = static_cast<ErrorKind>(i);
    std::string expected;
    for (char ch : variant_name(kind)) {
      // The cast matters because isupper and tolower are undefined for a negative char.
      if (std::isupper(static_cast<unsigned char>(ch))) {
        // No underscore goes before the first letter, so AccountNotSet becomes account_not_set.
        // Each capital starts a new word, so a name with JRE in it would be expected as j_r_e.
        if (!expected.empty()) expected += '_';
        expected += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      } else {
        expected += ch;
      }
    }
    EXPECT_EQ(variant_tag(kind), expected) << variant_name(kind);
  }
}

TEST(ErrorWriters, UnitVariantIsKindAlone) {
  const Error e = AccountNotSet{};
  EXPECT_EQ(value_text(e), R"({"kind":"account_not_set"})");
  EXPECT_EQ(error_write_text(e), R"({"kind":"account_not_set"})");
  EXPECT_EQ(e.debug(), "AccountNotSet");
}

TEST(ErrorWriters, NetworkMemberOrderDiffersBetweenValueAndText) {
  const Error e = Network{.url = "https://h/x",
                          .failure = {NetworkFailure::HttpStatus{503}},
                          .details = "HTTP 503"};
  // Here the members are sorted: details, failure, kind, url. The nested failure object is sorted
  // by the same rule.
  EXPECT_EQ(value_text(e),
            R"({"details":"HTTP 503","failure":{"kind":"http_status","status":503},"kind":"network","url":"https://h/x"})");
  EXPECT_EQ(error_write_text(e),
            R"({"kind":"network","url":"https://h/x","failure":{"kind":"http_status","status":503},"details":"HTTP 503"})");
  EXPECT_EQ(e.debug(),
            R"(Network { url: "https://h/x", failure: HttpStatus { status: 503 }, details: "HTTP 503" })");
}

TEST(ErrorWriters, RenamedFieldsUseTheirWireNames) {
  const Error auth = ModsPlatformAuth{.kind = ModsAuthKind::Missing};
  // The variant's own kind field goes out as kind_detail, because the key kind already carries the
  // variant's tag in the same object.
  EXPECT_EQ(value_text(auth), R"({"kind":"mods_platform_auth","kind_detail":"missing"})");
  EXPECT_EQ(error_write_text(auth), R"({"kind":"mods_platform_auth","kind_detail":"missing"})");
  EXPECT_EQ(auth.message(), "Mod platform auth: Missing");

  const Error nf = ModsNotFound{.platform = "modrinth"};
  EXPECT_EQ(value_text(nf), R"({"kind":"mods_not_found","source":"modrinth"})");
  // The debug text keeps the C++ field name platform, while the JSON above says source.
  EXPECT_EQ(nf.debug(), R"(ModsNotFound { platform: "modrinth" })");
}

TEST(ErrorWriters, OptionalTextIsNullOnTheWireAndDebugInTheMessage) {
  const Error none = ModpackUpdateRolledBack{.file_name = std::nullopt,
                                             .cause = box(AccountNotSet{})};
  // An empty optional is still written, as null, so the member is present whether or not a file
  // name is known.
  EXPECT_EQ(value_text(none),
            R"({"cause":{"kind":"account_not_set"},"file_name":null,"kind":"modpack_update_rolled_back"})");
  EXPECT_NE(none.message().find("None"), std::string::npos) << none.message();

  const Error some = ModpackUpdateRolledBack{.file_name = "a \"b\".jar",
                                             .cause = box(AccountNotSet{})};
  // The name is quoted and escaped as in debug text, so the quotes inside it come out as \" within
  // Some(...).
  EXPECT_NE(some.message().find(R"(Some("a \"b\".jar"))"), std::string::npos) << some.message();
  // The nested error's message stands in its place.
  EXPECT_NE(some.message().find("Account not set — enter your name first"), std::string::npos);
}

TEST(ErrorWriters, DoublesKeepAPointOnTheWireAndNotInMessages) {
  const Error e = DatapackTooLarge{.filename = "p.zip", .size_bytes = 1048576.0, .limit_bytes = 512.0};
  // A whole double keeps its .0 in JSON, so 1048576.0 does not turn into an integer there, while
  // the message prints 1048576.
  EXPECT_EQ(error_write_text(e),
            R"({"kind":"datapack_too_large","filename":"p.zip","size_bytes":1048576.0,"limit_bytes":512.0})");
  EXPECT_EQ(e.message(), "p.zip is 1048576 bytes, over the 512 byte limit");

  // JSON has no form for NaN or the infinities, so all three must come out as null, while the
  // finite limit beside them stays 1.5.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    const Error nf = DatapackTooLarge{.filename = "p.zip", .size_bytes = bad, .limit_bytes = 1.5};
    EXPECT_EQ(value_text(nf), R"({"filename":"p.zip","kind":"datapack_too_large","limit_bytes":1.5,"size_bytes":null})");
  }
}

TEST(ErrorWriters, NestedCauseBeginsWithItsOwnKind) {
  const Error e = TransferFailed{.cause = box(Network{.url = "u", .failure = {NetworkFailure::Timeout{}}, .details = "d"})};
  // Declaration order applies at each depth: the inner network object starts with its own kind and
  // then url, failure and details.
  EXPECT_EQ(error_write_text(e),
            R"({"kind":"transfer_failed","cause":{"kind":"network","url":"u","failure":{"kind":"timeout"},"details":"d"}})");
  EXPECT_EQ(value_text(e),
            R"({"cause":{"details":"d","failure":{"kind":"timeout"},"kind":"network","url":"u"},"kind":"transfer_failed"})");
}

TEST(ErrorWriters, JreDownloadReasonNestsFourObjects) {
  const Error e = JreUnavailable{
      .component = "java-runtime-gamma",
      .major = 17,
      .stage = JreStage::InstallerTools,
      .reason = JreUnavailableReason::download(
          Network{.url = "u", .failure = {NetworkFailure::Timeout{}}, .details = "d"})};
  EXPECT_EQ(error_write_text(e),
            R"({"kind":"jre_unavailable","component":"java-runtime-gamma","major":17,"stage":"installer_tools","reason":{"kind":"download","cause":{"kind":"network","url":"u","failure":{"kind":"timeout"},"details":"d"}}})");
  // Sorting holds at all four levels, so reason lands between major and stage, and cause comes
  // before kind inside it.
  EXPECT_EQ(value_text(e),
            R"({"component":"java-runtime-gamma","kind":"jre_unavailable","major":17,"reason":{"cause":{"details":"d","failure":{"kind":"timeout"},"kind":"network","url":"u"},"kind":"download"},"stage":"installer_tools"})");
  EXPECT_EQ(e.message(), "Quarnel's Java runtime java-runtime-gamma is unavailable");

  const Error platform = JreUnavailable{
      .component = "jre-legacy", .major = 8, .stage = JreStage::GameRuntime,
      .reason = {JreUnavailableReason::UnsupportedPlatform{.os = "linux", .arch = "riscv64"}}};
  // Looks for the reason object alone; its members are sorted too, giving arch, kind, os.
  EXPECT_NE(value_text(platform).find(R"("reason":{"arch":"riscv64","kind":"unsupported_platform","os":"linux"})"),
            std::string::npos);
}

TEST(ErrorWriters, ListsOfTextsAndPairs) {
  const Error empty = ContentUpdateRollbackIncomplete{.folder = "f", .cause = box(AccountNotSet{}), .stuck = {}};
  EXPECT_NE(value_text(empty).find(R"("stuck":[])"), std::string::npos);
  // An empty list still shows as [] in the message, so the sentence does not break off after the
  // colon.
  EXPECT_NE(empty.message().find("could not be put back: []"), std::string::npos) << empty.message();

  const Error two = ContentUpdateRollbackIncomplete{.folder = "f", .cause = box(AccountNotSet{}), .stuck = {"a", "b\\c"}};
  // The raw string holds two backslashes because the single one in b\c is escaped when the list is
  // printed.
  EXPECT_NE(two.message().find(R"(["a", "b\\c"])"), std::string::npos) << two.message();
}

TEST(ErrorWriters, InvalidUtf8InAFieldDoesNotBreakTheWriters) {
  // The bytes 0xFF and 0xFE can't occur in valid UTF-8, yet a file path may contain them.
  const Error e = io_error_at("/tmp/\xff\xfe", std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(value_text(e).find('\xff'), std::string::npos);
  // The bad bytes are replaced, not dropped, so a reader can see that something stood there.
  EXPECT_NE(error_write_text(e).find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
}

TEST(ErrorIo, KeepsTheLabelAndTheSystemText) {
  // The first argument need not be a real path; a label such as <instance_json> lands in the path
  // field unchanged.
  const Error e = io_error("<instance_json>", std::make_error_code(std::errc::no_such_file_or_directory));
  const auto* io = e.get<Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, "<instance_json>");
  // Compared with the error code's own message because the wording differs between platforms.
  EXPECT_EQ(io->details, std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(e.message(), "IO error at <instance_json>: " + io->details);
  // Asking for a variant the error does not hold gives a null pointer, so callers can test the
  // result of get.
  EXPECT_EQ(e.get<Network>(), nullptr);
}

TEST(ErrorResult, FailCarriesTheErrorThroughExpected) {
  auto f = [](bool ok) -> Result<int> {
    if (!ok) return fail(InstanceNotFound{.id = "abc"});
    return 7;
  };
  EXPECT_EQ(*f(true), 7);
  const auto r = f(false);
  // Must be an ASSERT: calling error() on a result that holds a value is undefined, so the test
  // has to stop here.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Instance abc not found");
}

}  // namespace
}  // namespace quarnel::error
