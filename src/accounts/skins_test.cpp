#include "accounts/skins.hpp"

#include <gtest/gtest.h>

#include "accounts/command_harness.hpp"
#include "accounts/cosmetics.hpp"
#include "accounts/microsoft/http.hpp"
#include "accounts/microsoft/signin.hpp"
#include "accounts/png.hpp"
#include "accounts/skin_library.hpp"
#include "accounts/store.hpp"
#include "ipc/invoke.hpp"
#include "platform/credential_store.hpp"
#include "support/microsoft_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace quarnel::accounts {
namespace {

namespace fs = std::filesystem;

std::string skin(std::uint32_t w, std::uint32_t h) {
  return encode_png_rgba(w, h, std::string(std::size_t{w} * h * 4, '\x40'));
}

TEST(SkinPng, SizesAndBrokenFiles) {
  EXPECT_TRUE(check_skin_png(skin(64, 64)));
  EXPECT_TRUE(check_skin_png(skin(64, 32)));
  for (auto [w, h] : {std::pair{128u, 128u}, {64u, 48u}, {32u, 64u}}) {
    auto refused = check_skin_png(skin(w, h));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Skin image is invalid: skin must be 64x64 or 64x32, got " + std::to_string(w) + "x" +
                  std::to_string(h));
  }
  const std::string whole = skin(64, 64);
  for (const std::string& bad :
       {whole.substr(0, whole.size() / 2), std::string("\xFF\xD8\xFF\xE0 jpeg")}) {
    auto refused = check_skin_png(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().rfind("Skin image is invalid: not a valid PNG: ", 0), 0u);
  }
}

TEST(SkinPng, MultipartBodyIsExact) {
  auto [type, body] = build_skin_multipart(SkinVariant::Slim, "PNG");
  EXPECT_EQ(type, "multipart/form-data; boundary=----QuarnelSkinBoundary7MA4YWxkTrZu0gW");
  EXPECT_EQ(body,
            "------QuarnelSkinBoundary7MA4YWxkTrZu0gW\r\nContent-Disposition: form-data; "
            "name=\"variant\"\r\n\r\nslim\r\n------QuarnelSkinBoundary7MA4YWxkTrZu0gW\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
            "Content-Type: image/png\r\n\r\nPNG\r\n------QuarnelSkinBoundary7MA4YWxkTrZu0gW--\r\n");
}

TEST(Cosmetics, SnapshotFromProfile) {
  microsoft::ProfileResponse p;
  p.capes = {{"c1", "INACTIVE", "u1", std::nullopt}, {"c2", "AcTiVe", "u2", "Migrator"}};
  p.skins = {{"s0", "inactive", "x", "slim"}, {"s1", "ACTIVE", "y", "SLIM"}};
  auto c = cosmetics_from_profile(p);
  ASSERT_EQ(c.capes.size(), 2u);
  EXPECT_FALSE(c.capes[0].is_active);
  EXPECT_TRUE(c.capes[1].is_active);
  EXPECT_EQ(c.active_variant, SkinVariant::Slim);
  p.skins = {{"s1", "active", "y", std::nullopt}, {"s2", "active", "y", "slim"}};
  EXPECT_EQ(cosmetics_from_profile(p).active_variant, SkinVariant::Classic);
  p.skins = {{"s1", "active", "y", "slim "}};
  EXPECT_EQ(cosmetics_from_profile(p).active_variant, SkinVariant::Classic);
  util::OrderedJson json;
  ipc::Codec<Cosmetics>::write(json, cosmetics_from_profile(p));
  EXPECT_EQ(
      util::dump_compact(json),
      R"({"capes":[{"id":"c1","alias":null,"texture_url":"u1","is_active":false},)"
      R"({"id":"c2","alias":"Migrator","texture_url":"u2","is_active":true}],"active_variant":"classic"})");
}

class SkinCommandsTest : public ::testing::Test {
 protected:
  SkinCommandsTest() {
    ms.apply_env();
    ms.skin_png = skin(64, 64);
  }

  util::Json call(const char* command, const util::Json& args, bool ok = true) {
    auto answer = h.invoke(command, args);
    EXPECT_EQ(answer.ok, ok) << command << " " << answer.json;
    return util::Json::parse(answer.json);
  }

  test::CommandHarness h{[](ipc::CommandRegistry& r) {
    register_cosmetics_commands(r);
    register_skin_library_commands(r);
  }};
  testing::TempDir& dir = h.dir;
  testing::MicrosoftFixture ms;
};

