// The user's CurseForge key: checked with a local server that answers as CurseForge does, kept
// in a real GNOME Keyring on a private bus, or in a memory store that can be made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/app.hpp"
#include "diag/log_capture.hpp"
#include "ipc/event_hub.hpp"
#include "mods/catalogues/key_commands.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/installed/installed_registry.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "platform/credential_store.hpp"
#include "support/http_fixture.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace v = error::variants;
namespace fs = std::filesystem;
using network::test::ScopedEnv;
using testing::HttpFixture;

constexpr std::string_view kService = "quarnel";
constexpr std::string_view kUser = "curseforge-api-key";

// Reads the credential store directly, past the session copy, so a test can tell what was really
// saved. A failed read marks the test as failed and then returns nullopt, the same value as for no
// key.
std::optional<std::string> stored_key() {
  auto read = platform::read_secret(kService, kUser);
  EXPECT_TRUE(read) << read.error().debug();
  return read ? *read : std::nullopt;
}

// Builds a registry row around a made-up hash: "aa" gives the file name and display name "aa.jar".
// The file name has to be built first, because the next line moves sha1 away.
InstalledMod row(std::string sha1, std::optional<ModSource> source, bool attempted) {
  InstalledMod m;
  m.filename = sha1 + ".jar";
  m.sha1 = std::move(sha1);
  m.source = source;
  m.name = m.filename;
  m.installed_at = "2026-01-01T00:00:00+00:00";
  m.enrich_attempted = attempted;
  return m;
}

// CurseForge answers every validation with the status the test sets.
class CurseForgeKey : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared. The server must come before the host
  // map, which asks for its address, and the directory and hub before the application that is
  // built from them.
  HttpFixture fixture;
  // Requests meant for api.curseforge.com go to the local server while this is in scope. The
  // client still works with the public address, so errors name that one.
  ScopedEnv map{network::kTestHostMapVar, "api.curseforge.com=" + fixture.base_url()};
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App application{data_root::DataRoot(dir.path()), hub};
  // The handlers read status and body through this when a request arrives, so a test changes the
  // next answer by assigning to them.
  int status = 200;
  std::string body = "{}";

  void SetUp() override {
    fixture.on("GET", "/v1/games/432", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("retry-after", "0");  // a 429 is retried at once
      res.set_content(body, "text/html");
    });
    fixture.on("GET", "/v1/mods/7", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
    // The session copy does not belong to the fixture, so it outlives a test. Dropping it here
    // keeps a key that an earlier test read from showing up in this one.
    forget_curseforge_session_key();
    use_curseforge_key_store();
  }
  void TearDown() override {
    // The key source outlives the fixture too, and is emptied before the copy is dropped.
    set_curseforge_key_source({});
    forget_curseforge_session_key();
  }

  // The key checks among all recorded requests, in the order of the record, so that other requests
  // do not disturb the count.
  std::vector<testing::RecordedRequest> validations() const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : fixture.requests())
      if (r.path == "/v1/games/432") out.push_back(r);
    return out;
  }
};

// The real keyring: what the command stores is what the next run reads.
class CurseForgeKeyring : public CurseForgeKey {
 protected:
  // Checks the keyring before anything else is set up. A failed ASSERT leaves this function at
  // once and GoogleTest skips the test body, though it still runs TearDown.
  void SetUp() override {
    auto& session = testing::shared_keyring_session();
    ASSERT_TRUE(session.ready()) << session.problem();
    CurseForgeKey::SetUp();
    // The keyring session is shared between tests, so the entry is removed before each test as
    // well as after it. The removal must succeed even when nothing is stored.
    ASSERT_TRUE(platform::delete_secret(kService, kUser));
  }
  void TearDown() override {
    // EXPECT and not ASSERT: a failed removal must not return early and skip the base class's
    // clean-up.
    EXPECT_TRUE(platform::delete_secret(kService, kUser));
    CurseForgeKey::TearDown();
  }
};

TEST_F(CurseForgeKeyring, SetStoresTheKeyAsTypedAndClearRemovesIt) {
  EXPECT_EQ(*mods_get_curseforge_key_status(), KeyStatus::Missing);
  // Blanks are part of the key. Those around it are stored; HTTP drops them from the header.
  ASSERT_TRUE(mods_set_curseforge_key(application, "  k3y with blanks "));
  const auto sent = validations();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("x-api-key"), "k3y with blanks");
  EXPECT_EQ(stored_key(), "  k3y with blanks ");
  EXPECT_EQ(*mods_get_curseforge_key_status(), KeyStatus::Set);

  // A new key replaces the old one, and new clients carry it.
  ASSERT_TRUE(mods_set_curseforge_key(application, "second"));
  EXPECT_EQ(stored_key(), "second");
  // Without the copy, the next call has to go back to the keyring, which shows that "second" was
  // saved and not just remembered.
  forget_curseforge_session_key();
  EXPECT_EQ(curseforge_key(), "second");

  ASSERT_TRUE(mods_clear_curseforge_key());
  EXPECT_EQ(stored_key(), std::nullopt);
  // Nothing was forgotten by hand here, so clearing must also have dropped the session copy.
  EXPECT_EQ(curseforge_key(), std::nullopt);
  EXPECT_EQ(*mods_get_curseforge_key_status(), KeyStatus::Missing);
  // Clearing again, with nothing stored, succeeds.
  EXPECT_TRUE(mods_clear_curseforge_key());
}

