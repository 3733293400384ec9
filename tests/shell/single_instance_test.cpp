#include "shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace tov::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// Runs the default main context until `done` holds or `limit` passes; answers `done()`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done();
}

int connect_to(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovarelle-instance-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    root_ = tmpl;
    lock_ = root_ / "instance.lock";
    dir_ = root_ / "com.tovarelle.desktop";
    ASSERT_TRUE(fs::create_directory(dir_));
    ::chmod(dir_.c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The second launch runs in a child process (flock is per open file, so a second lock
  // in this process would also be refused, but the child's exit status is the real
  // check), while this process turns the main loop for the running one.
  SingleInstance::Role second_launch(const Handover& h, HandoverLimits limits = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      SingleInstance second = SingleInstance::start(lock_, dir_, h, limits);
      _exit(static_cast<int>(second.role()));
    }
    int status = 0;
    spin_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s);
    return WIFEXITED(status) ? SingleInstance::Role(WEXITSTATUS(status)) : SingleInstance::Role(-1);
  }

  fs::path root_, lock_, dir_;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverToTheRunningOne) {
  SingleInstance first = SingleInstance::start(lock_, dir_, {});
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  ASSERT_GE(first.listen(), 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "instance.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<Handover> received;
  HandoverServer server(first.listen_fd(), [&](const Handover& h) { received.push_back(h); });
  const Handover sent{"tok", "/work", {"a", "b"}};
  EXPECT_EQ(second_launch(sent), SingleInstance::Role::HandedOver);
  EXPECT_EQ(received, std::vector{sent});
}

TEST_F(SingleInstanceTest, LockIsFreeAgainOnceTheRunningOneEnds) {
  { SingleInstance first = SingleInstance::start(lock_, dir_, {}); }
  EXPECT_EQ(second_launch({}), SingleInstance::Role::Primary);
}

// While the lock is held, a launch that can't hand over is refused, never Primary; it
// becomes the running instance only once the holder has ended.
TEST_F(SingleInstanceTest, SecondLaunchThatCannotHandOverIsRefused) {
  const HandoverLimits limits{300ms, 800ms};
  struct Case {
    const char* name;
    std::function<void(SingleInstance&)> running;  // what the running one does
    SingleInstance::Role expected;
    std::chrono::milliseconds at_least;
  };
  const Case cases[] = {
      {"still starting: not listening", [](SingleInstance&) {}, SingleInstance::Role::Refused,
       limits.starting},
      {"listening but never answering", [](SingleInstance& s) { ASSERT_GE(s.listen(), 0); },
       SingleInstance::Role::Refused, limits.reply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SingleInstance first = SingleInstance::start(lock_, dir_, {});
    ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
    c.running(first);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(second_launch({}, limits), c.expected);
    EXPECT_GE(std::chrono::steady_clock::now() - started, c.at_least);
  }
}

TEST_F(SingleInstanceTest, SecondLaunchTakesOverWhenTheStartingOneEnds) {
  const pid_t holder = ::fork();
  if (holder == 0) {
    SingleInstance first = SingleInstance::start(lock_, dir_, {});
    ::usleep(300000);  // a start-up that fails before listening
    _exit(0);
  }
  ::usleep(100000);
  EXPECT_EQ(second_launch({}, {300ms, 10s}), SingleInstance::Role::Primary);
  ::waitpid(holder, nullptr, 0);
}

// A lock that can't be opened or is not a regular file of ours never makes a running
// instance: no launch could tell whether another one runs. A link is not followed.
TEST_F(SingleInstanceTest, ALockThatCannotBeTakenMakesNoInstance) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path& lock)> make;  // false: can't be made here
    const char* why;
  };
  const fs::path target = root_ / "target";
  const Case cases[] = {
      {"a directory", [](const fs::path& l) { return fs::create_directory(l); },
       "can't be opened: Is a directory"},
      {"a symbolic link to a missing file",
       [&](const fs::path& l) { return (fs::create_symlink(target, l), true); },
       "can't be opened: Too many levels of symbolic links"},
      {"a FIFO", [](const fs::path& l) { return ::mkfifo(l.c_str(), 0600) == 0; },
       "is not a regular file"},
      {"a file of another user",
       [](const fs::path& l) {
         FILE* f = std::fopen(l.c_str(), "w");
         std::fclose(f);
         return ::chown(l.c_str(), 65534, 65534) == 0;  // only root can
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lock_);
    if (!c.make(lock_)) {
      std::printf("# skipped: %s (needs root)\n", c.name);
      continue;
    }
    SingleInstance first = SingleInstance::start(lock_, dir_, {});
    EXPECT_EQ(first.role(), SingleInstance::Role::Unlocked);
    EXPECT_EQ(first.why(), lock_.native() + " " + c.why);
    EXPECT_EQ(first.listen(), -1);
    EXPECT_EQ(second_launch({}, {300ms, 800ms}), SingleInstance::Role::Unlocked);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link's target is not made";
  }
}

