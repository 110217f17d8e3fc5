/*
 * Tests server uploads from the small rules up to whole runs against a real sshd. The first tests
 * cover choosing the secret, the auth file, saving a target, selecting files and writing the
 * export zip, with temporary folders and an in-memory credential store. The SshdUpload fixture
 * then checks the key preview and the size check, and SshdRun sends whole trees, watches progress
 * events and cancels or cuts the run. Both fixtures replace process-wide state in SetUp and must
 * put it back in TearDown. Trees and archives are compared with the external tools diff and unzip,
 * so these have to be on the path.
 */
#include <gtest/gtest.h>


#include <atomic>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <set>

#include "platform/credential_store.hpp"
#include "servers/upload/ssh.hpp"
#include "servers/upload/upload.hpp"
#include "servers/upload/upload_auth.hpp"
#include "servers/upload/upload_run.hpp"
#include "servers_runtime/server_upload_progress.hpp"
#include "ipc/events.hpp"
#include "ipc/event_hub.hpp"
#include "core/app.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/sftp_password.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::TempDir;

// Creates the parent folders and replaces a file that exists. Binary mode keeps the bytes as
// given, which the size checks and tree comparisons depend on.
void put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& file) {
  std::string out;
  util::read_file_bytes(file, out);
  return out;
}

// Swaps the process-wide credential store for one in memory, so a test neither reads nor changes
// the secrets of the machine. Each test gets a new fixture object and therefore an empty store.
class MemoryStore : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::set_credential_store(store_); }
  // The store that was active before goes back, or later tests would still see this fixture's
  // secrets.
  void TearDown() override { platform::set_credential_store(previous_); }
  std::shared_ptr<platform::MemoryCredentialStore> store_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_;
};

TEST(UploadSecret, ResolutionTable) {
  struct Case {
    bool key;
    std::optional<std::string> transient, stored;
    std::optional<std::string> want;  // none: UploadNotConfigured
  };
  // A typed secret wins over a stored one, so the key row with "typed" and "stored" gives "typed".
  // With neither, the key method still resolves, since a key may have no passphrase, while the
  // password method ends in UploadNotConfigured.
  const Case cases[] = {
      {false, "", "stored", ""},
      {true, "typed", "stored", "typed"},
      {false, std::nullopt, "stored", "stored"},
      {false, std::nullopt, "", ""},
      {true, std::nullopt, std::nullopt, ""},
      {false, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = resolve_upload_secret(c.key, c.transient, c.stored);
    if (c.want) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().get<v::UploadNotConfigured>(), nullptr);
    }
  }
}

TEST(UploadAuthFile, WrittenBytesAndDamagedReads) {
  TempDir dir;
  ASSERT_TRUE(write_upload_auth(dir.path() / "srv", {.method = UploadAuthMethod::Key,
                                                      .private_key_path = "/k/id_ed25519"}));
  // The exact text is pinned: two-space indent, lower-case method name and no newline at the end.
  EXPECT_EQ(slurp(dir.path() / "srv" / "upload-auth.json"),
            "{\n  \"method\": \"key\",\n  \"private_key_path\": \"/k/id_ed25519\"\n}");
  // A default UploadAuth means the password method without a key path. The second write replaces
  // the first, and the unset path is left out instead of being written as null.
  ASSERT_TRUE(write_upload_auth(dir.path() / "srv", {}));
  EXPECT_EQ(slurp(dir.path() / "srv" / "upload-auth.json"), "{\n  \"method\": \"password\"\n}");

  struct Case {
    std::optional<std::string> text;
    UploadAuth want;
  };
  // Reading never reports an error; text that can't be used gives the defaults. The method may
  // also be an object with the variant as its key, a null path equals a missing one, and unknown
  // fields are ignored. A wrongly cased variant, a repeated field or text after the object
  // discards the whole file, while a missing method only falls back to password and keeps the
  // path.
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {R"({"method": {"key": null}})", {.method = UploadAuthMethod::Key}},
      {R"({"method": "Key"})", {}},
      {R"({"method": "key", "private_key_path": null, "other": 1})", {.method = UploadAuthMethod::Key}},
      {R"({"method": "key", "method": "key"})", {}},
      {R"({"method": "key"} x)", {}},
      {R"({"private_key_path": "/a"})", {.private_key_path = "/a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<missing>"));
    const fs::path srv = dir.path() / "read";
    // Clears what the previous row wrote, so the row without text really reads a missing file.
    fs::remove_all(srv);
    if (c.text) put(srv / "upload-auth.json", *c.text);
    EXPECT_EQ(read_upload_auth(srv), c.want);
  }
}

