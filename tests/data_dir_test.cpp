#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace tov {
namespace {

TEST(CreatePrivateDir, TightensOnlyADirectoryOthersMayEnter) {
  struct Case {
    mode_t before;
    mode_t after;
    bool changed;
  } cases[] = {
      {0700, 0700, false},
      // Private and read-only: start-up must not need to change it (it may not be able to).
      {0500, 0500, false},
      {0755, 0700, true},
      {0770, 0700, true},
      {0701, 0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    test::TempDir tmp;
    const auto dir = tmp / "data";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.before), 0);
    struct stat before {};
    ASSERT_EQ(::stat(dir.c_str(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
    ASSERT_TRUE(create_private_dir(dir));
    struct stat after {};
    ASSERT_EQ(::stat(dir.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.after);
    // A chmod to the same mode still stamps the change time: none may have been made.
    const bool stamped = after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                         after.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
    EXPECT_EQ(stamped, c.changed);
  }
  test::TempDir tmp;
  ASSERT_TRUE(create_private_dir(tmp / "a" / "b"));
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A data folder that another user owns is theirs to open up again, whatever its mode: it
// is refused like one whose mode can't be tightened, and left as it is.
TEST(CreatePrivateDir, RefusesAFolderOfAnotherOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  for (const mode_t mode : {mode_t{0700}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    test::TempDir tmp;
    const auto dir = tmp / "data";
    ASSERT_EQ(::mkdir(dir.c_str(), mode), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
    const Status made = create_private_dir(dir);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().display(), "File error: Operation not permitted (os error 1)");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, 4242u);
  }
}

}  // namespace
}  // namespace tov
