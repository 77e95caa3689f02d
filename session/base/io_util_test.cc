/*
 * Runs the stream and file helpers against a temporary directory and reads the log file back to
 * see which errors were reported. The fixture points user.dir at that directory, so the shared log
 * must be reset around each test to be opened there.
 */
#include "session/base/io_util.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

class IOUtilTest : public ::testing::Test {
 protected:
  // dir_ is declared before userDir_ because its path initialises the property; the reset then
  // makes the next logger open its file under the new directory.
  IOUtilTest() : userDir_("user.dir", dir_.path()) { LoggerUtil::resetForTests(); }
  ~IOUtilTest() override { LoggerUtil::resetForTests(); }
  std::string log() { return testutil::readWholeFile(LoggerUtil::getLogFilePath()); }

  testutil::ScopedTempDir dir_;
  testutil::ScopedProperty userDir_;
};

TEST_F(IOUtilTest, ReadsWholeStreams) {
  // The sizes sit on and around the 1024-byte block limit: 1023 leaves a short block, 1025 a
  // second block of one byte.
  for (size_t size : {0u, 1u, 1023u, 1024u, 1025u, 5000u}) {
    std::string content;
    // 251 does not divide 1024, so blocks that were swapped or repeated would not compare equal.
    for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>(i % 251));
    std::istringstream in(content);
    Bytes bytes = IOUtil::getByteByInputStream(in);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    std::istringstream again(content);
    EXPECT_EQ(IOUtil::getStringInputStream(again), content);
  }
}

class FailAfter : public std::streambuf {
 public:
  explicit FailAfter(std::string data) : data_(std::move(data)) {
    // The get area points into data_, so it is set only once data_ holds its final content.
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  int_type underflow() override { throw IoError("device gone"); }

 private:
  std::string data_;
};

TEST_F(IOUtilTest, ReadErrorKeepsBytesSoFarAndLogs) {
  FailAfter buf("partial");
  std::istream in(&buf);
  Bytes bytes = IOUtil::getByteByInputStream(in);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "partial");
  // The message is empty, so the line ends right after the level's space.
  EXPECT_NE(log().find("SEVERE \n"), std::string::npos) << log();
}

TEST_F(IOUtilTest, WritesAndTruncatesFiles) {
  std::string path = dir_.path() + "/out.bin";
  IOUtil::writeBytesToFile(Bytes{'l', 'o', 'n', 'g', 'e', 'r'}, path);
  // Shorter than the first write, so leftovers of "longer" would show; the zero byte checks that
  // length, not a terminator, decides.
  IOUtil::writeBytesToFile(Bytes{'a', 0, 'b'}, path);
  EXPECT_EQ(testutil::readWholeFile(path), std::string("a\0b", 3));
  EXPECT_EQ(IOUtil::readFile(path), std::string("a\0b", 3));
}

TEST_F(IOUtilTest, WriteFailureIsLogged) {
  IOUtil::writeBytesToFile(Bytes{'x'}, dir_.path() + "/no/such/dir/file");
  std::string text = log();
  EXPECT_NE(text.find("SEVERE \nIOException: " + dir_.path() + "/no/such/dir/file"), std::string::npos)
      << text;
}

TEST_F(IOUtilTest, ReadFileMissingRaises) {
  std::string missing = dir_.path() + "/missing.txt";
  try {
    IOUtil::readFile(missing);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read " + missing);
  }
}

}  // namespace
}  // namespace nivra