// The smallest server record these tests need. Passing no upload config stands for a server whose
// target was never set.
records::ServerFile server_record(std::optional<records::UploadConfig> upload) {
  records::ServerFile r;
  r.id = "srv";
  r.name = "Server";
  r.mc_version = "1.20.1";
  r.upload = std::move(upload);
  return r;
}

TEST_F(MemoryStore, SavingATargetKeepsTheManifestOnlyForTheSameDestination) {
  TempDir dir;
  const fs::path srv = dir.path() / "srv";
  const records::UploadConfig target{.host = "h", .port = 22, .user = "u", .remote_path = "/srv/x"};
  ASSERT_TRUE(records::write_server_file(srv / "server.json", server_record(std::nullopt)));
  put(srv / "upload-progress.json", "{}");
  // The record has no earlier target to compare with, so the manifest can't be shown to belong to
  // this destination and is dropped. No password is passed either, and the store stays without an
  // entry.
  ASSERT_TRUE(apply_upload_config(srv, "srv", target, std::nullopt));
  EXPECT_FALSE(fs::exists(srv / "upload-progress.json")) << "a first save drops any manifest";
  EXPECT_EQ(platform::read_secret(servers_runtime::kSftpPasswordService, "srv").value(), std::nullopt);

  put(srv / "upload-progress.json", "{}");
  auto same = target;
  // The fingerprint is not part of the destination: learning or changing it must not cost the user
  // a resumable upload.
  same.known_host_fp = "ab";
  ASSERT_TRUE(apply_upload_config(srv, "srv", same, ""));
  EXPECT_TRUE(fs::exists(srv / "upload-progress.json"));
  EXPECT_EQ(platform::read_secret(servers_runtime::kSftpPasswordService, "srv").value(), "");
  EXPECT_EQ(records::read_server_file(srv / "server.json")->upload, same);

  auto moved = target;
  // Another port, 2222 instead of 22, is another destination, so files marked as sent to the old
  // one say nothing about it.
  moved.port = 2222;
  store_->fail_write(std::string(servers_runtime::kSftpPasswordService), "locked");
  auto refused = apply_upload_config(srv, "srv", moved, "pw");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<v::Keyring>(), nullptr);
  // The credential error comes back after the target has been saved and the manifest dropped. A
  // caller must therefore not read this failure as nothing having changed.
  EXPECT_FALSE(fs::exists(srv / "upload-progress.json"));
  EXPECT_EQ(records::read_server_file(srv / "server.json")->upload, moved);
  // The password belongs in the credential store alone and must not reach the server record, not
  // even when storing it fails.
  EXPECT_EQ(slurp(srv / "server.json").find("pw"), std::string::npos);
}

TEST(UploadSelection, LeavesOutLogsLocksInstallerAndLinksAndOptionallyWorlds) {
  TempDir dir;
  const fs::path rt = dir.path() / "runtime";
  // The names probe the edges of each rule. A folder called logs is left out at any depth but Logs
  // is kept; installer.jar goes at any depth but installer.jar.bak stays; session.lock and .lock
  // go but Session.lock stays.
  for (const char* f : {"server.properties", "logs/latest.log", "plugins/Foo/logs/a.log",
                        "Logs/kept", "installer.jar", "sub/installer.jar", "installer.jar.bak",
                        "world/level.dat", "world/session.lock", "world/region/r.0.0.mca",
                        "world/logs/x", "Session.lock", "a/.lock", "saves/alpha/LEVEL.DAT",
                        "saves/alpha/data", "notworld/level.dat_old"}) {
    put(rt / f, f);
  }
  // A plain file whose name merely begins with logs has to be kept, so the rule must compare whole
  // path components.
  put(rt / "logs_file", "");
  // An empty folder and both kinds of link add no entry. Following the linked folder would list
  // the plugins tree a second time.
  fs::create_directories(rt / "empty");
  fs::create_directory_symlink(rt / "plugins", rt / "linked");
  fs::create_symlink(rt / "server.properties", rt / "link.properties");

  const auto names = [](const std::vector<UploadFile>& files) {
    std::set<std::string> out;
    for (const auto& f : files) out.insert(f.rel);
    return out;
  };
  auto all = select_upload_files(rt, false);
  ASSERT_TRUE(all);
  EXPECT_EQ(names(*all), (std::set<std::string>{
                             "server.properties", "Logs/kept", "installer.jar.bak", "world/level.dat",
                             "world/region/r.0.0.mca", "Session.lock", "saves/alpha/LEVEL.DAT",
                             "saves/alpha/data", "notworld/level.dat_old", "logs_file"}));
  // A folder is a world when it directly holds level.dat in any letter case, and then all of it is
  // left out: saves/alpha/data goes with LEVEL.DAT. The file level.dat_old does not make its
  // folder a world.
  auto no_worlds = select_upload_files(rt, true);
  ASSERT_TRUE(no_worlds);
  EXPECT_EQ(names(*no_worlds),
            (std::set<std::string>{"server.properties", "Logs/kept", "installer.jar.bak",
                                   "Session.lock", "notworld/level.dat_old", "logs_file"}));
  // A runtime folder that does not exist is an error naming its path, not an empty selection that
  // would look like a finished upload of nothing.
  auto missing = select_upload_files(dir.path() / "nope", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get<v::Io>()->path, (dir.path() / "nope").string());
}

