// Change detection: whether a stored backup holds exactly the dump just made. An
// encrypted entry matches when it decrypts, with the current backup password (the
// one of the dump's BackupEncryption, blank or not), to the dump's plain text; any entry matches when its bytes as stored are that text.
// Contents are compared as streams and given up at the first difference; an entry
// whose length cannot fit the dump is passed over without being read. Decryption
// failures (no password, wrong password, bad padding) are simply no match.
#pragma once

#include <string>

#include "vaultkeep/backup/backup_execution.h"

namespace nivra::vaultkeep {

class BackupMatcher {
 public:
  struct Match {
    bool matched = false;
    // The entry's bytes equal the new dump file's bytes (its SHA-256 is the dump's).
    bool sameStoredBytes = false;
  };

  explicit BackupMatcher(const BackupFileInfo& dump) : dump_(dump) {}

  Match matches(const std::string& entryPath) const;

 private:
  bool equalToPlainDump(const std::string& entryPath, bool decryptEntry) const;

  const BackupFileInfo& dump_;
};

}  // namespace nivra::vaultkeep
