// Backup files read back block by block: an encrypted file written the way the
// backup run writes it (DumpSink with the cipher) decrypts to the dump's bytes at any
// block size; a damaged one or another password fails before any byte is read; a plain one reads as stored.
#include "vaultkeep/backup/backup_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "session/base/errors.h"
#include "session/base/test_util.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/dump_sink.h"

namespace nivra::vaultkeep {
namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 167 + 3) & 0xff);
  return s;
}

std::string readAll(BackupReader& reader, size_t block) {
  std::string all, part;
  for (;;) {
    reader.read(block, part);
    all += part;
    if (part.size() < block) return all;
  }
}

// Stores `plain` as the backup run does, handed over in blocks of 100003 bytes.
void store(const std::string& path, const std::string& plain, const AESCrypto* cipher) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    DumpSink sink(fd, cipher);
    for (size_t at = 0; at < plain.size(); at += 100003) {
      std::string block = plain.substr(at, 100003);
      sink.push(block);
    }
    sink.finish();
  }
  ::close(fd);
}

TEST(BackupReaderTest, EncryptedBackupsDecryptAsTheyAreRead) {
  testutil::ScopedTempDir dir;
  AESCrypto cipher(std::string("p@ss w0rd"));
  for (size_t n : {size_t{0}, size_t{15}, size_t{16}, size_t{(1 << 20) + 7}}) {
    std::string plain = pattern(n);
    std::string path = dir.path() + "/b.sql.encrypted";
    store(path, plain, &cipher);
    for (size_t block : {size_t{1000}, BackupReader::kBlock}) {
      auto reader = BackupReader::decrypting(path, cipher);
      EXPECT_EQ(readAll(*reader, block), plain) << n << " in blocks of " << block;
    }
    auto stored = BackupReader::plain(path);
    EXPECT_EQ(AESCrypto(std::string("p@ss w0rd")).decrypt(readAll(*stored, 4096)), plain) << n;
  }
}

TEST(BackupReaderTest, DamagedOrMissingFilesFail) {
  testutil::ScopedTempDir dir;
  AESCrypto cipher(std::string("pw"));
  std::string path = dir.path() + "/b.sql.encrypted";
  std::string encrypted = cipher.encrypt(pattern(5000));
  {
    std::ofstream(path, std::ios::binary) << encrypted.substr(0, encrypted.size() - 1);
  }
  EXPECT_THROW(BackupReader::decrypting(path, cipher), CipherError) << "a cut file";
  {
    std::ofstream(path, std::ios::binary) << "";
  }
  EXPECT_THROW(BackupReader::decrypting(path, cipher), CipherError) << "an empty file";
  {
    std::ofstream(path, std::ios::binary) << encrypted;
  }
  // Another password breaks the last block's padding: refused before any byte is read.
  EXPECT_THROW(BackupReader::decrypting(path, AESCrypto(std::string("wrong"))), CipherError);
  EXPECT_EQ(readAll(*BackupReader::decrypting(path, cipher), 999), pattern(5000));
  try {
    BackupReader::plain(dir.path() + "/missing.sql");
    ADD_FAILURE();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read " + dir.path() + "/missing.sql");
  }
}

}  // namespace
}  // namespace nivra::vaultkeep