TEST(ServerExportZip, ArchivesTheSelectionAndLeavesNoPartialFile) {
  TempDir dir;
  const fs::path rt = dir.path() / "runtime";
  put(rt / "server.properties", "motd=x\n");
  put(rt / "world/region/r.0.0.mca", std::string(300000, 'r'));
  put(rt / "world/session.lock", "");
  put(rt / "logs/latest.log", "log");
  put(rt / "installer.jar", "jar");
  const fs::path out = dir.path() / "out" / "Server.ZIP";
  // An archive already at the destination must be replaced. The leftover text would otherwise make
  // unzip fail below.
  put(out, "old");
  ASSERT_TRUE(write_runtime_zip(rt, out));
  const fs::path unpacked = dir.path() / "unpacked";
  ASSERT_EQ(std::system(("unzip -q '" + out.string() + "' -d '" + unpacked.string() + "'").c_str()), 0);
  // Removes from the source what the archive leaves out, so that diff can demand equal trees. diff
  // -r also reports entries found on one side only, which catches both missing and surplus files.
  fs::remove_all(rt / "logs");
  fs::remove(rt / "installer.jar");
  fs::remove(rt / "world/session.lock");
  EXPECT_EQ(std::system(("diff -r '" + rt.string() + "' '" + unpacked.string() + "'").c_str()), 0);

  // A folder in the way of the rename: the export fails and leaves no temporary sibling.
  const fs::path blocked = dir.path() / "blocked" / "x.zip";
  put(blocked / "inside", "");
  auto failed = write_runtime_zip(rt, blocked);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().get<v::Io>(), nullptr);
  // The blocking folder must be the only entry left. A temporary file left beside it would show up
  // here under another name.
  for (const auto& e : fs::directory_iterator(blocked.parent_path())) {
    EXPECT_EQ(e.path().filename(), "x.zip");
  }
}

// Files past the size deflated ahead are deflated in 1 MiB pieces on several threads, each
// primed with the bytes before it: every size around those boundaries must come out whole.
TEST(ServerExportZip, BigFilesComeOutWholeAcrossThePieces) {
  TempDir dir;
  const fs::path rt = dir.path() / "runtime";
  // Sizes in bytes are 4194305, 8388608 and 9437187. Cut into pieces of 1 MiB, the first ends in a
  // piece of one byte, the second comes out even and the third ends in a piece of three bytes.
  const struct {
    const char* name;
    std::size_t size;
  } cases[] = {
      {"just past the ahead size", (4u << 20) + 1},
      {"whole pieces, a batch on any thread count", 8u << 20},
      {"a short last piece", (9u << 20) + 3},
  };
  std::vector<std::string> contents;
  // A fixed start value gives the same noise on each run, so a failure can be repeated. It must
  // not be zero, because the shift and xor steps below would then yield zeros only.
  std::uint64_t state = 88172645463325252ull;
  for (const auto& c : cases) {
    // Text repeating across the piece boundaries, with a stretch of noise in the middle.
    std::string bytes;
    while (bytes.size() < c.size) bytes += "block " + std::to_string(bytes.size() % 9973) + " of the level; ";
    // The loop above adds whole phrases and overshoots, so the text is trimmed to the exact size
    // under test.
    bytes.resize(c.size);
    // The noise covers 1 MiB from a third of the way in, so it crosses a piece boundary. In the 8
    // MiB file it runs from byte 2796202 to 3844778, across the boundary at 3145728.
    for (std::size_t i = c.size / 3; i < c.size / 3 + (1u << 20); ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      bytes[i] = static_cast<char>(state);
    }
    put(rt / c.name, bytes);
    contents.push_back(std::move(bytes));
  }
  const fs::path out = dir.path() / "big.zip";
  ASSERT_TRUE(write_runtime_zip(rt, out));
  // Has unzip check the stored checksum of each entry before the contents are compared byte by
  // byte.
  EXPECT_EQ(std::system(("unzip -tq '" + out.string() + "' >/dev/null").c_str()), 0);
  fs::create_directories(dir.path() / "unpacked");
  // The three files add up to 22020100 bytes, so the archive must stay below 11010050. The noise,
  // which hardly shrinks, takes 3145728 of that and leaves ample room for the packed text.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path unpacked = dir.path() / "unpacked" / std::to_string(i);
    ASSERT_EQ(std::system(("unzip -p '" + out.string() + "' '" + cases[i].name + "' > '" +
                           unpacked.string() + "'")
                              .c_str()),
              0);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of file
    // content.
    EXPECT_TRUE(testing::read_file(unpacked) == contents[i]);
    total += contents[i].size();
  }
  // Deflated, not stored: the text shrinks well past the noise.
  EXPECT_LT(fs::file_size(out), total / 2);
}

