/*
 * Checks the descriptor helpers against real files and devices: one test copies a file larger than
 * the copy buffer, the other provokes failures and compares the complete error text.
 */
#include "session/base/fd_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "session/base/errors.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

// Only IoError is caught, so another exception still fails the test; the fallback text matches no
// expected message, so an action that succeeds is noticed too.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const IoError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(FdUtil, CopiesEveryByte) {
  testutil::ScopedTempDir dir;
  std::string bytes;
  // 3 << 20 is 3145728 bytes, three times the 1 MiB buffer of copyFully, so its loop must go
  // round. As 7 is odd, i * 7 runs through all 256 byte values, zero included.
  for (int i = 0; i < 3 << 20; ++i) bytes.push_back(static_cast<char>(i * 7));
  testutil::writeWholeFile(dir.path() + "/from", bytes);
  ScopedFd from(::open((dir.path() + "/from").c_str(), O_RDONLY | O_CLOEXEC));
  ScopedFd to(::open((dir.path() + "/to").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  copyFully(from.get(), to.get(), "from", "to");
  EXPECT_EQ(testutil::readWholeFile(dir.path() + "/to"), bytes);
}

// The reason of a failure is the system's own: a full disk is not "Input/output error".
TEST(FdUtil, ErrorsNameTheRealCause) {
  testutil::ScopedTempDir dir;
  testutil::writeWholeFile(dir.path() + "/from", "some bytes");
  ScopedFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  ScopedFd from(::open((dir.path() + "/from").c_str(), O_RDONLY | O_CLOEXEC));
  // A directory can be opened for reading, but read() on it fails with EISDIR, which puts this
  // failure on the source side.
  ScopedFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ScopedFd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(errorOf([&] { writeFully(full.get(), "x", "the dump file"); }),
            "Unable to write the dump file: No space left on device");
  EXPECT_EQ(errorOf([&] { copyFully(from.get(), full.get(), "a", "the copy"); }),
            "Unable to write the copy: No space left on device");
  EXPECT_EQ(errorOf([&] { copyFully(folder.get(), sink.get(), "the folder", "b"); }),
            "Unable to read the folder: Is a directory");
}

}  // namespace
}  // namespace nivra
