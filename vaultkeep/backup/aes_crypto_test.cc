// The backup cipher: round trips, fixed layout, the key derivation that existing
// files depend on (checked against the openssl command line), streams.
#include "vaultkeep/backup/aes_crypto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "session/base/hex.h"
#include "session/base/security.h"
#include "session/base/test_util.h"

namespace nivra::vaultkeep {
namespace {

// Repeatable binary data: 7, 138, 13 and so on. As 131 is odd, all 256 byte values, zero included,
// occur before the sequence repeats.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

TEST(AESCryptoTest, RoundTripsAndPadsToWholeBlocks) {
  AESCrypto cipher(std::string("s3cret"));
  // Sizes on both sides of a block edge: 15 bytes give 16, while 16 and 17 give 32, since a full
  // last block is followed by a whole block of padding.
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{3 << 20}}) {
    std::string plain = pattern(n);
    std::string encrypted = cipher.encrypt(plain);
    EXPECT_EQ(encrypted.size(), AESCrypto::encryptedLength(n)) << n;
    EXPECT_EQ(encrypted.size(), 16 * (n / 16 + 1)) << n;
    EXPECT_EQ(cipher.decrypt(encrypted), plain) << n;
  }
  EXPECT_EQ(cipher.encrypt("").size(), 16u);
  EXPECT_EQ(cipher.encrypt(pattern(16)).size(), 32u);
}

TEST(AESCryptoTest, SamePasswordGivesSameBytesAndBlanksCount) {
  std::string plain = pattern(1000);
  EXPECT_EQ(AESCrypto(std::string("pw")).encrypt(plain), AESCrypto(std::string("pw")).encrypt(plain));
  EXPECT_NE(AESCrypto(std::string(" pw ")).encrypt(plain), AESCrypto(std::string("pw")).encrypt(plain));
}

TEST(AESCryptoTest, WrongPasswordOrDamagedDataNeverGivesThePlainText) {
  std::string plain = pattern(4096);
  std::string encrypted = AESCrypto(std::string("right")).encrypt(plain);
  AESCrypto wrong(std::string("wrong"));
  // Both outcomes are right. A wrong key mostly fails the padding check, but about one garbled
  // last block in 256 happens to end in valid padding and then decrypts to garbage without an
  // error.
  try {
    EXPECT_NE(wrong.decrypt(encrypted), plain);
  } catch (const CipherError&) {
  }
  // 4096 bytes encrypt to 4112; the first 4095 of them are no multiple of 16, so the length check
  // throws.
  EXPECT_THROW(AESCrypto(std::string("right")).decrypt(encrypted.substr(0, 4095)), CipherError);
  // Zero bytes pass the length check; it is finish() that throws here.
  EXPECT_THROW(AESCrypto(std::string("right")).decrypt(""), CipherError);
  EXPECT_THROW(AESCrypto(std::nullopt), ArgumentError);
}

TEST(AESCryptoTest, StreamsGiveTheWholeBufferResult) {
  AESCrypto cipher(std::string("stream"));
  std::string plain = pattern(100000);
  std::string out;
  AESCrypto::Stream enc = cipher.encryptor();
  // 777 is 48 blocks and 9 bytes, so pieces end inside a block and the stream must carry the rest
  // over to the next call. The last piece has 544 bytes.
  for (size_t at = 0; at < plain.size(); at += 777) {
    enc.update(plain.data() + at, std::min<size_t>(777, plain.size() - at), out);
  }
  enc.finish(out);
  EXPECT_EQ(out, cipher.encrypt(plain));
  std::string back;
  AESCrypto::Stream dec = cipher.decryptor();
  dec.update(out.data(), out.size(), back);
  dec.finish(back);
  EXPECT_EQ(back, plain);
}

// The derivation is fixed: key = the 32 ASCII hex digits of MD5(password), IV =
// their first 16. The openssl tool, given that key and IV, reads our files and
// writes files we read.
TEST(AESCryptoTest, InteroperatesWithOpensslCommandLine) {
  testutil::ScopedTempDir dir;
  std::string password = "pa ss\"#word";
  std::string hex = SecurityUtils::md5(std::string_view(password));
  // The tool takes key and IV in hex, so the digest's ASCII digits are hex-encoded once more: 32
  // characters become 64 digits for the key, 16 become 32 for the IV. The quote and blank in the
  // password never reach the shell.
  std::string key = toHexLower(hex);
  std::string iv = toHexLower(hex.substr(0, 16));
  std::string plain = "CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);\n" + pattern(5000);
  AESCrypto cipher(password);
  {
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // before the tool reads them.
    std::ofstream(dir.path() + "/ours.enc", std::ios::binary) << cipher.encrypt(plain);
    std::ofstream(dir.path() + "/plain", std::ios::binary) << plain;
  }
  // With -K in place of a password the tool writes no salt header, and its default padding is the
  // one used here, so the files can match byte for byte.
  std::string base = "openssl enc -aes-256-cbc -K " + key + " -iv " + iv;
  ASSERT_EQ(std::system((base + " -d -in " + dir.path() + "/ours.enc -out " + dir.path() +
                         "/theirs.dec").c_str()),
            0);
  ASSERT_EQ(std::system((base + " -e -in " + dir.path() + "/plain -out " + dir.path() +
                         "/theirs.enc").c_str()),
            0);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read(dir.path() + "/theirs.dec"), plain);
  EXPECT_EQ(cipher.decrypt(read(dir.path() + "/theirs.enc")), plain);
}

}  // namespace
}  // namespace nivra::vaultkeep