TEST_F(SingleInstanceTest, TheSocketGoesWhenTheInstanceStopsListening) {
  const fs::path socket = dir_ / "instance.sock";
  {
    SingleInstance first = SingleInstance::start(lock_, dir_, {});
    ASSERT_GE(first.listen(), 0);
    ASSERT_TRUE(fs::is_socket(socket));
    first.stop_listening();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    EXPECT_EQ(first.listen_fd(), -1);
    EXPECT_EQ(second_launch({}, {300ms, 300ms}), SingleInstance::Role::Refused)
        << "the lock still holds";
  }
  // Another process's socket at the path (an instance of another data folder that shares
  // the runtime directory) stays.
  SingleInstance first = SingleInstance::start(lock_, dir_, {});
  ASSERT_GE(first.listen(), 0);
  fs::rename(socket, dir_ / "moved.sock");
  SingleInstance other = SingleInstance::start(root_ / "other.lock", dir_, {});
  ASSERT_GE(other.listen(), 0);
  first.stop_listening();
  EXPECT_TRUE(fs::is_socket(socket));
}

class InstanceDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovarelle-dirs-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    root_ = tmpl;
    fs::create_directories(root_ / "runtime");
    ::chmod((root_ / "runtime").c_str(), 0700);
    for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
      if (const char* v = std::getenv(var)) saved_.emplace_back(var, v);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    for (auto& [var, value] : saved_) ::setenv(var.c_str(), value.c_str(), 1);
    fs::remove_all(root_);
  }
  fs::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(InstanceDirTest, FallsBackToTheCacheWhenTheRuntimeDirectoryCannotServe) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& root)> runtime;  // prepares it, answers its path
    bool runtime_serves;
  };
  const Case cases[] = {
      {"usable", [](const fs::path& r) { return r / "runtime"; }, true},
      {"path too long for a socket",
       [](const fs::path& r) {
         fs::path p = r / "runtime" / std::string(113 - (r / "runtime").native().size() - 1, 'r');
         fs::create_directories(p);
         return p;
       },
       false},
      {"instance directory is a symbolic link",
       [](const fs::path& r) {
         fs::create_directories(r / "elsewhere");
         fs::create_directory_symlink(r / "elsewhere", r / "runtime" / "com.tovarelle.desktop");
         return r / "runtime";
       },
       false},
      {"a directory where the socket goes",
       [](const fs::path& r) {
         fs::create_directories(r / "runtime" / "com.tovarelle.desktop" / "instance.sock");
         return r / "runtime";
       },
       false},
      {"instance directory belongs to another user",
       [](const fs::path& r) {
         fs::create_directories(r / "runtime" / "com.tovarelle.desktop");
         if (::chown((r / "runtime" / "com.tovarelle.desktop").c_str(), 65534, 65534) != 0)
           return fs::path();  // only root can make one
         return r / "runtime";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "runtime");
    fs::remove_all(root_ / "cache");
    fs::remove_all(root_ / "elsewhere");
    fs::create_directories(root_ / "runtime");
    const fs::path runtime = c.runtime(root_);
    if (runtime.empty()) {
      std::printf("# skipped: %s (needs root)\n", c.name);
      continue;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    const auto dir = instance_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, (c.runtime_serves ? runtime : root_ / "cache") / "com.tovarelle.desktop");
    struct stat st {};
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "instance.sock"));
  }
}

