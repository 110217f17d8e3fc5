/*
 * Checks the upload side of a server folder, from picking a secret and saving a target to
 * selecting files, zipping them and talking to an SSH host. The plain tests work on temporary
 * folders alone, while the SSH tests run against a local sshd fixture and read its log to prove
 * what was or was not sent. Both fixtures replace state shared by the whole process, namely the
 * credential store and the SSH limits, so each saves the former value in SetUp and puts it back in
 * TearDown. Most expectations are read back from disk or from the store, so they cover lasting
 * effects as well as return values.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>

#include "platform/credential_store.hpp"
#include "servers/ssh.hpp"
#include "servers/upload.hpp"
#include "servers/upload_auth.hpp"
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

// Parent folders come first because an ofstream does not create them. The stream is a temporary
// that closes at the end of the statement, so the bytes are on disk before the caller goes on.
void put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& file) {
  std::string out;
  util::read_file_bytes(file, out);
  return out;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own store
// and no secret carries over. The pointer keeps its concrete type because a test needs fail_write,
// which it calls on store_ directly.
class MemoryStore : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::set_credential_store(store_); }
  void TearDown() override { platform::set_credential_store(previous_); }
  std::shared_ptr<platform::MemoryCredentialStore> store_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_;
};

// A typed secret wins over a stored one even when it is empty: the first row gives "" and not
// "stored". With neither present, key auth gets an empty secret, while password auth is an error.
TEST(UploadSecret, ResolutionTable) {
  struct Case {
    bool key;
    std::optional<std::string> transient, stored;
    std::optional<std::string> want;  // none: UploadNotConfigured
  };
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
    // An empty string is a valid answer here, so the check asks whether want is set and not
    // whether it has text.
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
  // The text is compared byte for byte, which pins the two-space indent, the field order and the
  // missing final newline.
  ASSERT_TRUE(write_upload_auth(dir.path() / "srv", {.method = UploadAuthMethod::Key,
                                                      .private_key_path = "/k/id_ed25519"}));
  EXPECT_EQ(slurp(dir.path() / "srv" / "upload-auth.json"),
            "{\n  \"method\": \"key\",\n  \"private_key_path\": \"/k/id_ed25519\"\n}");
  // A default UploadAuth replaces the earlier file whole: the method becomes "password" and the
  // unset key path is left out, not written as null.
  ASSERT_TRUE(write_upload_auth(dir.path() / "srv", {}));
  EXPECT_EQ(slurp(dir.path() / "srv" / "upload-auth.json"), "{\n  \"method\": \"password\"\n}");

  struct Case {
    std::optional<std::string> text;
    UploadAuth want;
  };
  // Missing, empty or malformed text reads as the default, and so do a wrongly cased method, a
  // repeated field and trailing characters. Unknown fields and a null path are tolerated, {"key":
  // null} counts as the key method, and a lone path keeps the default method.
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
    // Clearing the folder gives the row without text a truly absent file, whatever row ran before
    // it.
    fs::remove_all(srv);
    if (c.text) put(srv / "upload-auth.json", *c.text);
    EXPECT_EQ(read_upload_auth(srv), c.want);
  }
}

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
  ASSERT_TRUE(apply_upload_config(srv, "srv", target, std::nullopt));
  EXPECT_FALSE(fs::exists(srv / "upload-progress.json")) << "a first save drops any manifest";
  EXPECT_EQ(platform::read_secret(servers_runtime::kSftpPasswordService, "srv").value(), std::nullopt);

  put(srv / "upload-progress.json", "{}");
  // Only the fingerprint differs from the saved target. It is not part of the destination, so the
  // manifest survives and the new fingerprint is still saved.
  auto same = target;
  same.known_host_fp = "ab";
  ASSERT_TRUE(apply_upload_config(srv, "srv", same, ""));
  EXPECT_TRUE(fs::exists(srv / "upload-progress.json"));
  // An empty password is stored as an empty secret, unlike the nullopt of the first save, which
  // left no entry at all.
  EXPECT_EQ(platform::read_secret(servers_runtime::kSftpPasswordService, "srv").value(), "");
  EXPECT_EQ(records::read_server_file(srv / "server.json")->upload, same);

  // The change of port from 22 to 2222 is enough to count as another destination.
  auto moved = target;
  moved.port = 2222;
  // With the password write made to fail, the call reports a Keyring error, yet the new target is
  // already saved and the old manifest is gone. A failed call therefore does not mean that nothing
  // changed.
  store_->fail_write(std::string(servers_runtime::kSftpPasswordService), "locked");
  auto refused = apply_upload_config(srv, "srv", moved, "pw");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<v::Keyring>(), nullptr);
  EXPECT_FALSE(fs::exists(srv / "upload-progress.json"));
  EXPECT_EQ(records::read_server_file(srv / "server.json")->upload, moved);
  EXPECT_EQ(slurp(srv / "server.json").find("pw"), std::string::npos);
}

// The names logs and installer.jar are matched whole, at any depth and by exact case:
// plugins/Foo/logs/a.log goes, while Logs/kept, logs_file and installer.jar.bak stay. The same
// holds for session.lock, so Session.lock stays.
TEST(UploadSelection, LeavesOutLogsLocksInstallerAndLinksAndOptionallyWorlds) {
  TempDir dir;
  const fs::path rt = dir.path() / "runtime";
  for (const char* f : {"server.properties", "logs/latest.log", "plugins/Foo/logs/a.log",
                        "Logs/kept", "installer.jar", "sub/installer.jar", "installer.jar.bak",
                        "world/level.dat", "world/session.lock", "world/region/r.0.0.mca",
                        "world/logs/x", "Session.lock", "a/.lock", "saves/alpha/LEVEL.DAT",
                        "saves/alpha/data", "notworld/level.dat_old"}) {
    put(rt / f, f);
  }
  // A file of zero bytes is still selected, while the empty folder below adds nothing, as the
  // selection lists files only.
  put(rt / "logs_file", "");
  fs::create_directories(rt / "empty");
  fs::create_directory_symlink(rt / "plugins", rt / "linked");
  fs::create_symlink(rt / "server.properties", rt / "link.properties");

  // Comparing sets of relative paths leaves the order of the selection open.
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
  // A folder counts as a world when it holds level.dat in any letter case, and then goes as a
  // whole: saves/alpha loses its data file too, because of LEVEL.DAT. The name level.dat_old does
  // not mark a world, so notworld stays.
  auto no_worlds = select_upload_files(rt, true);
  ASSERT_TRUE(no_worlds);
  EXPECT_EQ(names(*no_worlds),
            (std::set<std::string>{"server.properties", "Logs/kept", "installer.jar.bak",
                                   "Session.lock", "notworld/level.dat_old", "logs_file"}));
  // A missing root is an Io error naming that path, not an empty selection.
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
  // An older file at the target must be replaced by the new archive.
  put(out, "old");
  ASSERT_TRUE(write_runtime_zip(rt, out));
  const fs::path unpacked = dir.path() / "unpacked";
  ASSERT_EQ(std::system(("unzip -q '" + out.string() + "' -d '" + unpacked.string() + "'").c_str()), 0);
  // These are the files the selection leaves out. With them removed from the source, diff -r must
  // find both trees equal, which catches missing, extra and altered files alike.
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
  for (const auto& e : fs::directory_iterator(blocked.parent_path())) {
    EXPECT_EQ(e.path().filename(), "x.zip");
  }
}

// A listener that accepts and never says a word.
class HungHost {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  HungHost() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Nothing calls accept: the kernel completes connections from the backlog by itself, so a
    // client connects and then waits for a greeting that does not come.
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~HungHost() { close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class SshdUpload : public MemoryStore {
 protected:
  void SetUp() override {
    MemoryStore::SetUp();
    // ssh_limits() hands out a reference to shared settings, so the copy must be taken before the
    // change. One second keeps the silent host test short.
    limits_ = ssh_limits();
    ssh_limits().connect = std::chrono::seconds(1);
    srv_ = dir_.path() / "srv";
    // The sizes give the totals used below: 1000 + 500 = 1500 bytes with the world, 1000 without
    // it.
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
  // A port of 0 stands for the fixture's sshd. The remote path ends in a doubled slash, so the
  // tests also run with a path that is not in tidy form.
  void save_target(std::optional<std::string> fp, std::uint16_t port = 0) {
    records::UploadConfig t{.host = "127.0.0.1",
                            .port = port ? port : sshd_.port(),
                            .user = sshd_.user(),
                            .remote_path = (dir_.path() / "remote").string() + "//",
                            .known_host_fp = std::move(fp)};
    ASSERT_TRUE(records::write_server_file(srv_ / "server.json", server_record(t)));
  }
  std::optional<std::string> stored_fp() {
    return records::read_server_file(srv_ / "server.json")->upload->known_host_fp;
  }
  // Counts sign-in requests in the sshd log. The log only grows within a test, so a later check
  // compares against an earlier count.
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
  // Trust needs an exact match of the text: the same fingerprint in upper case is not trusted. The
  // cast to unsigned char is needed because toupper is undefined for negative values.
  std::string upper = sshd_.fingerprint();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  save_target(upper);
  EXPECT_FALSE(host_key_preview(srv_)->trusted);
  EXPECT_EQ(userauth_lines(), 0u) << sshd_.log();

  ASSERT_TRUE(records::write_server_file(srv_ / "server.json", server_record(std::nullopt)));
  auto unconfigured = host_key_preview(srv_);
  ASSERT_FALSE(unconfigured);
  EXPECT_NE(unconfigured.error().get<v::UploadNotConfigured>(), nullptr);
}

TEST_F(SshdUpload, PreflightSignsInOnlyToATrustedKey) {
  // First use: signs in, reports the space, stores nothing.
  save_target(std::nullopt);
  auto first = upload_preflight(srv_, "srv", false, false);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->total_bytes, 1500);
  ASSERT_TRUE(first->free_bytes.has_value()) << sshd_.log();
  EXPECT_GT(*first->free_bytes, 0);
  EXPECT_EQ(stored_fp(), std::nullopt);
  // The last argument leaves worlds out, so the 500 bytes of level.dat drop from the total.
  EXPECT_EQ(upload_preflight(srv_, "srv", false, true)->total_bytes, 1000);

  // A changed key: refused before any sign-in, unless accepted, and never stored.
  sshd_.switch_host_key();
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
  // The third argument accepts the changed key for this call alone: sign-in goes ahead, but the
  // stored fingerprint remains the old one.
  auto accepted = upload_preflight(srv_, "srv", true, false);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->free_bytes.has_value());
  EXPECT_EQ(stored_fp(), old_fp);
  EXPECT_GT(userauth_lines(), before);
}

TEST_F(SshdUpload, UnreachableOrRefusingHostsOnlyLoseTheFreeSpace) {
  // Password method without a stored password: not configured, nothing walked or dialled.
  ASSERT_TRUE(write_upload_auth(srv_, {}));
  save_target(std::nullopt);
  auto unconfigured = upload_preflight(srv_, "srv", false, false);
  ASSERT_FALSE(unconfigured);
  EXPECT_NE(unconfigured.error().get<v::UploadNotConfigured>(), nullptr);

  // A wrong password (sshd takes none here): the total stands, the space is unknown.
  ASSERT_TRUE(platform::write_secret(servers_runtime::kSftpPasswordService, "srv", "s3cret-pw"));
  auto wrong = upload_preflight(srv_, "srv", false, false);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->total_bytes, 1500);
  EXPECT_FALSE(wrong->free_bytes.has_value());
  // With the free space unknown, the total cannot be said to exceed it, so the flag stays false.
  EXPECT_FALSE(wrong->exceeds_free);
  EXPECT_EQ(sshd_.log().find("s3cret-pw"), std::string::npos);

  // A host that accepts and never answers fails within the limit and holds no claim after.
  HungHost hung;
  save_target(std::nullopt, hung.port());
  auto preview = host_key_preview(srv_);
  ASSERT_FALSE(preview);
  EXPECT_NE(preview.error().get<v::SftpConnectFailed>(), nullptr);
  // The password stored above is still there, so this call gets past the configuration check and
  // fails at the connection, which costs only the free space.
  auto blind = upload_preflight(srv_, "srv", false, false);
  ASSERT_TRUE(blind);
  EXPECT_FALSE(blind->free_bytes.has_value());
  EXPECT_TRUE(servers_runtime::server_claims().claim_maintenance("srv"));
}

TEST_F(SshdUpload, KeyAuthFailuresAreTyped) {
  save_target(sshd_.fingerprint());
  // The session is opened directly because upload_preflight turns a failed sign-in into missing
  // free space, which would hide the typed error.
  auto session = SshSession::connect(*records::read_server_file(srv_ / "server.json")->upload);
  ASSERT_TRUE(session);
  auto no_path = (*session)->authenticate(sshd_.user(), {.method = UploadAuthMethod::Key}, "");
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().get<v::SftpAuthFailed>()->details,
            "key auth selected but no private-key path is set");
  auto missing = (*session)->authenticate(
      sshd_.user(), {.method = UploadAuthMethod::Key, .private_key_path = "/nonexistent/key"}, "");
  ASSERT_FALSE(missing);
  // Only the prefix is fixed; the text after it may vary.
  EXPECT_TRUE(missing.error().get<v::SftpAuthFailed>()->details.starts_with("load private key: "));
}

}  // namespace
}  // namespace quarnel::servers
