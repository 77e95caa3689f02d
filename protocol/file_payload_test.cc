/*
 * These tests drive FilePacketPayload directly, with no socket. The static checks for names,
 * checksums and lengths are tried with accepted and refused values. The two factories are then run
 * against real files in a directory made for each test: forSend must describe a file and leave it
 * alone, while received must take over both the file and its directory and delete them on close.
 */
#include "protocol/file_payload.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/temp_files.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;

class FilePayloadTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempFiles::createDirectory(TempFiles::systemTempDir(), "fp-test-"); }
  void TearDown() override { TempFiles::removeTree(dir_); }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

// The limit is 255 bytes of UTF-8, not characters: 252 letters plus one three-byte character make
// 255 and pass, 253 plus the same character make 256 and fail. The bytes C2 85 encode the control
// character U+0085, and that literal is split so that the following b is not read as part of the
// hex escape.
TEST_F(FilePayloadTest, FileNames) {
  struct Case {
    std::optional<std::string> name;
    std::string error;  // empty: accepted
  } cases[] = {
      {"report.sql", ""},
      {"...", ""},
      {std::string(255, 'a'), ""},
      {"备份.sql", ""},
      {std::nullopt, "FILE name is empty"},
      {"   ", "FILE name is empty"},
      {"a/b", "Invalid FILE name: a/b"},
      {"a\\b", "Invalid FILE name: a\\b"},
      {".", "Invalid FILE name: ."},
      {"..", "Invalid FILE name: .."},
      {"a\tb", "Invalid FILE name: a\tb"},
      {"a\xC2\x85" "b", "Invalid FILE name: a\xC2\x85" "b"},
      {"a\x7F", "Invalid FILE name: a\x7F"},
      {std::string(256, 'a'), "Invalid FILE name: " + std::string(256, 'a')},
      {std::string(252, 'a') + "\xE4\xB8\xAD", ""},  // 255 bytes of UTF-8
      {std::string(253, 'a') + "\xE4\xB8\xAD",
       "Invalid FILE name: " + std::string(253, 'a') + "\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    // An accepted name leaves this empty, so one comparison covers both outcomes. An exception of
    // another type is not caught here and fails the test.
    std::string got;
    try {
      FilePacketPayload::validateFileName(c.name);
    } catch (const ArgumentError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.error) << (c.name ? *c.name : "<none>");
  }
}

TEST_F(FilePayloadTest, ChecksumsAndLengths) {
  EXPECT_EQ(FilePacketPayload::normalizeMd5("D41D8CD98F00B204E9800998ECF8427E"),
            "d41d8cd98f00b204e9800998ecf8427e");
  // Empty, one digit short at 31, and 32 characters with a non-hex g.
  for (std::string bad : {"", "d41d8cd98f00b204e9800998ecf8427", "g41d8cd98f00b204e9800998ecf8427e"}) {
    EXPECT_THROW(FilePacketPayload::normalizeMd5(bad), ArgumentError) << bad;
  }
  EXPECT_EQ(FilePacketPayload::encodedLength(10, 0), 50);
  try {
    // 10 + 2147483598 + 40 is 2147483648, one more than an int32_t can hold. The message reports F
    // alone, not the sum.
    FilePacketPayload::encodedLength(10, 2147483598);
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Invalid FILE payload length: 2147483598");
  }
  EXPECT_THROW(FilePacketPayload::encodedLength(10, -1), ArgumentError);
}

TEST_F(FilePayloadTest, ForSendDescribesTheFileAndNeverDeletesIt) {
  std::string path = write("a.txt", "hello");
  auto p = FilePacketPayload::forSend(path);
  EXPECT_EQ(p->getChecksum(), "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(p->getFileLength(), 5);
  EXPECT_EQ(p->getFileDesc().fileName, "a.txt");
  EXPECT_EQ(p->getFileDesc().filePath, dir_);
  std::string desc(p->getDescBytes().begin(), p->getDescBytes().end());
  EXPECT_EQ(desc, "{\"fileName\":\"a.txt\",\"filePath\":\"" + dir_ + "\"}");
  EXPECT_EQ(p->frameLength(), static_cast<int32_t>(desc.size()) + 5 + 40);
  Bytes meta = p->metadataBuffer();
  // The file bytes are left out, so L, the checksum and F add 40 bytes to the description, and F
  // is the last four bytes.
  ASSERT_EQ(meta.size(), desc.size() + 40);
  EXPECT_EQ(getInt32BE(meta.data()), static_cast<int32_t>(desc.size()));
  EXPECT_EQ(getInt32BE(meta.data() + meta.size() - 4), 5);
  p->close();
  // The second close must do nothing, and neither may touch the source file.
  p->close();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_THROW(p->getFile(), StateError);
}

TEST_F(FilePayloadTest, ForSendRefusals) {
  EXPECT_THROW(FilePacketPayload::forSend(dir_ + "/missing"), ArgumentError);
  EXPECT_THROW(FilePacketPayload::forSend(dir_), ArgumentError);
}

TEST_F(FilePayloadTest, ChangesAfterPreparationAreNoticed) {
  std::string path = write("b.txt", "12345");
  auto p = FilePacketPayload::forSend(path);
  // Both texts are five bytes, so the length check cannot notice the change and only the checksum
  // does.
  write("b.txt", "54321");  // same length, new content
  EXPECT_NO_THROW(p->validateSourceLength());
  try {
    p->validateSourceChecksum();
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "FILE payload changed after checksum calculation: " + path);
  }
  write("b.txt", "123");
  try {
    p->validateSourceLength();
    FAIL();
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "FILE payload length changed before send: expected 5, actual 3");
  }
}

TEST_F(FilePayloadTest, ReceivedPayloadOwnsFileAndDirectory) {
  std::string owned = TempFiles::createDirectory(dir_, "owned-");
  std::string path = owned + "/x.bin";
  std::ofstream(path) << "abc";
  FileDesc desc{"x.bin", std::nullopt};
  // The file holds three bytes, so a declared length of 4 is refused. The next call uses the same
  // file with the right length and an upper-case checksum, which must come back in lower case.
  EXPECT_THROW(FilePacketPayload::received(path, owned, desc, "900150983cd24fb0d6963f7d28e17f72", 4),
               ArgumentError);
  auto p = FilePacketPayload::received(path, owned, desc, "900150983CD24FB0D6963F7D28E17F72", 3);
  EXPECT_EQ(p->getChecksum(), "900150983cd24fb0d6963f7d28e17f72");
  p->close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(owned));
}

}  // namespace
}  // namespace nivra
