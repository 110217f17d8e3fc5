/*
 * Tests of building, downloading and unpacking Vanilla Tweaks bundles against an HTTP fixture. The
 * test class maps the service's host to the fixture through an environment variable, so a default
 * VtClient can be used unchanged. Its reply and bundle helpers set what the build request and the
 * linked download answer with. The tests then look at the returned files or error, at the requests
 * the fixture recorded, or at the captured log.
 */
#include "mods/vanillatweaks/build.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "diag/log_capture.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"

namespace quarnel::mods::vanillatweaks {
namespace {

using error::variants::VanillaTweaksBuildFailed;
using error::variants::VanillaTweaksBundleTooLarge;

// Has to equal the path vt_build_and_download appends to its base address, or the handler set by
// reply would not be reached.
constexpr const char* kBuildPath = "/assets/server/zipdatapacks.php";

// Any other kind of error comes back as its tag in angle brackets, so a wrong kind shows up in the
// failed comparison instead of as a null dereference.
std::string failure_message(const error::Error& e) {
  const auto* failed = e.get<VanillaTweaksBuildFailed>();
  return failed ? failed->message : "<" + std::string(e.tag()) + ">";
}

// Offsets of the local header and the central directory record of the entry named `name`.
std::pair<std::size_t, std::size_t> entry_headers(const std::string& zip, const std::string& name) {
  // Looks for the signature and then compares the name at its fixed distance: 30 bytes into a
  // local header, 46 into a central record. Data that happens to contain the signature is passed
  // over unless the name follows as well.
  auto find = [&](const char* magic, std::size_t fixed) {
    for (auto at = zip.find(magic); at != std::string::npos; at = zip.find(magic, at + 1)) {
      if (zip.compare(at + fixed, name.size(), name) == 0) return at;
    }
    // Throwing here keeps a missing entry from turning into a write at a meaningless offset.
    throw std::runtime_error("no header for " + name);
  };
  return {find("PK\x03\x04", 30), find("PK\x01\x02", 46)};
}

void put_u32(std::string& zip, std::size_t at, std::uint32_t value) {
  // Zip stores numbers with the lowest byte first: 268,435,457, which is 0x10000001, is written as
  // 01 00 00 10.
  for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct VanillaTweaksBuild : ::testing::Test {
  // Must stay declared before map, whose initialiser calls base_url(); members are initialised in
  // the order of their declaration.
  testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar, "vanillatweaks.net=" + http.base_url()};
  const VtSelection one{{"items", {"a"}}};

  void reply(std::string body, int status = 200) {
    // The handler owns the body, because it runs after this call has returned. A later reply takes
    // the place of the earlier one, which the tests that call it in a loop depend on.
    http.on("POST", kBuildPath, [body = std::move(body), status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // The link is pasted into the JSON without escaping, so it must not contain quotes or
  // backslashes.
  void bundle(std::string bytes, const std::string& link = "/x/bundle.zip") {
    reply(R"({"status":"success","link":")" + link + R"("})");
    http.serve_bytes(link, std::move(bytes));
  }
  // Builds are sent as POST, so a count of zero shows that no bundle link was followed.
  std::size_t gets() const {
    std::size_t n = 0;
    for (const auto& r : http.requests()) n += r.method == "GET";
    return n;
  }
};

TEST_F(VanillaTweaksBuild, SendsTheSelectionAsAFormInByteOrderOfCategories) {
  struct Row {
    VtSelection selection;
    const char* packs;  // the packs value as sent
  };
  // The second row picks "b" before "a" and still expects "a" first. The fourth names one category
  // twice and expects only the later list. The last shows that an empty selection is sent as an
  // empty object.
  const Row rows[] = {
      {{{"items", {"a", "b"}}}, "%7B%22items%22%3A%5B%22a%22%2C%22b%22%5D%7D"},
      {{{"b", {"y"}}, {"a", {"x"}}}, "%7B%22a%22%3A%5B%22x%22%5D%2C%22b%22%3A%5B%22y%22%5D%7D"},
      {{{"survival", {"armor statues"}}}, "%7B%22survival%22%3A%5B%22armor%20statues%22%5D%7D"},
      {{{"a", {"first"}}, {"a", {"last"}}}, "%7B%22a%22%3A%5B%22last%22%5D%7D"},
      {{}, "%7B%7D"},
  };
  // An error reply ends each call right after the POST, so no bundle has to be served and the last
  // recorded request is the form.
  reply(R"({"status":"error","message":"stop here"})");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string packs = rows[i].packs;
    auto built = vt_build_and_download(VtClient{}, "1.21", rows[i].selection);
    ASSERT_FALSE(built);
    const auto sent = http.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "packs=" + packs + "&version=1.21") << i;
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(gets(), 0u);
}

TEST_F(VanillaTweaksBuild, RefusedBuildsCarryTheirReason) {
  struct Row {
    std::string body;
    int status;
    std::string message;  // exact, or the start of it when it ends in "..."
  };
  // The reply type has no member "extra", yet its value must still be parsed: 200 nested arrays
  // make the whole reply fail.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // "Success" is treated as a refusal even though a link is present. Without a status the message
  // is empty, because absent members read as empty strings, but a null status is a parse failure:
  // the default covers absence only.
  const Row rows[] = {
      {"{}", 404, "the build request failed with HTTP 404"},
      {"{}", 503, "the build request failed with HTTP 503"},
      {R"({"status":"error","message":"pack x is gone"})", 200, "pack x is gone"},
      {R"({"status":"Success","link":"/x/bundle.zip","message":"capital S"})", 200, "capital S"},
      {R"({"link":"/x/bundle.zip"})", 200, ""},
      {"not json", 200, "the build response was not the expected JSON: ..."},
      {R"({"status":"success","link":"/x"} trailing)", 200, "the build response was not the expected JSON: ..."},
      {R"({"status":"success","status":"success","link":"/x"})", 200,
       "the build response was not the expected JSON: ..."},
      {R"({"status":null,"link":"/x"})", 200, "the build response was not the expected JSON: ..."},
      {R"({"status":"success","link":"/x","extra":)" + deep + "}", 200,
       "the build response was not the expected JSON: ..."},
  };
  for (const Row& row : rows) {
    reply(row.body, row.status);
    auto built = vt_build_and_download(VtClient{}, "1.21", one);
    ASSERT_FALSE(built) << row.body;
    const std::string message = failure_message(built.error());
    // The text after the colon comes from the parser, so only the fixed start is compared; taking
    // off 3 removes the dots.
    if (row.message.ends_with("..."))
      EXPECT_TRUE(message.starts_with(row.message.substr(0, row.message.size() - 3))) << row.body << ": " << message;
    else
      EXPECT_EQ(message, row.message) << row.body;
  }
  // One check covers all rows, because the fixture keeps the requests of the whole test.
  EXPECT_EQ(gets(), 0u);
}

TEST_F(VanillaTweaksBuild, ALinkThatIsNotAPathOnTheServiceIsNeverFetched) {
  // Each link breaks at least one rule of is_service_path: it lacks the leading slash, or it has a
  // double slash, an '@' or a backslash somewhere.
  for (const char* link : {"", "x/bundle.zip", "//evil.example/x.zip", "/x//bundle.zip", "@evil.example/x.zip",
                           "/a@evil.example/x.zip", "\\\\evil\\x.zip", "/x\\bundle.zip",
                           "https://evil.example/x.zip"}) {
    // Built with the JSON library because some of the links contain backslashes that need
    // escaping.
    reply(nlohmann::json{{"status", "success"}, {"link", link}}.dump());
    auto built = vt_build_and_download(VtClient{}, "1.21", one);
    ASSERT_FALSE(built) << link;
    EXPECT_TRUE(failure_message(built.error()).find("is not a path on the service") != std::string::npos) << link;
  }
  EXPECT_EQ(gets(), 0u);
}

TEST_F(VanillaTweaksBuild, TakesThePacksOutOfTheBundle) {
  // Of the seven entries the folder and the loose text file must disappear; the other five come
  // back in this order, under their last path component.
  std::string zip = test::make_jar({{"packs/first.zip", "one"},
                                    {"packs/", ""},
                                    {"readme.txt", "loose"},
                                    {"SECOND.ZIP", "two"},
                                    {"deep\\win\\third.Zip", "three"},
                                    {"caf\x82 v1.zip", "four"},  // not UTF-8: code page 437
                                    {"na\xC3\xAFve v1.zip", "five"}});
  bundle(zip);
  auto files = vt_build_and_download(VtClient{}, "1.21", one);
  ASSERT_TRUE(files) << files.error().message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& f : *files) got.emplace_back(f.filename, f.bytes);
  // Byte 0x82 is an e with an acute accent in code page 437, which is C3 A9 in UTF-8. The last
  // name is valid UTF-8 already and stays unchanged.
  const std::vector<std::pair<std::string, std::string>> want = {{"first.zip", "one"},
                                                                 {"SECOND.ZIP", "two"},
                                                                 {"third.Zip", "three"},
                                                                 {"caf\xC3\xA9 v1.zip", "four"},
                                                                 {"na\xC3\xAFve v1.zip", "five"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(http.requests().back().path, "/x/bundle.zip");

  // The build succeeds but nothing is served at this path, so the error has to come from the
  // download step.
  reply(R"({"status":"success","link":"/x/missing.zip"})");
  EXPECT_EQ(failure_message(vt_build_and_download(VtClient{}, "1.21", one).error()),
            "the bundle download failed with HTTP 404");
  // Here both requests succeed, and opening the zip is what fails.
  bundle("not a zip at all");
  EXPECT_TRUE(failure_message(vt_build_and_download(VtClient{}, "1.21", one).error())
                  .starts_with("the downloaded bundle is not a zip: "));
}

TEST_F(VanillaTweaksBuild, ADamagedOrOversizedEntryIsLoggedAndSkipped) {
  // The intact entry c comes after the damaged b, so the test also shows that the loop goes on
  // after a failure.
  std::string zip = test::make_jar({{"a v1.zip", "first"},
                                    {"b v1.zip", std::string(4096, 'b') + "tail of a pack that deflates well"},
                                    {"c v1.zip", "third"},
                                    {"d v1.zip", "claims to be huge"}});
  {
    // Flip bytes inside b's compressed data.
    const std::size_t local = entry_headers(zip, "b v1.zip").first;
    // The lengths of the name and the extra field are 16-bit numbers at offsets 26 and 28, low
    // byte first. The casts keep bytes from 0x80 up from turning negative. With the 8-byte name "b
    // v1.zip" and no extra field, the data would start 38 bytes after the local header's start.
    const auto name_len = static_cast<unsigned char>(zip[local + 26]) | static_cast<unsigned char>(zip[local + 27]) << 8;
    const auto extra_len = static_cast<unsigned char>(zip[local + 28]) | static_cast<unsigned char>(zip[local + 29]) << 8;
    const std::size_t data = local + 30 + name_len + extra_len;
    // XOR with a non-zero value changes each of these ten bytes, whatever it was before.
    for (std::size_t i = 2; i < 12; ++i) zip[data + i] = static_cast<char>(zip[data + i] ^ 0x5A);
  }
  {
    // d declares one byte over the pack cap: refused from its declared size, never inflated.
    const auto [local, central] = entry_headers(zip, "d v1.zip");
    // The uncompressed size sits at offset 22 of the local header and 24 of the central record;
    // both are changed so that the two agree.
    put_u32(zip, local + 22, static_cast<std::uint32_t>(kBundleEntryCap + 1));
    put_u32(zip, central + 24, static_cast<std::uint32_t>(kBundleEntryCap + 1));
  }
  diag::LogCapture log;
  // Only the unpacking is under test, so it is called directly and no request is made.
  auto files = vt_extract_bundle(zip);
  ASSERT_TRUE(files) << files.error().message();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].filename, "a v1.zip");
  EXPECT_EQ((*files)[1].filename, "c v1.zip");
  std::vector<std::string> bundle_lines;
  // Only lines with this prefix count, so that log output from elsewhere cannot upset the total.
  for (const auto& line : log.lines())
    if (line.starts_with("vanillatweaks: ")) bundle_lines.push_back(line);
  ASSERT_EQ(bundle_lines.size(), 2u);
  // Either wording passes, since the damage may show when the entry is opened or only while it is
  // read. Index 1 is b, counted from zero.
  EXPECT_TRUE(bundle_lines[0].starts_with("vanillatweaks: could not read bundle entry b v1.zip: ") ||
              bundle_lines[0].starts_with("vanillatweaks: unreadable bundle entry 1: "))
      << bundle_lines[0];
  EXPECT_TRUE(bundle_lines[1].starts_with("vanillatweaks: could not read bundle entry d v1.zip: ")) << bundle_lines[1];
}

TEST_F(VanillaTweaksBuild, AnEndlessBundleIsCutOneBytePastTheLimit) {
  constexpr std::uint64_t kLimit = 1 << 20;
  // Atomic because the server's thread adds to it while the test runs on another.
  std::atomic<std::uint64_t> sent{0};
  reply(R"({"status":"success","link":"/endless.zip"})");
  http.on("GET", "/endless.zip", [&sent](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [&sent](std::size_t, httplib::DataSink& sink) {
      // Sixteen chunks of 64 KiB make up the 1 MiB limit, while the server's own bound lies at
      // 1024 chunks.
      static const std::string chunk(64 * 1024, 'z');
      // Bounded all the same: 64 MiB, far past the limit the client holds to.
      if (sent.load() >= (64u << 20) || !sink.write(chunk.data(), chunk.size())) {
        sink.done();
        return false;
      }
      sent += chunk.size();
      return true;
    });
  });
  auto built = vt_build_and_download(VtClient{}, "1.21", one, kLimit);
  ASSERT_FALSE(built);
  const auto* large = built.error().get<VanillaTweaksBundleTooLarge>();
  ASSERT_TRUE(large) << built.error().message();
  EXPECT_EQ(large->size_bytes, static_cast<double>(kLimit + 1));
  EXPECT_EQ(large->limit_bytes, static_cast<double>(kLimit));
  // Shows that the client broke off the transfer and that the server's own bound did not end it.
  EXPECT_LT(sent.load(), 64u << 20);

  // A bundle of exactly the limit is taken; one byte more is not.
  const std::string zip = test::make_jar({{"a v1.zip", "x"}});
  bundle(zip);
  EXPECT_TRUE(vt_build_and_download(VtClient{}, "1.21", one, zip.size()));
  auto over = vt_build_and_download(VtClient{}, "1.21", one, zip.size() - 1);
  ASSERT_FALSE(over);
  // The limit is one below the zip's size, so limit plus one is the whole zip and the reported
  // size is the true one.
  EXPECT_EQ(over.error().get<VanillaTweaksBundleTooLarge>()->size_bytes, static_cast<double>(zip.size()));
}

TEST_F(VanillaTweaksBuild, RebuildingOnePackTakesItsFirstFile) {
  // An id without a slash is refused before anything is sent, as the next check confirms.
  EXPECT_EQ(failure_message(download_vt_pack("1.21", "items").error()), "'items' is not a <category>/<name> pack id");
  EXPECT_TRUE(http.requests().empty());

  // Unpacking succeeds with an empty list here; download_vt_pack is what turns that into an error.
  bundle(test::make_jar({{"readme.txt", "no pack"}}));
  EXPECT_EQ(failure_message(download_vt_pack("1.21", "items/a").error()),
            "the bundle built for 'items/a' contained no pack");

  // The file name does not have to match the requested pack: the first archive is taken and the
  // second dropped.
  bundle(test::make_jar({{"a v2.zip", "new"}, {"other v1.zip", "extra"}}));
  auto file = download_vt_pack("1.21", "items/a/b");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->filename, "a v2.zip");
  EXPECT_EQ(file->bytes, "new");
  // The bundle's GET is the last request, so the form is the one before it. The slash in the name
  // "a/b" is sent as %2F.
  EXPECT_EQ(http.requests().at(http.requests().size() - 2).body,
            "packs=%7B%22items%22%3A%5B%22a%2Fb%22%5D%7D&version=1.21");
}

}  // namespace
}  // namespace quarnel::mods::vanillatweaks