TEST_F(CurseForgeKeyring, ARefusedOrUnreachableValidationKeepsTheStoredKey) {
  ASSERT_TRUE(platform::write_secret(kService, kUser, "old"));
  struct Case {
    int status;
    std::string body;
    bool unreachable;
  };
  // While a key is being checked, 401, 404, 500 and a 403 with a JSON body all count as an invalid
  // key. 503, 429 and a 403 that carries a challenge page count as unreachable. The two 403 rows
  // differ only in the body, so the status alone cannot decide.
  const Case cases[] = {{401, "{}", false},
                        {404, "{}", false},
                        {500, "{}", false},
                        {403, R"({"error":"bad key"})", false},
                        {503, "", true},
                        {429, "", true},
                        {403, "<title>Just A Moment...</title>", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    status = c.status;
    body = c.body;
    diag::LogCapture log;
    auto set = mods_set_curseforge_key(application, "secret-new-key");
    ASSERT_FALSE(set);
    if (c.unreachable) {
      const auto* u = set.error().get<v::ModsPlatformUnreachable>();
      ASSERT_NE(u, nullptr) << set.error().debug();
      // The error names the public address, although the host map sent the request to the local
      // server.
      EXPECT_EQ(u->url, "https://api.curseforge.com/v1/games/432");
    } else {
      const auto* auth = set.error().get<v::ModsPlatformAuth>();
      ASSERT_NE(auth, nullptr) << set.error().debug();
      EXPECT_EQ(auth->kind, error::ModsAuthKind::Invalid);
    }
    // The key the user typed must appear neither in the error nor in any captured log line.
    EXPECT_EQ(set.error().debug().find("secret-new-key"), std::string::npos);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret-new-key"), std::string::npos);
    EXPECT_EQ(stored_key(), "old");
    EXPECT_EQ(*mods_get_curseforge_key_status(), KeyStatus::Set);
  }
}

TEST_F(CurseForgeKeyring, ARunReadsTheStoredKeyOnce) {
  ASSERT_TRUE(platform::write_secret(kService, kUser, "from-last-run"));
  // As start-up does: the read on a thread of its own, then clients take the copy.
  std::thread([] { curseforge_key(); }).join();
  // Written straight to the store, so the session copy learns nothing of it. The copy was filled
  // on a thread that has already ended, so finding the old value here shows that it is shared
  // between threads.
  ASSERT_TRUE(platform::write_secret(kService, kUser, "changed-behind-our-back"));
  EXPECT_EQ(curseforge_key(), "from-last-run");
  // The outcome of this call does not matter, only the header it sends. A 404 says nothing against
  // the key.
  fixture.on("GET", "/v1/mods/7", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
  });
  (void)platform_for(ModSource::Curseforge)->project("7");
  ASSERT_FALSE(fixture.requests().empty());
  EXPECT_EQ(fixture.requests().back().header("x-api-key"), "from-last-run");
}

TEST_F(CurseForgeKeyring, OnlyARefusalOfAnOrdinaryRequestDeletesTheKey) {
  struct Case {
    int status;
    std::string body;
    bool deleted;
  };
  // For an ordinary request only 401 and a 403 with a JSON body cost the user the key. A 500,
  // which fails a key check, leaves the stored key alone here, as do 503 and a 403 with an HTML
  // page.
  const Case cases[] = {{500, "{}", false},
                        {503, "", false},
                        {403, "<html>cf-ray: 1</html>", false},
                        {401, "{}", true},
                        {403, R"({"error":"forbidden"})", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Stored again in each round, because the deleting cases leave nothing behind.
    ASSERT_TRUE(store_curseforge_key("k"));
    status = c.status;
    body = c.body;
    auto project = platform_for(ModSource::Curseforge)->project("7");
    ASSERT_FALSE(project);
    // The store and the session copy must agree: both still hold the key, or both have lost it.
    EXPECT_EQ(stored_key().has_value(), !c.deleted);
    EXPECT_EQ(curseforge_key().has_value(), !c.deleted);
    if (c.deleted) {
      const auto* auth = project.error().get<v::ModsPlatformAuth>();
      ASSERT_NE(auth, nullptr) << project.error().debug();
      EXPECT_EQ(auth->kind, error::ModsAuthKind::Invalid);
      // The next client has no key and asks nothing.
      const auto before = fixture.requests().size();
      // A newly built client finds no key. The kind changes from Invalid to Missing, and the
      // unchanged request count shows that it stopped before the network.
      auto again = platform_for(ModSource::Curseforge)->project("7");
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().get<v::ModsPlatformAuth>()->kind, error::ModsAuthKind::Missing);
      EXPECT_EQ(fixture.requests().size(), before);
    }
  }
}