// Adds a running sshd and a server folder with 1000 bytes of settings and 500 bytes of world, the
// numbers behind the totals of 1500 and 1000 in the tests. Sign-in is by the key that sshd
// accepts.
class SshdUpload : public MemoryStore {
 protected:
  void SetUp() override {
    MemoryStore::SetUp();
    // ssh_limits returns a reference to shared settings, so the old values are kept for TearDown.
    // The limit of one second lets the test with a silent host finish quickly.
    limits_ = ssh_limits();
    ssh_limits().connect = std::chrono::seconds(1);
    srv_ = dir_.path() / "srv";
    put(srv_ / "runtime/server.properties", std::string(1000, 'p'));
    put(srv_ / "runtime/world/level.dat", std::string(500, 'w'));
    fs::create_directories(dir_.path() / "remote");
    ASSERT_TRUE(write_upload_auth(srv_, {.method = UploadAuthMethod::Key,
                                         .private_key_path = sshd_.client_key().string()}));
  }
  void TearDown() override {
    ssh_limits() = limits_;
    MemoryStore::TearDown();
  }
  // Writes the target into the server record. Port 0 means the port of the running sshd, and no
  // fingerprint means the host was never accepted. The doubled slash at the end of the remote path
  // checks that such a spelling is tolerated.
  void save_target(std::optional<std::string> fp, std::uint16_t port = 0) {
    records::UploadConfig t{.host = "127.0.0.1",
                            .port = port ? port : sshd_.port(),
                            .user = sshd_.user(),
                            .remote_path = (dir_.path() / "remote").string() + "//",
                            .known_host_fp = std::move(fp)};
    ASSERT_TRUE(records::write_server_file(srv_ / "server.json", server_record(t)));
  }
  // Reads the record from disk again, so it shows what was really stored. It needs a record with a
  // target, which save_target writes.
  std::optional<std::string> stored_fp() {
    return records::read_server_file(srv_ / "server.json")->upload->known_host_fp;
  }
  // Counts sign-in requests in the log of sshd, which shows whether a credential step was tried at
  // all. The log only grows, so a test that has already signed in must compare with an earlier
  // count.
  std::size_t userauth_lines() {
    const std::string log = sshd_.log();
    std::size_t n = 0;
    for (auto at = log.find("userauth-request"); at != std::string::npos;
         at = log.find("userauth-request", at + 1))
      ++n;
    return n;
  }

  SshLimits limits_;
  TempDir dir_;
  fs::path srv_;
  testing::SshdFixture sshd_;
};

TEST_F(SshdUpload, PreviewShowsTheFingerprintAndSendsNoCredential) {
  save_target(std::nullopt);
  auto first = host_key_preview(srv_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->fingerprint, sshd_.fingerprint());
  EXPECT_FALSE(first->trusted);

  save_target(sshd_.fingerprint());
  EXPECT_TRUE(host_key_preview(srv_)->trusted);
  // Fingerprints are compared exactly: the same digits in upper case don't match the stored
  // lower-case form.
  std::string upper = sshd_.fingerprint();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  save_target(upper);
  EXPECT_FALSE(host_key_preview(srv_)->trusted);
  // Reading the host key happens before authentication, so three previews must leave no sign-in
  // request behind.
  EXPECT_EQ(userauth_lines(), 0u) << sshd_.log();

  ASSERT_TRUE(records::write_server_file(srv_ / "server.json", server_record(std::nullopt)));
  auto unconfigured = host_key_preview(srv_);
  ASSERT_FALSE(unconfigured);
  EXPECT_NE(unconfigured.error().get<v::UploadNotConfigured>(), nullptr);
}

