/*
 * Tests sealed memory files. sealed_file_size accepts a descriptor only when the file is sealed
 * against writing, growing and shrinking, is non-empty and is no larger than the given limit, and
 * answers 0 otherwise. sealed_memory_file writes its parts into one file and seals it, and
 * holds_exactly compares the content with a list of parts. A local helper builds memfds with
 * chosen seals, so each reason for refusal can be tried alone, including a pipe that is no memory
 * file at all.
 */
#include "shell/memory_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tov::shell {
namespace {

// A memory file holding `text`, with `seals` added.
int memory_file(std::string_view text, int seals) {
  // MFD_ALLOW_SEALING is needed, or F_ADD_SEALS below fails. Any failure closes the descriptor and
  // returns -1, which callers catch with ASSERT_GE.
  const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // A short write counts as a failure, because the cases depend on the exact bytes. When seals is
  // 0, fcntl is never called and the file stays unsealed.
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      (seals && fcntl(fd, F_ADD_SEALS, seals) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// All four seals. F_SEAL_SEAL also stops any further seal from being added.
constexpr int kAll = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

struct SizeCase {
  const char* what;
  std::function<int()> open;
  std::size_t max;
  std::size_t size;  // 0: refused
};

// Each row changes one thing from a fully sealed 10-byte file: the seal set, the limit (10 is
// taken, 9 is refused) or the kind of descriptor. The seal on seals itself is not required.
const SizeCase kSizes[] = {
    {"sealed against any change", [] { return memory_file("0123456789", kAll); }, 100, 10},
    {"sealed, without the seal on seals",
     [] { return memory_file("0123456789", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE); }, 100, 10},
    {"exactly the largest taken", [] { return memory_file("0123456789", kAll); }, 10, 10},
    {"one byte over the largest taken", [] { return memory_file("0123456789", kAll); }, 9, 0},
    {"not sealed", [] { return memory_file("0123456789", 0); }, 100, 0},
    {"still writable", [] { return memory_file("0123456789", F_SEAL_SHRINK | F_SEAL_GROW); }, 100,
     0},
    {"still able to grow", [] { return memory_file("0123456789", F_SEAL_SHRINK | F_SEAL_WRITE); },
     100, 0},
    {"still able to shrink", [] { return memory_file("0123456789", F_SEAL_GROW | F_SEAL_WRITE); },
     100, 0},
    {"sealed and empty", [] { return memory_file("", kAll); }, 100, 0},
    {"the other end of a pipe",
     [] {
       int fds[2];
       if (pipe(fds) != 0) return -1;
       // The write end is closed, leaving only a readable descriptor that can't carry seals.
       close(fds[1]);
       return fds[0];
     },
     100, 0},
};

TEST(MemoryFile, OnlyFilesSealedAgainstChangeAndWithinTheLargestAreRead) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.what);
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sealed_file_size(fd, c.max), c.size);
    close(fd);
  }
}

TEST(MemoryFile, ASealedFileHoldsItsPartsAndNothingCanChangeThem) {
  const std::string large(300 * 1024, 'x');  // more than one write may take
  // The last part holds an embedded NUL, so its length of 3 is given explicitly. A plain literal
  // would stop at the NUL.
  const int fd = sealed_memory_file("test", {"{\"a\":", large, std::string_view("1}\0", 3)});
  ASSERT_GE(fd, 0);
  const std::string whole = "{\"a\":" + large + std::string("1}\0", 3);
  EXPECT_EQ(sealed_file_size(fd), whole.size());
  EXPECT_TRUE(holds_exactly(fd, {whole}));
  // The content matches whether given whole or split into the same parts, so only the
  // concatenation is compared.
  EXPECT_TRUE(holds_exactly(fd, {"{\"a\":", large, std::string_view("1}\0", 3)}));
  EXPECT_FALSE(holds_exactly(fd, {"{\"a\":", large, "1}"}));  // one byte short
  EXPECT_FALSE(holds_exactly(fd, {"{\"b\":", large, std::string_view("1}\0", 3)}));  // one differs

  // Neither a write, nor a change of size, nor a writable mapping, nor a seal removed.
  EXPECT_EQ(pwrite(fd, "y", 1, 0), -1);
  // The seals refuse both shrinking and growing the file by one byte.
  EXPECT_NE(ftruncate(fd, 1), 0);
  EXPECT_NE(ftruncate(fd, static_cast<off_t>(whole.size() + 1)), 0);
  // F_SEAL_WRITE rules out a shared writable mapping as well as plain writes.
  EXPECT_EQ(mmap(nullptr, whole.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  // F_SEAL_SEAL blocks adding any seal, even one that would only tighten the file.
  EXPECT_NE(fcntl(fd, F_ADD_SEALS, F_SEAL_FUTURE_WRITE), 0);
  EXPECT_TRUE(holds_exactly(fd, {whole}));
  close(fd);
}

// An empty part list still gives a valid descriptor, but its size reads as 0, the refused answer,
// just like the sealed empty row in the table.
TEST(MemoryFile, AnEmptyTextMakesAnEmptySealedFileThatNoReaderTakes) {
  const int fd = sealed_memory_file("test", {});
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(holds_exactly(fd, {}));
  EXPECT_EQ(sealed_file_size(fd), 0u);
  close(fd);
}

}  // namespace
}  // namespace tov::shell
