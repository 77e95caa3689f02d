/*
 * Compares the stored entry with the dump as two block readers running side by side, choosing the
 * route by the entry's name and its length on disk. The decrypting route comes first; when it
 * gives no match, the entry is still tried as plain text if its length equals the dump's.
 */
#include "vaultkeep/backup/backup_matcher.h"

#include <sys/stat.h>

#include <memory>

#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/backup_files.h"
#include "vaultkeep/backup/backup_reader.h"

namespace nivra::vaultkeep {
namespace {

constexpr size_t kBlock = BackupReader::kBlock;

using Reader = BackupReader;

// A block shorter than kBlock means the end, so equal short blocks end both streams together; a
// length that is a multiple of kBlock ends on one empty read.
bool equalStreams(Reader& a, Reader& b) {
  std::string x, y;
  for (;;) {
    a.read(kBlock, x);
    b.read(kBlock, y);
    if (x != y) return false;
    if (x.size() < kBlock) return true;
  }
}

std::optional<uint64_t> fileLength(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

bool BackupMatcher::equalToPlainDump(const std::string& entryPath, bool decryptEntry) const {
  std::unique_ptr<Reader> entry =
      decryptEntry ? Reader::decrypting(entryPath, AESCrypto(dump_.encryption.password()))
                   : Reader::plain(entryPath);
  // An encrypted dump file is decrypted too, so both sides are compared as plain text.
  std::unique_ptr<Reader> plain =
      dump_.encryption.encrypts()
          ? Reader::decrypting(dump_.file, AESCrypto(dump_.encryption.password()))
          : Reader::plain(dump_.file);
  return equalStreams(*entry, *plain);
}

BackupMatcher::Match BackupMatcher::matches(const std::string& entryPath) const {
  std::optional<uint64_t> length = fileLength(entryPath);
  if (!length) return {};
  if (BackupFiles::isSqlEncryptedFile(BackupFiles::fileName(entryPath)) &&
      dump_.encryption.password() && *length == AESCrypto::encryptedLength(dump_.plainLength)) {
    try {
      // One key always gives one ciphertext, so equal ciphertexts mean equal dumps.
      if (dump_.encryption.encrypts()) {
        if (equalStreams(*Reader::plain(entryPath), *Reader::plain(dump_.file))) return {true, true};
      } else if (equalToPlainDump(entryPath, true)) {
        return {true, false};
      }
    } catch (const std::exception&) {
      // Not decryptable with this password, or unreadable: no match this way.
    }
  }
  if (*length == dump_.plainLength) {
    try {
      // While encryption is on the dump file holds ciphertext, so a plain entry can match its
      // content but not its stored bytes.
      if (equalToPlainDump(entryPath, false)) return {true, !dump_.encryption.encrypts()};
    } catch (const std::exception&) {
    }
  }
  return {};
}

}  // namespace nivra::vaultkeep