TEST_F(SshdUpload, PreflightSignsInOnlyToATrustedKey) {
  // First use, even with the new key accepted: the size stands, nobody signs in, nothing stored.
  save_target(std::nullopt);
  for (const bool accept : {false, true}) {
    auto first = upload_preflight(srv_, "srv", accept, false);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->total_bytes, 1500);
    EXPECT_FALSE(first->free_bytes.has_value());
    EXPECT_FALSE(first->exceeds_free);
  }
  EXPECT_EQ(userauth_lines(), 0u) << sshd_.log();
  EXPECT_EQ(stored_fp(), std::nullopt);
  // Skipping worlds leaves out the 500 bytes of level.dat, so 1000 of the 1500 bytes remain.
  EXPECT_EQ(upload_preflight(srv_, "srv", false, true)->total_bytes, 1000);

  // The trusted key: signs in and reports the space.
  save_target(sshd_.fingerprint());
  auto trusted = upload_preflight(srv_, "srv", false, false);
  ASSERT_TRUE(trusted);
  ASSERT_TRUE(trusted->free_bytes.has_value()) << sshd_.log();
  EXPECT_GT(*trusted->free_bytes, 0);
  EXPECT_GT(userauth_lines(), 0u);

  // A changed key: refused before any sign-in, unless accepted, and never stored.
  sshd_.switch_host_key();
  // The file host_key.pub still holds the first key, while sshd now presents the second. Storing
  // the first fingerprint sets up a host whose key has changed since it was accepted.
  const std::string old_fp = testing::keygen_fingerprint_hex(sshd_.folder() / "host_key.pub");
  save_target(old_fp);
  const std::size_t before = userauth_lines();  // the log spans both runs of sshd
  auto refused = upload_preflight(srv_, "srv", false, false);
  ASSERT_FALSE(refused);
  const auto* mismatch = refused.error().get<v::SftpHostKeyMismatch>();
  ASSERT_NE(mismatch, nullptr) << refused.error().message();
  EXPECT_EQ(mismatch->expected, old_fp);
  EXPECT_EQ(mismatch->got, sshd_.fingerprint());
  EXPECT_EQ(userauth_lines(), before);
  // Accepting the changed key lets the size through, still without signing in to it.
  auto accepted = upload_preflight(srv_, "srv", true, false);
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(accepted->free_bytes.has_value());
  // Accepting a key during the size check counts for that call only. The stored fingerprint is
  // replaced by an upload, not by this check.
  EXPECT_EQ(stored_fp(), old_fp);
  EXPECT_EQ(userauth_lines(), before);
}

TEST_F(SshdUpload, UnreachableOrRefusingHostsOnlyLoseTheFreeSpace) {
  // Password method without a stored password: not configured, nothing walked or dialled.
  ASSERT_TRUE(write_upload_auth(srv_, {}));
  save_target(std::nullopt);
  auto unconfigured = upload_preflight(srv_, "srv", false, false);
  ASSERT_FALSE(unconfigured);
  EXPECT_NE(unconfigured.error().get<v::UploadNotConfigured>(), nullptr);

  // A wrong password to the trusted key (sshd takes none here): the total stands, the space is
  // unknown.
  save_target(sshd_.fingerprint());
  ASSERT_TRUE(platform::write_secret(servers_runtime::kSftpPasswordService, "srv", "s3cret-pw"));
  auto wrong = upload_preflight(srv_, "srv", false, false);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->total_bytes, 1500);
  EXPECT_FALSE(wrong->free_bytes.has_value());
  EXPECT_FALSE(wrong->exceeds_free);
  // The password must not turn up in the server's log in readable form.
  EXPECT_EQ(sshd_.log().find("s3cret-pw"), std::string::npos);

  // A host that accepts and never answers fails within the limit and holds no claim after.
  testing::SilentListener hung;
  // Points the target at the silent listener instead of sshd. The preview needs the host and
  // fails, while the size check can still give its local total.
  save_target(std::nullopt, hung.port());
  auto preview = host_key_preview(srv_);
  ASSERT_FALSE(preview);
  EXPECT_NE(preview.error().get<v::SftpConnectFailed>(), nullptr);
  auto blind = upload_preflight(srv_, "srv", false, false);
  ASSERT_TRUE(blind);
  EXPECT_FALSE(blind->free_bytes.has_value());
  // A claim can be taken only if the size check has let go of its own, including on the path where
  // the connection failed.
  EXPECT_TRUE(servers_runtime::server_claims().claim_maintenance("srv"));
}

