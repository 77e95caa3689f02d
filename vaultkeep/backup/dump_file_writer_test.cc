// The dump file: line ends, the dropped completion line, bytes kept exactly,
// chunking that splits lines anywhere, encryption on the way and the figures.
#include "vaultkeep/backup/dump_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "session/base/errors.h"
#include "session/base/security.h"
#include "session/base/test_util.h"

namespace nivra::vaultkeep {
namespace {

// One finished dump as the checks see it: the file's bytes and the figures the writer reported for
// them.
struct Written {
  std::string stored;
  uint64_t plainLength = 0;
  uint64_t storedLength = 0;
  std::string plainMd5;
  std::string storedSha256;
  bool completed = false;
};

// Writes `output` in chunks of `chunk` bytes (0: all at once).
Written writeDump(const std::string& output, size_t chunk, const AESCrypto* cipher = nullptr) {
  testutil::ScopedTempDir dir;
  std::string path = dir.path() + "/dump.sql";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  DumpFileWriter writer(fd, cipher);
  // One more than the size keeps the step above zero for empty output too. Such output then causes
  // no write() at all, and finish() alone has to produce the empty file and its figures.
  if (chunk == 0) chunk = output.size() + 1;
  for (size_t at = 0; at < output.size(); at += chunk) {
    writer.write(output.data() + at, std::min(chunk, output.size() - at));
  }
  writer.finish();
  ::close(fd);
  // The figures are valid because finish() has run, and the file is read while the temporary
  // folder is still in scope.
  return {testutil::readWholeFile(path), writer.plainLength(), writer.storedLength(), writer.plainMd5(),
          writer.storedSha256(), writer.sawCompletionLine()};
}

// The expected text also yields the expected length and both hashes, since without a cipher the
// plain and the stored bytes are the same.
struct Case {
  const char* name;
  std::string output;
  std::string stored;
  bool completed = false;  // a completion line came by
};

TEST(DumpFileWriterTest, LinesAreStoredAsTheDumpShouldBe) {
  // The text contains a zero byte, so its length comes from sizeof, less the terminator. Built
  // from the bare pointer, the string would stop at that byte and the rest would go untested.
  static const char kBinary[] = "INSERT INTO b VALUES ('\x00\xff\x80\x1a\\'\xc3');";
  const std::string binary(kBinary, sizeof kBinary - 1);
  const Case cases[] = {
      {"empty output", "", ""},
      {"last line without line feed", "a\nb", "a\nb\n"},
      {"carriage returns", "a\rb\r\nc\r", "a\nb\nc\n"},
      {"empty lines kept", "a\n\n\nb\n", "a\n\n\nb\n"},
      {"completion line dropped",
       "-- MySQL dump\nCREATE TABLE t;\n-- Dump completed on 2026-12-21 21:00:00\n",
       "-- MySQL dump\nCREATE TABLE t;\n", true},
      {"completion line in the middle and without end",
       "x\n-- Dump completed on 1\ny\n-- Dump completed on", "x\ny\n", true},
      {"lines close to the marker kept",
       "-- Dump completed o\n--  Dump completed on x\n -- Dump completed on\n",
       "-- Dump completed o\n--  Dump completed on x\n -- Dump completed on\n"},
      {"binary bytes untouched", binary + "\n", binary + "\n"},
  };
  for (const Case& c : cases) {
    // The marker is 20 bytes long, so chunks of 20 and 21 end at or just past it when it opens the
    // output, and smaller ones cut it apart. With chunks of 1 the "\r" and "\n" of one line end
    // arrive in separate calls, which must still give a single "\n".
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{20}, size_t{21}}) {
      Written w = writeDump(c.output, chunk);
      EXPECT_EQ(w.stored, c.stored) << c.name << " / chunk " << chunk;
      EXPECT_EQ(w.plainLength, c.stored.size()) << c.name;
      EXPECT_EQ(w.plainMd5, SecurityUtils::md5(c.stored)) << c.name;
      EXPECT_EQ(w.storedSha256, SecurityUtils::sha256(c.stored)) << c.name;
      EXPECT_EQ(w.completed, c.completed) << c.name << " / chunk " << chunk;
    }
  }
}

TEST(DumpFileWriterTest, DumpsDifferingOnlyInTheCompletionLineAreIdentical) {
  // Line feeds at 100, 1100 and so on up to 299100 make 300 full lines. The body itself ends in an
  // 'x', so the line end added below closes its last line.
  std::string body(300000, 'x');
  for (size_t i = 100; i < body.size(); i += 1000) body[i] = '\n';
  Written a = writeDump(body + "\n-- Dump completed on 2026-12-21 02:00:00\n", 4096);
  // This run also differs in the last line end, the missing end of the completion line and the
  // chunk size. None of these may show in the stored bytes.
  Written b = writeDump(body + "\r\n-- Dump completed on 2026-12-22 02:00:07", 65536);
  EXPECT_EQ(a.stored, b.stored);
  EXPECT_EQ(a.plainMd5, b.plainMd5);
}

TEST(DumpFileWriterTest, EncryptsOnTheWayWithPlainFigures) {
  AESCrypto cipher(std::string("pw"));
  std::string output = "CREATE TABLE t;\r\nINSERT INTO t VALUES (1);\n-- Dump completed on x\n";
  std::string plain = "CREATE TABLE t;\nINSERT INTO t VALUES (1);\n";
  for (size_t chunk : {size_t{0}, size_t{3}}) {
    Written w = writeDump(output, chunk, &cipher);
    // Holds only if encrypting in pieces gives the same bytes as encrypting at once, and the same
    // text encrypts alike each time.
    EXPECT_EQ(w.stored, cipher.encrypt(plain));
    // The plain figures describe the text after the line ends are unified and the completion line
    // is gone: 42 bytes here, whatever the cipher adds.
    EXPECT_EQ(w.plainLength, plain.size());
    EXPECT_EQ(w.storedLength, w.stored.size());
    EXPECT_EQ(w.plainMd5, SecurityUtils::md5(plain));
    EXPECT_EQ(w.storedSha256, SecurityUtils::sha256(w.stored));
  }
}

// A disk that cannot take the bytes fails the dump, whenever the failure shows.
TEST(DumpFileWriterTest, WriteFailuresReachTheCaller) {
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  // The device opens normally but refuses each write for lack of space. About 10 MB is offered,
  // and since the storing thread meets the error on its own time, it may surface in a later
  // write() or in finish(), so both stand inside the try.
  std::string line(100000, 'x');
  line += "\n";
  try {
    DumpFileWriter writer(fd, nullptr);
    for (int i = 0; i < 100; ++i) writer.write(line.data(), line.size());
    writer.finish();
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    // Position 0 makes this a prefix check; the system's reason after the colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Unable to write the dump file: ", 0), 0u) << e.what();
  }
  ::close(fd);
}

}  // namespace
}  // namespace nivra::vaultkeep
