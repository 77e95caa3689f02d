/*
 * Compares MD5 and SHA-256 results with known digests, then checks that the incremental, file and
 * stream routes agree with digesting the same bytes in one go. The failure cases cover updating a
 * finished digest, missing files, and a stream that breaks while being read.
 */
#include "session/base/security.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

TEST(Md5, KnownDigests) {
  // The last row passes its length explicitly, because a string built from the literal alone would
  // end at the NUL and be empty.
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
  };
  for (const Case& c : cases) {
    // The explicit wrapper types choose the overload, so the same bytes go through the view,
    // optional and stream versions.
    EXPECT_EQ(SecurityUtils::md5(std::string_view(c.in)), c.hex) << c.in;
    EXPECT_EQ(SecurityUtils::md5(std::optional<std::string>(c.in)), c.hex);
    std::istringstream in(c.in);
    EXPECT_EQ(SecurityUtils::md5(in), c.hex);
  }
  EXPECT_EQ(SecurityUtils::md5(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(SecurityUtils::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(SecurityUtils::md5(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(SecurityUtils::sha256(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SecurityUtils::sha256("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, IncrementalEqualsWholeAndFinishesOnce) {
  Digest d(Digest::Kind::MD5);
  d.update("The quick brown ");
  // The cut between the two updates must not show in the result, which equals the digest of the
  // whole sentence.
  d.update("fox jumps over the lazy dog");
  std::string hex = d.hexDigest();
  EXPECT_EQ(hex, "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(d.hexDigest(), hex);
  EXPECT_THROW(d.update("more"), StateError);
}

TEST(DigestFiles, LargerThanOneBlock) {
  testutil::ScopedTempDir dir;
  testutil::ScopedProperty userDir("user.dir", dir.path());
  std::string content;
  // 30000 bytes are three full blocks of 8192 and a rest of 5424, so reading crosses block borders
  // and ends on a partial block. Multiplying by 7 runs through all 256 byte values, NUL and line
  // ends included.
  for (int i = 0; i < 30000; ++i) content.push_back(static_cast<char>(i * 7));
  std::string path = dir.path() + "/blob.bin";
  testutil::writeWholeFile(path, content);
  EXPECT_EQ(SecurityUtils::md5ByFile(path), SecurityUtils::md5(std::string_view(content)));
  EXPECT_EQ(SecurityUtils::sha256ByFile(path), SecurityUtils::sha256(content));
  std::istringstream in(content);
  EXPECT_EQ(SecurityUtils::md5(in), SecurityUtils::md5(std::string_view(content)));

  EXPECT_THROW(SecurityUtils::md5ByFile(dir.path() + "/missing"), IoError);
  EXPECT_THROW(SecurityUtils::sha256ByFile(dir.path() + "/missing"), IoError);
}

// A stream whose source fails after some bytes.
class FailingBuf : public std::streambuf {
 protected:
  // The istream catches this exception and sets its bad bit instead of passing it on. readBlocks
  // meets it while peeking for more data, leaves its loop and raises IoError, which md5 logs.
  int_type underflow() override { throw std::runtime_error("device gone"); }
};

TEST(Md5Stream, ReadErrorIsLoggedAndGivesNothing) {
  testutil::ScopedTempDir dir;
  testutil::ScopedProperty userDir("user.dir", dir.path());
  LoggerUtil::resetForTests();
  FailingBuf buf;
  std::istream in(&buf);
  EXPECT_EQ(SecurityUtils::md5(in), std::nullopt);
  LoggerUtil::resetForTests();
  std::string log = testutil::readWholeFile(LoggerUtil::getLogFilePath());
  // Just the level and the fixed prefix are searched for, which leaves the error's own text open.
  EXPECT_NE(log.find("WARNING md5 error "), std::string::npos) << log;
  LoggerUtil::resetForTests();
}

}  // namespace
}  // namespace nivra