// A server that wants a second method after the key, and one whose SFTP server denies statvfs.
TEST_F(MemoryStore, PartialSuccessIsARefusalAndADeniedStatvfsOnlyLosesTheFreeSpace) {
  TempDir dir;
  const fs::path srv = dir.path() / "srv";
  put(srv / "runtime/server.properties", std::string(700, 'p'));
  fs::create_directories(dir.path() / "remote");
  struct Case {
    std::vector<std::string> extra;
    std::string sftp_args;
    bool signs_in;
  };
  // The first server asks for two key sign-ins, so one accepted key is only a partial success and
  // must count as a refusal. The second lets the user in, but its SFTP server denies the request
  // that reports free space.
  const Case cases[] = {{{"AuthenticationMethods publickey,publickey"}, "", false}, {{}, "-P statvfs", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sftp_args.empty() ? c.extra.front() : c.sftp_args);
    // Each case starts its own sshd, with its own port, key and fingerprint, so the auth file and
    // the server record are rewritten on each pass.
    testing::SshdFixture sshd(c.extra, c.sftp_args);
    ASSERT_TRUE(write_upload_auth(srv, {.method = UploadAuthMethod::Key, .private_key_path = sshd.client_key().string()}));
    records::UploadConfig target{.host = "127.0.0.1",
                                 .port = sshd.port(),
                                 .user = sshd.user(),
                                 .remote_path = (dir.path() / "remote").string(),
                                 .known_host_fp = sshd.fingerprint()};
    ASSERT_TRUE(records::write_server_file(srv / "server.json", server_record(target)));
    // Signing in directly first shows which step fails, since the size check below reports the
    // same thing in both cases: 700 bytes and no free space.
    auto session = SshSession::connect(target);
    ASSERT_TRUE(session) << session.error().message();
    auto signed_in = (*session)->authenticate(read_upload_auth(srv), "");
    EXPECT_EQ(static_cast<bool>(signed_in), c.signs_in) << sshd.log();
    if (!signed_in) {
      const auto* refused = signed_in.error().get<v::SftpAuthFailed>();
      ASSERT_NE(refused, nullptr) << signed_in.error().message();
      EXPECT_EQ(refused->details, "server rejected the credentials");
    }
    auto preflight = upload_preflight(srv, "srv", false, false);
    ASSERT_TRUE(preflight) << preflight.error().message();
    EXPECT_EQ(preflight->total_bytes, 700);
    EXPECT_FALSE(preflight->free_bytes.has_value()) << sshd.log();
    EXPECT_FALSE(preflight->exceeds_free);
  }
}

TEST_F(SshdUpload, KeyAuthFailuresAreTyped) {
  save_target(sshd_.fingerprint());
  // Both attempts fail while preparing the key, before the server could judge it, so one connected
  // session serves for the two.
  auto session = SshSession::connect(*records::read_server_file(srv_ / "server.json")->upload);
  ASSERT_TRUE(session);
  auto no_path = (*session)->authenticate({.method = UploadAuthMethod::Key}, "");
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().get<v::SftpAuthFailed>()->details,
            "key auth selected but no private-key path is set");
  auto missing = (*session)->authenticate(
      {.method = UploadAuthMethod::Key, .private_key_path = "/nonexistent/key"}, "");
  ASSERT_FALSE(missing);
  // Only the start of the text is pinned, because the rest is the reason the key could not be
  // loaded.
  EXPECT_TRUE(missing.error().get<v::SftpAuthFailed>()->details.starts_with("load private key: "));
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;