// The memory store, which can be made to fail.
class CurseForgeKeyMemory : public CurseForgeKey {
 protected:
  // Shared ownership lets the test keep a handle on the store in use, to make it fail or look
  // inside it.
  std::shared_ptr<platform::MemoryCredentialStore> store =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous;
  void SetUp() override {
    // Swapped in before the base set-up and put back after the base clean-up, so that everything
    // in between works on the memory store.
    previous = platform::set_credential_store(store);
    CurseForgeKey::SetUp();
  }
  void TearDown() override {
    CurseForgeKey::TearDown();
    platform::set_credential_store(previous);
  }
};

TEST_F(CurseForgeKeyMemory, AKeyWithAControlCharacterIsRefusedBeforeAnyRequest) {
  // The explicit length 3 keeps the NUL inside the key; without it the string would end after "a".
  // The bytes C2 85 and C2 9F are the UTF-8 forms of U+0085 and U+009F, the latter being the last
  // C1 control character.
  for (const std::string& key : {std::string("ab\ncd"), std::string("a\0b", 3), std::string("a\x7F"),
                                std::string("tab\there"), std::string("c1\xC2\x85x"),
                                std::string("c1\xC2\x9F")}) {
    // PrintToString escapes the control characters, so the failing key can be read in the trace.
    SCOPED_TRACE(::testing::PrintToString(key));
    diag::LogCapture log;
    auto set = mods_set_curseforge_key(application, key);
    ASSERT_FALSE(set);
    const auto* auth = set.error().get<v::ModsPlatformAuth>();
    ASSERT_NE(auth, nullptr) << set.error().debug();
    EXPECT_EQ(auth->kind, error::ModsAuthKind::Invalid);
    EXPECT_TRUE(log.lines().empty());
  }
  // The refusal comes before both the check over the network and the write to the store.
  EXPECT_TRUE(fixture.requests().empty());
  EXPECT_EQ(store->size(), 0u);
  // Letters beyond the control range pass: U+00A0 and Cyrillic.
  EXPECT_TRUE(mods_set_curseforge_key(application, "\xC2\xA0ключ"));
}

TEST_F(CurseForgeKeyMemory, StoreFailuresLeaveTheCopyAsItWas) {
  ASSERT_TRUE(store_curseforge_key("kept"));
  // The server still answers 200, so the new key passes its check and the error comes from the
  // write. The copy may only change once the store has accepted the key.
  store->fail_write("quarnel", "locked");
  auto set = mods_set_curseforge_key(application, "new");
  ASSERT_FALSE(set);
  const auto* keyring = set.error().get<v::Keyring>();
  ASSERT_NE(keyring, nullptr) << set.error().debug();
  EXPECT_EQ(keyring->op, error::KeyringOp::Write);
  EXPECT_EQ(curseforge_key(), "kept");

  // The same rule for clearing: if the store cannot delete, the copy stays, so the two do not
  // drift apart.
  store->fail_remove("quarnel", "locked");
  auto cleared = mods_clear_curseforge_key();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().get<v::Keyring>()->op, error::KeyringOp::Delete);
  EXPECT_EQ(curseforge_key(), "kept");

  // A refused key that cannot be deleted: logged, still invalid, the copy unchanged.
  status = 401;
  diag::LogCapture log;
  auto project = platform_for(ModSource::Curseforge)->project("7");
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error().get<v::ModsPlatformAuth>()->kind, error::ModsAuthKind::Invalid);
  const auto lines = log.lines();
  // Finding the text at position 0 means that the line starts with it; the store's own reason
  // follows and is left open. Exactly one such line is expected.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.rfind("curseforge: key rejected (401) but the personal key "
                                              "could not be cleared: ",
                                              0) == 0;
                          }),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(curseforge_key(), "kept");
}

