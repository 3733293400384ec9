#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace tov::shell {
namespace {

namespace fs = std::filesystem;

TEST(Handover, RoundTripsEveryField) {
  const Handover cases[] = {
      {"", "/home/anna", {}},
      {"token-123_TIME456", "/tmp/dir with spaces", {"--flag", "", "file.csv", "ü"}},
  };
  for (const Handover& h : cases) EXPECT_EQ(decode_handover(encode_handover(h)), h);
}

TEST(Handover, RefusesWhatIsNotOne) {
  for (std::string_view text :
       {std::string_view(""), std::string_view("tovarelle-handover-1"),
        std::string_view("other\0\0/", 8), std::string_view("tovarelle-handover-2\0\0/", 23)})
    EXPECT_FALSE(decode_handover(text)) << text;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovarelle-instance-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    root_ = tmpl;
    dir_ = root_ / "com.tovarelle.desktop";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, dir_;
};

// The second launch runs in a child process (flock is per open file, so a second lock in
// this process would also be refused, but the child's exit status is the real check).
int second_launch(const fs::path& dir, const Handover& h) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    SingleInstance second = SingleInstance::start(dir, h);
    _exit(static_cast<int>(second.role()));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SingleInstanceTest, SecondLaunchHandsOverToTheRunningOne) {
  SingleInstance first = SingleInstance::start(dir_, {});
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  ASSERT_GE(first.listen_fd(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_ / "instance.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  const Handover sent{"tok", "/work", {"a", "b"}};
  std::optional<Handover> received;
  std::thread running([&] {
    // The running instance's side, as the window's main loop does it.
    int conn = -1;
    while ((conn = ::accept4(first.listen_fd(), nullptr, nullptr, SOCK_NONBLOCK)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(peer_is_same_user(conn));
    HandoverReader reader;
    HandoverReader::State state;
    while ((state = reader.read_from(conn)) == HandoverReader::State::More)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(state, HandoverReader::State::Done);
    received = reader.handover();
    ::close(conn);
  });
  EXPECT_EQ(second_launch(dir_, sent), static_cast<int>(SingleInstance::Role::HandedOver));
  running.join();
  EXPECT_EQ(received, sent);
}

TEST_F(SingleInstanceTest, LockIsFreeAgainOnceTheRunningOneEnds) {
  { SingleInstance first = SingleInstance::start(dir_, {}); }
  EXPECT_EQ(second_launch(dir_, {}), static_cast<int>(SingleInstance::Role::Primary));
}

TEST_F(SingleInstanceTest, StartsAloneWhenNobodyAnswers) {
  SingleInstance first = SingleInstance::start(dir_, {});
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  fs::remove(dir_ / "instance.sock");  // a running instance that can't be reached
  EXPECT_EQ(second_launch(dir_, {}), static_cast<int>(SingleInstance::Role::Alone));
}

TEST_F(SingleInstanceTest, RefusesADirectoryThatIsASymbolicLink) {
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", dir_);
  EXPECT_EQ(SingleInstance::start(dir_, {}).role(), SingleInstance::Role::Alone);
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "instance.lock"));
}

}  // namespace
}  // namespace tov::shell
