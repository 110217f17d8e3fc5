#include "app/intents/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/temp_dir.hpp"

namespace quarnel::app {
namespace {

struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> argvs;

  InstanceGuard::OnSecond callback() {
    return [this](std::vector<std::string> argv) {
      std::lock_guard lock(m);
      argvs.push_back(std::move(argv));
      cv.notify_all();
    };
  }
  std::size_t wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(m);
    cv.wait_for(lock, limit, [&] { return argvs.size() >= n; });
    return argvs.size();
  }
};

TEST(SingleInstance, SecondStartHandsOverItsWholeCommandLine) {
  testing::TempDir tmp;
  const auto dir = tmp.path() / "run" / "com.quarnel.app";
  Received got;
  InstanceGuard first(dir);
  EXPECT_FALSE(first.forward({"quarnel"}));  // nobody runs yet
  ASSERT_TRUE(first.listen(got.callback()));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  InstanceGuard second(dir);
  const std::vector<std::string> argv{"/opt/quarnel", "--launch", "", std::string("a\0b", 3),
                                      "\xd0\xaf"};
  EXPECT_TRUE(second.forward(argv));
  EXPECT_FALSE(second.listen(got.callback()));  // the first copy holds the lock
  EXPECT_TRUE(second.forward({"/opt/quarnel"}));
  ASSERT_EQ(got.wait_for(2), 2u);
  EXPECT_EQ(got.argvs[0], argv);
  EXPECT_EQ(got.argvs[1], std::vector<std::string>{"/opt/quarnel"});
}

// A copy takes hand-overs from the moment it is the running one, long before its window is up;
// the command lines wait for it in order.
TEST(SingleInstance, CopyStillStartingKeepsHandOversForLater) {
  testing::TempDir tmp;
  const auto dir = tmp.path() / "app";
  std::string problem;
  InstanceGuard first(dir);
  ASSERT_EQ(first.start({"q"}, problem), InstanceGuard::Role::Running) << problem;
  EXPECT_EQ(InstanceGuard(dir).start({"q", "--launch", "a"}, problem),
            InstanceGuard::Role::HandedOver);
  EXPECT_EQ(InstanceGuard(dir).start({"q"}, problem), InstanceGuard::Role::HandedOver);
  Received got;
  first.deliver_to(got.callback());
  ASSERT_EQ(got.wait_for(2), 2u);
  EXPECT_EQ(got.argvs[0], (std::vector<std::string>{"q", "--launch", "a"}));
  EXPECT_EQ(got.argvs[1], std::vector<std::string>{"q"});
  EXPECT_EQ(InstanceGuard(dir).start({"q", "x"}, problem), InstanceGuard::Role::HandedOver);
  EXPECT_EQ(got.wait_for(3), 3u);
}

// Two starts at once: the one that finds the lock taken waits for the holder instead of running
// as a second copy, and becomes the running copy itself when the holder goes away.
TEST(SingleInstance, StartMeetingAHeldLockTriesAgain) {
  testing::TempDir tmp;
  const auto dir = tmp.path() / "app";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const int held = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::string problem;
  InstanceGuard second(dir);
  std::thread starting(
      [&] { EXPECT_EQ(second.start({"q"}, problem), InstanceGuard::Role::Running) << problem; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it meet the lock
  ::close(held);
  starting.join();
  Received got;
  second.deliver_to(got.callback());
  EXPECT_TRUE(InstanceGuard(dir).forward({"q", "y"}));
  EXPECT_EQ(got.wait_for(1), 1u);
}

TEST(SingleInstance, StaleSocketIsReplacedAndLooseFolderTightened) {
  testing::TempDir tmp;
  const auto dir = tmp.path() / "app";
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  {
    InstanceGuard dead(dir);
    ASSERT_TRUE(dead.listen({}));
  }
  std::ofstream(dir / "instance.sock") << "left over";
  InstanceGuard guard(dir);
  EXPECT_FALSE(guard.forward({"q"}));
  Received got;
  ASSERT_TRUE(guard.listen(got.callback()));
  EXPECT_TRUE(InstanceGuard(dir).forward({"q", "x"}));
  EXPECT_EQ(got.wait_for(1), 1u);
}

TEST(SingleInstance, FolderThatIsALinkIsRefused) {
  testing::TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "elsewhere");
  std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "app");
  InstanceGuard guard(tmp.path() / "app");
  EXPECT_FALSE(guard.listen({}));
}

// Another user reaching the socket (here through a folder opened up for the test) is not
// listened to.
TEST(SingleInstance, HandOverFromAnotherUserIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir tmp;
  const auto dir = tmp.path() / "app";
  Received got;
  InstanceGuard guard(dir);
  ASSERT_TRUE(guard.listen(got.callback()));
  for (auto p = dir; p != p.root_path(); p = p.parent_path()) ::chmod(p.c_str(), 0777);
  ::chmod(guard.socket_path().c_str(), 0777);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, guard.socket_path().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    const std::uint32_t msg[] = {1, 1};
    // The listener may hang up before reading; that is fine, only an answer is not.
    (void)::send(fd, msg, sizeof msg, MSG_NOSIGNAL);
    (void)::send(fd, "x", 1, MSG_NOSIGNAL);
    char ack = 0;
    ::_exit(::read(fd, &ack, 1) == 1 ? 6 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // connected, sent, got no acknowledgement
  EXPECT_EQ(got.wait_for(1, std::chrono::milliseconds(200)), 0u);
}

}  // namespace
}  // namespace quarnel::app