TEST_F(CurseForgeKeyMemory, AnUnreadableStoreIsUnknownAndReadOnceARun) {
  store->fail_read("quarnel", "no bus");
  diag::LogCapture log;
  // A failed read is not an error of the command: it succeeds with Unknown, which differs from
  // Missing, and logs a line.
  EXPECT_EQ(*mods_get_curseforge_key_status(), KeyStatus::Unknown);
  EXPECT_EQ(curseforge_key(), std::nullopt);
  EXPECT_EQ(curseforge_key(), std::nullopt);
  const auto lines = log.lines();
  // Three calls but two lines: one from the status command and one from the first
  // curseforge_key(). The second curseforge_key() logs nothing, as the failed read is remembered.
  ASSERT_EQ(lines.size(), 2u);
  const Error failure = v::Keyring{.op = error::KeyringOp::Read, .details = "no bus"};
  EXPECT_EQ(lines[0], "curseforge key: status read failed: " + failure.message());
  EXPECT_EQ(lines[1],
            "curseforge key: keyring read failed, no personal key this session: " +
                failure.message());
  // Once readable again, a stored key still is not re-read by clients this run.
  store->fail_read("quarnel", "");
  // Goes past the commands, so the session copy is not updated along with the store.
  ASSERT_TRUE(store->write("quarnel", "curseforge-api-key", "late"));
  EXPECT_EQ(curseforge_key(), std::nullopt);
  // The status command does read the store again, and a successful read also refreshes the copy,
  // which is why the next line finds "late".
  EXPECT_EQ(*mods_get_curseforge_key_status(), KeyStatus::Set);
  EXPECT_EQ(curseforge_key(), "late");
}

TEST_F(CurseForgeKeyMemory, ANewKeyLetsEnrichmentRetryUnidentifiedMods) {
  const fs::path instances = application.data_root().instances_dir();
  const fs::path tried = registry_file_path(instances / "A");
  InstalledRegistry a;
  // Only "aa" was tried without finding a source, so only its flag is reset. "bb" was tried and
  // identified, and keeps its flag; "cc" was never tried.
  a.mods = {row("aa", std::nullopt, true), row("bb", ModSource::Modrinth, true),
            row("cc", std::nullopt, false)};
  ASSERT_TRUE(save_installed_registry(tried, a));
  // Nothing to reset: the file is not rewritten.
  const fs::path untouched = registry_file_path(instances / "B");
  const std::string untouched_text =
      R"({"mods":[{"filename":"dd.jar","sha1":"dd","source":null,"project_id":null,)"
      R"("version_id":null,"name":"dd.jar","version_number":null,)"
      R"("installed_at":"2026-01-01T00:00:00+00:00","enabled":true,"enrich_attempted":false,)"
      R"("requires":[]}]})";
  testing::write_file(untouched, untouched_text);
  // Damaged: set aside (one log line) and read as empty, so there is nothing to reset.
  testing::write_file(registry_file_path(instances / "C"), R"({"mods": [], "mods": []})");
  fs::create_directories(instances / "D");  // no registry at all

  diag::LogCapture log;
  ASSERT_TRUE(mods_set_curseforge_key(application, "k"));
  auto after = load_installed_registry(tried);
  ASSERT_TRUE(after) << after.error().debug();
  ASSERT_EQ(after->mods.size(), 3u);
  EXPECT_FALSE(after->mods[0].enrich_attempted);
  EXPECT_TRUE(after->mods[1].enrich_attempted);
  EXPECT_FALSE(after->mods[2].enrich_attempted);
  // Compared byte for byte, so any change to the text would show.
  EXPECT_EQ(testing::read_file(untouched), untouched_text);
  EXPECT_FALSE(fs::exists(registry_file_path(instances / "D")));
  const auto lines = log.lines();
  // The damaged registry of C accounts for the only line; A, B and D pass in silence.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("kept as installed-mods.json.damaged-"), std::string::npos) << lines[0];
  EXPECT_FALSE(fs::exists(registry_file_path(instances / "C")));
}

TEST_F(CurseForgeKeyMemory, TheResetWaitsForTheRegistryLock) {
  const fs::path file = registry_file_path(application.data_root().instances_dir() / "A");
  InstalledRegistry a;
  a.mods = {row("aa", std::nullopt, true)};
  ASSERT_TRUE(save_installed_registry(file, a));
  // Declared outside the block, so that it can be joined after the guard is gone. Joining while
  // the lock is held would wait forever.
  std::thread reset;
  {
    const auto guard = lock_registry(file);
    reset = std::thread([this] { reset_enrichment_flags(application.data_root()); });
    // Gives the other thread time to reach the lock. If it is slower than that, the test still
    // passes but proves less.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An install records a row meanwhile; the reset must not write over it.
    a.mods.push_back(row("ee", ModSource::Curseforge, false));
    ASSERT_TRUE(save_installed_registry(file, a));
  }
  reset.join();
  auto after = load_installed_registry(file);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->mods.size(), 2u);
  // Both changes survive. A reset that had loaded the file before it got the lock would have
  // written back one row and lost "ee".
  EXPECT_FALSE(after->mods[0].enrich_attempted);
  EXPECT_EQ(after->mods[1].sha1, "ee");
}

}  // namespace
}  // namespace quarnel::mods
