// Change detection against stored backups of every kind.
#include "vaultkeep/backup/backup_matcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "session/base/security.h"
#include "session/base/test_util.h"
#include "vaultkeep/backup/aes_crypto.h"

namespace nivra::vaultkeep {
namespace {

std::string pw(const char* p) { return std::string(p); }

class BackupMatcherTest : public ::testing::Test {
 protected:
  // Overwrites a file of the same name. The temporary stream is destroyed at the end of its
  // statement, so the bytes are written out before the path is returned.
  std::string put(const std::string& name, const std::string& bytes) {
    std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The new dump of kPlain, as the dump step leaves it.
  BackupFileInfo dump(const std::optional<std::string>& password) {
    // Of these fields the matcher reads only file, plainLength and encryption.
    BackupFileInfo info;
    info.md5 = SecurityUtils::md5(plain_);
    info.plainLength = plain_.size();
    info.encryption = BackupEncryption(password);
    // encrypts() decides the form, not the mere presence of a password: a blank one leaves the
    // dump plain, yet stays available for decrypting older entries.
    if (info.encryption.encrypts()) {
      std::string enc = AESCrypto(password).encrypt(plain_);
      info.file = put("temp1.sql.encrypted", enc);
      info.storedSha256 = SecurityUtils::sha256(enc);
    } else {
      info.file = put("temp1.sql", plain_);
      info.storedSha256 = SecurityUtils::sha256(plain_);
    }
    return info;
  }

  testutil::ScopedTempDir dir_;
  // Shorter than one kBlock (262144 bytes), so a single read from each side settles a comparison.
  std::string plain_ = std::string(70000, 'a') + "\nINSERT INTO t VALUES ('\xff\x00');\n";
};

TEST_F(BackupMatcherTest, MatchesExactlyTheSameDump) {
  std::string other = plain_;
  // Keeping the length equal gets this entry past the length test, so only comparing contents can
  // reject it.
  other[other.size() - 5] = 'b';  // same length, one byte apart, near the end
  struct Case {
    const char* name;
    std::string entryName;
    std::string entryBytes;
    std::optional<std::string> password;  // the current setting
    bool matched;
    bool sameBytes;
  };
  // With the password "  " the dump is stored plain, so the encrypted entry matches through
  // decryption and sameBytes is false. Plain bytes under an encrypted name, with no password set,
  // skip the decrypting route and match on the plain one, giving true for both.
  const Case cases[] = {
      {"plain twin", "a.sql", plain_, std::nullopt, true, true},
      {"plain, one byte apart", "a.sql", other, std::nullopt, false, false},
      {"plain, longer", "a.sql", plain_ + "\n", std::nullopt, false, false},
      {"encrypted twin", "a.sql.encrypted", AESCrypto(pw("k")).encrypt(plain_), pw("k"), true, true},
      {"encrypted, one byte apart", "a.sql.encrypted", AESCrypto(pw("k")).encrypt(other), pw("k"),
       false, false},
      {"encrypted with an old password", "a.sql.encrypted", AESCrypto(pw("old")).encrypt(plain_),
       pw("new"), false, false},
      {"plain twin while encryption is on", "a.sql", plain_, pw("k"), true, false},
      {"encrypted with a blank password, stored plain now", "a.sql.encrypted",
       AESCrypto(pw("  ")).encrypt(plain_), pw("  "), true, false},
      {"encrypted but no password now", "a.sql.encrypted", AESCrypto(pw("k")).encrypt(plain_),
       std::nullopt, false, false},
      {"plain bytes under an encrypted name", "a.sql.encrypted", plain_, std::nullopt, true, true},
      {"damaged encrypted file", "a.sql.encrypted",
       AESCrypto(pw("k")).encrypt(plain_).substr(0, 16) + std::string(70032, 'z'), pw("k"), false,
       false},
  };
  for (const Case& c : cases) {
    // The dump is rebuilt for each case under a temp1 name, which the entry names never overwrite.
    // The matcher keeps a reference to info, so info has to outlive it.
    BackupFileInfo info = dump(c.password);
    std::string entry = put(c.entryName, c.entryBytes);
    BackupMatcher::Match m = BackupMatcher(info).matches(entry);
    EXPECT_EQ(m.matched, c.matched) << c.name;
    EXPECT_EQ(m.sameStoredBytes, c.sameBytes) << c.name;
  }
  // A file that cannot be examined gives an empty match rather than an exception.
  BackupFileInfo info = dump(std::nullopt);
  EXPECT_FALSE(BackupMatcher(info).matches(dir_.path() + "/absent.sql").matched);
}

}  // namespace
}  // namespace nivra::vaultkeep