// Uploads of a real server folder under a data root to the sshd, by key.
class SshdRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ipc::install_events<servers_runtime::ServerUploadProgress>();
    previous_ = platform::set_credential_store(store_);
    // The folder lies under servers in the data root because upload_server is given only an id and
    // finds the server from there.
    srv_ = dir_.path() / "servers" / "srv";
    remote_ = dir_.path() / "remote";
    fs::create_directories(remote_);
    ASSERT_TRUE(write_upload_auth(srv_, {.method = UploadAuthMethod::Key,
                                         .private_key_path = sshd_.client_key().string()}));
    records::ServerFile r;
    r.id = "srv";
    r.name = "Server";
    r.mc_version = "1.20.1";
    // No fingerprint is set, so the first upload of each test is also the first contact with the
    // host.
    r.upload = records::UploadConfig{.host = "127.0.0.1", .port = sshd_.port(), .user = sshd_.user(),
                                     .remote_path = remote_.string() + "/"};
    ASSERT_TRUE(records::write_server_file(srv_ / "server.json", r));
    // Passes the count of finished files to on_file_ for events that name a file. The hook runs
    // within the sending of the event, so a hook that blocks also holds up the worker; one test
    // depends on that.
    listener_ = hub_.subscribe([this](std::string_view name, const std::string& payload) {
      if (name != "server-upload-progress") return;
      const auto j = util::Json::parse(payload);
      if (j["current_file"].get<std::string>().empty()) return;
      if (on_file_) on_file_(j["files_done"].get<std::uint32_t>());
    });
  }
  void TearDown() override {
    // The listener captures this fixture, so it is removed before the members it uses are
    // destroyed.
    hub_.unsubscribe(listener_);
    platform::set_credential_store(previous_);
  }
  // Writes 46 files. Without the log, the installer and the session lock, 43 remain to be sent,
  // the total the cancel test expects.
  void put_tree() {
    const fs::path rt = srv_ / "runtime";
    put(rt / "server.properties", "motd=hello\n");
    put(rt / "logs/latest.log", "log");
    put(rt / "installer.jar", "jar");
    put(rt / "world/level.dat", "lvl");
    put(rt / "world/session.lock", "");
    // 614407 bytes are too many for one SFTP write, and the odd size leaves a short last block.
    put(rt / "world/region/r.0.0.mca", std::string(600 * 1024 + 7, 'r'));
    for (int i = 0; i < 40; ++i) put(rt / "plugins" / ("p" + std::to_string(i) + ".jar"), std::string(20000, 'a' + i % 26));
  }
  // The runtime tree as an upload should leave it on the host.
  fs::path expected_tree(bool worlds) {
    // Builds the expected tree by copying and deleting by hand instead of calling
    // select_upload_files, so a mistake in the selection shows up as a difference.
    const fs::path want = dir_.path() / "want";
    fs::remove_all(want);
    fs::copy(srv_ / "runtime", want, fs::copy_options::recursive);
    fs::remove_all(want / "logs");
    fs::remove(want / "installer.jar");
    fs::remove(want / "world/session.lock");
    if (!worlds) fs::remove_all(want / "world");
    return want;
  }
  // diff gives zero only for equal trees, so a surplus file on the host fails the comparison just
  // as a missing one does.
  bool same_tree(const fs::path& a, const fs::path& b) {
    return std::system(("diff -r '" + a.string() + "' '" + b.string() + "' >/dev/null").c_str()) == 0;
  }
  // Counts the files opened for writing in the SFTP log, one per file sent. The log covers all
  // runs of the test, so callers subtract an earlier count.
  std::size_t opens_logged() {
    const std::string log = sshd_.sftp_log();
    std::size_t n = 0;
    for (auto at = log.find("flags WRITE,CREATE,TRUNCATE"); at != std::string::npos;
         at = log.find("flags WRITE,CREATE,TRUNCATE", at + 1))
      ++n;
    return n;
  }
  Result<void> upload(bool skip_worlds, bool resume) {
    return upload_server(app_, {.server_id = "srv", .skip_worlds = skip_worlds, .resume = resume});
  }

  std::shared_ptr<platform::MemoryCredentialStore> store_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_;
  // The order matters: app_ is built from the folder and the hub, so both must be declared before
  // it.
  TempDir dir_;
  ipc::EventHub hub_;
  core::App app_{data_root::DataRoot(dir_.path()), hub_};
  std::uint64_t listener_ = 0;
  std::function<void(std::uint32_t)> on_file_;
  fs::path srv_, remote_;
  testing::SshdFixture sshd_;
};

TEST_F(SshdRun, UploadsTheSelectionByKeyAndRecordsTheUpload) {
  put_tree();
  ASSERT_TRUE(upload(true, false)) << sshd_.log();
  EXPECT_TRUE(same_tree(expected_tree(false), remote_));
  // The second run goes to the same host with the fingerprint that the first one stored, and adds
  // the worlds to the tree already there.
  auto with_worlds = upload(false, false);
  ASSERT_TRUE(with_worlds) << with_worlds.error().message();
  EXPECT_TRUE(same_tree(expected_tree(true), remote_));

  const auto record = records::read_server_file(srv_ / "server.json");
  EXPECT_EQ(record->upload->known_host_fp, sshd_.fingerprint()) << "first use is trusted and kept";
  ASSERT_TRUE(record->upload->last_upload);
  // The recorded target is host, colon, port and then the remote path as configured, including its
  // final slash.
  EXPECT_EQ(record->upload->last_upload->target, "127.0.0.1:" + std::to_string(sshd_.port()) + remote_.string() + "/");
  // A finished run removes its manifest, so nothing is offered for resuming, and it gives up its
  // place among the active uploads.
  EXPECT_FALSE(fs::exists(srv_ / "upload-progress.json"));
  EXPECT_FALSE(upload_resume_state(srv_).resumable);
  EXPECT_FALSE(servers_runtime::uploads().is_active("srv"));
}

TEST_F(SshdRun, CancelStopsTheRunAndLeavesItResumable) {
  put_tree();
  // Cancels at the first event that names a file. Workers running side by side may call this
  // again, so cancelling twice has to be harmless.
  on_file_ = [](std::uint32_t) { servers_runtime::uploads().cancel("srv"); };
  auto cancelled = upload(false, false);
  ASSERT_FALSE(cancelled);
  EXPECT_NE(cancelled.error().get<v::UploadCancelled>(), nullptr) << cancelled.error().message();
  const auto state = upload_resume_state(srv_);
  EXPECT_TRUE(state.resumable);
  EXPECT_EQ(state.files_total, 43u);
  // The hook must be cleared first, or the resumed upload would cancel itself as well.
  on_file_ = nullptr;
  ASSERT_TRUE(upload(false, true));
  EXPECT_TRUE(same_tree(expected_tree(true), remote_));
}

