// The one decision whether a backup is encrypted.
#include "vaultkeep/backup/backup_encryption.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

TEST(BackupEncryptionTest, EncryptsWhenTheStoredPasswordIsNotBlank) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool encrypts;
  };
  // Trimming takes off blanks and control characters, so \x01 and \x1f count as blank. U+3000 is
  // not trimmed, so a password of that one character encrypts.
  const Case cases[] = {
      {"none stored", std::nullopt, false},
      {"empty", std::string(), false},
      {"blanks", std::string("   "), false},
      {"control characters only", std::string("\t\r\n\x01 \x1f"), false},
      {"a password", std::string("k"), true},
      {"blanks around it", std::string(" key "), true},
      {"ideographic space (U+3000)", std::string("\xe3\x80\x80"), true},
  };
  for (const Case& c : cases) {
    BackupEncryption e(c.stored);
    EXPECT_EQ(e.encrypts(), c.encrypts) << c.name;
    // Compares optionals, so an absent password and an empty one are told apart.
    EXPECT_EQ(e.password(), c.stored) << c.name << ": kept untrimmed";
  }
  // The default constructor must agree with the "none stored" case above.
  EXPECT_FALSE(BackupEncryption().encrypts());
  EXPECT_FALSE(BackupEncryption().password());
}

}  // namespace
}  // namespace nivra::vaultkeep