// The running instance's server under idle connections and without descriptors.
class HandoverServerTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    SingleInstanceTest::SetUp();
    first_.emplace(SingleInstance::start(lock_, dir_, {}));
    ASSERT_GE(first_->listen(), 0);
  }
  std::optional<SingleInstance> first_;
};

TEST_F(HandoverServerTest, ClosesIdleConnectionsAndKeepsFewOpen) {
  std::vector<Handover> received;
  HandoverServer server(first_->listen_fd(), [&](const Handover& h) { received.push_back(h); },
                        {.idle = 300ms, .max_open = 4, .pause = 100ms});
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    if (int fd = connect_to(dir_ / "instance.sock"); fd >= 0) idle.push_back(fd);
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_LE(server.open_connections(), 4u);
  }
  EXPECT_EQ(idle.size(), 200u);
  // A real hand-over among them is served: one the server left waiting past the launch's
  // reply time would have been refused.
  EXPECT_EQ(second_launch({"t", "/", {}}), SingleInstance::Role::HandedOver);
  EXPECT_EQ(received.size(), 1u);
  EXPECT_TRUE(spin_until([&] { return server.open_connections() == 0; }, 2s));
  for (int fd : idle) ::close(fd);
}

TEST_F(HandoverServerTest, DoesNotSpinWithoutDescriptors) {
  HandoverServer server(first_->listen_fd(), [](const Handover&) {},
                        {.idle = 3000ms, .max_open = 16, .pause = 100ms});
  std::vector<int> waiting;
  for (int i = 0; i < 20; ++i) waiting.push_back(connect_to(dir_ / "instance.sock"));
  // No descriptor left for the server to accept with.
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  const int lowest_free = ::dup(0);  // a new descriptor always takes the lowest free number
  ::close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  int wakeups = 0;
  const auto deadline = std::chrono::steady_clock::now() + 500ms;
  while (std::chrono::steady_clock::now() < deadline)
    if (g_main_context_iteration(nullptr, FALSE))
      ++wakeups;
    else
      g_usleep(1000);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // A pause of 100 ms between tries: a handful of wake-ups, not one per loop turn.
  EXPECT_LE(wakeups, 20);
  // With descriptors back, the waiting connections are taken.
  EXPECT_TRUE(spin_until([&] { return server.open_connections() > 0; }, 2s));
  for (int fd : waiting) ::close(fd);
}

// Near the limit, idle peers keep no descriptor: the next one the rest of the process
// needs (GLib ends the process when it can't have it) stays free, and a real hand-over is
// still served.
TEST_F(HandoverServerTest, LeavesDescriptorsFreeNearTheLimit) {
  std::vector<Handover> received;
  HandoverServer server(first_->listen_fd(), [&](const Handover& h) { received.push_back(h); },
                        {.idle = 3000ms, .max_open = 16, .pause = 100ms});
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(connect_to(dir_ / "instance.sock"));
  const auto open_now = std::distance(fs::directory_iterator("/proc/self/fd"), {});
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(open_now + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  spin_until([] { return false; }, 300ms);
  const int spare = ::dup(0);
  EXPECT_GE(spare, 0) << "no descriptor left";
  if (spare >= 0) ::close(spare);
  EXPECT_EQ(server.open_connections(), 0u);
  EXPECT_EQ(second_launch({"t", "/", {}}), SingleInstance::Role::HandedOver);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(received.size(), 1u);
  for (int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace tov::shell