TEST_F(SkinCommandsTest, SkinLookupCachesAndUploadRefreshesTheCache) {
  const std::string uuid = "01234567-89ab-cdef-0123-456789abcdef";
  const auto first = call("account_skin", {{"uuid", uuid}});
  EXPECT_EQ(first["skin_png_base64"], util::base64_encode(ms.skin_png));
  EXPECT_EQ(first["uuid"], uuid);
  const auto sessions =
      ms.http.request_count("/session/minecraft/profile/0123456789abcdef0123456789abcdef");
  EXPECT_EQ(call("account_skin", {{"uuid", uuid}}), first);  // from the cache
  EXPECT_EQ(ms.http.request_count("/session/minecraft/profile/0123456789abcdef0123456789abcdef"),
            sessions);
  EXPECT_TRUE(call("account_skin", {{"uuid", "../x"}}).is_null());
  EXPECT_TRUE(call("account_skin", {{"uuid", "ffffffff-89ab-cdef-0123-456789abcdef"}}).is_null());

  AccountFile store;
  store.accounts.push_back(
      {"ms-1", AccountKind::Microsoft, "Steve", uuid, microsoft::now_seconds() + 3600});
  ASSERT_TRUE(save_accounts(dir.path() / "account.json", store));
  ASSERT_TRUE(platform::write_secret("quarnel-mc-access", "ms-1", "mc-access-7"));

  // A bad image is refused before any request.
  const auto before = ms.http.requests().size();
  const auto refused = call("upload_skin",
                            {{"accountId", "ms-1"},
                             {"pngBase64", util::base64_encode(skin(128, 128))},
                             {"variant", "slim"}},
                            false);
  EXPECT_EQ(refused["kind"], "cosmetic_image_invalid");
  const auto unpadded = call(
      "upload_skin", {{"accountId", "ms-1"}, {"pngBase64", "QUJD"}, {"variant", "slim"}}, false);
  EXPECT_EQ(unpadded["details"].get<std::string>().rfind("not a valid PNG: ", 0), 0u);
  EXPECT_EQ(call("upload_skin", {{"accountId", "ms-1"}, {"pngBase64", "QUI"}, {"variant", "slim"}},
                 false)["details"]
                .get<std::string>()
                .rfind("bad base64: ", 0),
            0u);
  EXPECT_EQ(ms.http.requests().size(), before);

  std::string variant, file;
  ms.http.on("POST", "/services/minecraft/profile/skins",
             [&](const httplib::Request& req, httplib::Response&) {
               variant = req.get_file_value("variant").content;
               file = req.get_file_value("file").content;
             });
  EXPECT_TRUE(call("upload_skin", {{"accountId", "ms-1"},
                                   {"pngBase64", util::base64_encode(ms.skin_png)},
                                   {"variant", "slim"}})
                  .is_null());
  const auto upload = ms.http.requests()[before];
  EXPECT_EQ(upload.path, "/services/minecraft/profile/skins");
  EXPECT_EQ(upload.header("Authorization"), "Bearer mc-access-7");
  EXPECT_EQ(variant, "slim");
  EXPECT_EQ(file, ms.skin_png);
  // The cache was looked up again after the change.
  EXPECT_GT(ms.http.request_count("/session/minecraft/profile/0123456789abcdef0123456789abcdef"),
            sessions);

  ms.http.on("PUT", "/services/minecraft/profile/capes/active",
             [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  const auto cape = call("set_active_cape", {{"accountId", "ms-1"}, {"capeId", "c"}}, false);
  EXPECT_EQ(cape,
            util::Json::parse(
                R"({"kind":"auth_failed","stage":"set_active_cape","details":"HTTP 401: "})"));
  for (const auto& r : ms.http.requests()) {
    if (r.path.rfind("/services", 0) == 0) {
      EXPECT_EQ(r.header("Authorization"), "Bearer mc-access-7");
    }
  }
}

TEST_F(SkinCommandsTest, SkinLibraryKeepsSkinsInSavedOrder) {
  EXPECT_EQ(call("skin_library_list", util::Json::object()), util::Json::array());
  const std::string png = util::base64_encode(skin(64, 32));
  const auto a = call(
      "skin_library_save",
      {{"name", "  Knight "}, {"variant", "classic"}, {"capeId", nullptr}, {"pngBase64", png}});
  EXPECT_EQ(a["name"], "Knight");
  EXPECT_EQ(a["skin_png_base64"], png);
  const auto b =
      call("skin_library_save",
           {{"name", "Mage"}, {"variant", "slim"}, {"capeId", "c1"}, {"pngBase64", png}});
  auto list = call("skin_library_list", util::Json::object());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], a["id"]);
  EXPECT_EQ(list[1]["cape_id"], "c1");

  EXPECT_EQ(call("skin_library_save", {{"name", "   "}, {"variant", "slim"}, {"pngBase64", png}},
                 false)["details"],
            "name must not be empty");
  EXPECT_EQ(call("skin_library_save", {{"name", ""}, {"variant", "slim"}, {"pngBase64", "@@"}},
                 false)["kind"],
            "cosmetic_image_invalid");
  EXPECT_EQ(call("skin_library_save",
                 {{"name", "Big"},
                  {"variant", "slim"},
                  {"pngBase64", util::base64_encode(skin(128, 128))}},
                 false)["kind"],
            "cosmetic_image_invalid");

  EXPECT_TRUE(
      call("skin_library_update", {{"id", b["id"]}, {"name", "Wizard"}, {"variant", "classic"}})
          .is_null());
  list = call("skin_library_list", util::Json::object());
  EXPECT_EQ(list[1]["name"], "Wizard");
  EXPECT_TRUE(list[1]["cape_id"].is_null());
  EXPECT_EQ(list[1]["created_at"], b["created_at"]);
  EXPECT_EQ(call("skin_library_update", {{"id", "nope"}, {"name", "x"}, {"variant", "classic"}},
                 false)["details"],
            "entry nope not found");

  EXPECT_EQ(call("skin_library_delete", {{"id", "../library"}}, false)["details"],
            "invalid entry id: ../library");
  EXPECT_TRUE(call("skin_library_delete", {{"id", a["id"]}}).is_null());
  EXPECT_FALSE(fs::exists(dir.path() / "skin_library" / (a["id"].get<std::string>() + ".png")));
  EXPECT_EQ(call("skin_library_list", util::Json::object()).size(), 1u);

  testing::write_file(dir.path() / "skin_library" / "library.json", "{\"entries\":[");
  EXPECT_EQ(call("skin_library_list", util::Json::object()), util::Json::array());
  EXPECT_EQ(
      call("skin_library_delete", {{"id", b["id"]}}, false)["details"].get<std::string>().rfind(
          "index is corrupt: ", 0),
      0u);
}

}  // namespace
}  // namespace quarnel::accounts