TEST_F(SshdRun, AResumeAfterALostConnectionSendsOnlyWhatWasNotDone) {
  put_tree();
  // Files go up side by side and each event reads the count as it then stands, so two can both
  // say 21 and none 20: the first at or past 20 cuts the connection. The other workers wait at
  // the end of their current file until it is cut: on a busy machine they could otherwise send
  // every file left while the cut was still looking for sshd's processes.
  std::atomic<bool> cut = false;
  std::latch connection_cut(1);
  on_file_ = [this, &cut, &connection_cut](std::uint32_t done) {
    // The manifest is saved after 16 files, so waiting for 20 makes sure that a save with done
    // marks exists before the connection is cut.
    if (done < 20) return;
    // exchange lets exactly one caller do the cut. The others wait on the latch, which opens once
    // the connections are gone, and a later wait returns at once.
    if (cut.exchange(true)) return connection_cut.wait();
    sshd_.kill_connections();
    connection_cut.count_down();
  };
  auto lost = upload(false, false);
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().get<v::SftpTransferFailed>(), nullptr) << lost.error().message();
  const auto manifest = read_manifest(srv_ / "upload-progress.json");
  ASSERT_TRUE(manifest);
  std::size_t undone = 0;
  // Works out from the manifest what a resume has to send: files not marked done, plus the one in
  // flight even if it is marked.
  for (const auto& f : manifest->files) undone += !f.done || manifest->in_flight == f.rel;
  ASSERT_LT(undone, manifest->files.size()) << "the save after 16 files marks them done";

  on_file_ = nullptr;
  // The log already holds the opens of the lost run. Only the growth after this point belongs to
  // the resume, and it must equal the undone count.
  const std::size_t before = opens_logged();
  ASSERT_TRUE(upload(false, true));
  EXPECT_EQ(opens_logged() - before, undone);
  EXPECT_TRUE(same_tree(expected_tree(true), remote_));
}

TEST_F(SshdRun, GatesComeBeforeAnyConnection) {
  put_tree();
  // Registers the server as busy by hand, which stands in for a second upload running at the same
  // time. It must be ended again before the next check, or that one would also be refused as busy.
  ASSERT_TRUE(servers_runtime::uploads().begin("srv"));
  auto busy = upload(false, false);
  servers_runtime::uploads().end("srv");
  ASSERT_FALSE(busy);
  EXPECT_NE(busy.error().get<v::ServerUploadInProgress>(), nullptr);

  // Switches to the password method while the credential store is empty, so there is no secret to
  // resolve.
  ASSERT_TRUE(write_upload_auth(srv_, {}));
  auto unconfigured = upload(false, false);
  ASSERT_FALSE(unconfigured);
  EXPECT_NE(unconfigured.error().get<v::UploadNotConfigured>(), nullptr);
  EXPECT_EQ(sshd_.log().find("Accepted"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

TEST_F(SshdRun, UploadsByPasswordIntoTheRemoteFolder) {
  put_tree();
  // The server shows this folder as its root, so the remote path /srv/x lands in srv/x below it,
  // where the trees are compared.
  const fs::path root = dir_.path() / "sftp-root";
  fs::create_directories(root / "srv" / "x");
  testing::PasswordSftpServer server(root, "pa55word");
  records::ServerFile r = *records::read_server_file(srv_ / "server.json");
  // Replaces the target with the password server and sets no fingerprint, as this host has not
  // been seen before.
  r.upload = records::UploadConfig{.host = "127.0.0.1", .port = server.port(), .user = "mc",
                                   .remote_path = "/srv/x"};
  ASSERT_TRUE(records::write_server_file(srv_ / "server.json", r));
  ASSERT_TRUE(write_upload_auth(srv_, {}));

  auto wrong = upload_server(app_, {.server_id = "srv", .password = "nope"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().get<v::SftpAuthFailed>()->details, "server rejected the credentials");

  // The request below carries no password, so this stored one is used. The wrong one above came
  // with its request and was valid for that run only.
  ASSERT_TRUE(platform::write_secret(servers_runtime::kSftpPasswordService, "srv", "pa55word"));
  auto done = upload_server(app_, {.server_id = "srv", .skip_worlds = true});
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(same_tree(expected_tree(false), root / "srv" / "x"));
  // The upload stored the key it signed in to: now the size check signs in with the password.
  auto preflight = upload_preflight(srv_, "srv", false, true);
  ASSERT_TRUE(preflight);
  EXPECT_TRUE(preflight->free_bytes.has_value());
}

}  // namespace
}  // namespace quarnel::servers
