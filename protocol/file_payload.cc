/*
 * Describes a file sent or received as a packet body by its name, path, MD5 checksum and length.
 * forSend() checks and hashes an existing file, and the validateSource methods compare that file
 * with the recorded values again. received() takes over a file already written, with its directory
 * and a descriptor. After close(), which acts once and deletes only received files, the accessors
 * throw StateError.
 */
#include "protocol/file_payload.h"

#include "session/base/fd_util.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/socket_limits.h"
#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/security.h"
#include "session/base/text.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.protocol.FilePacketPayload");
  return l;
}

// Size of a readable regular file, or nothing.
std::optional<int64_t> readableRegularFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (::access(path.c_str(), R_OK) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

// Whether a code point is a control character the file name may not hold.
bool isForbiddenCodePoint(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Decodes the code point at `i` of valid UTF-8 and moves past it.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  auto b = static_cast<uint8_t>(s[i]);
  // The lead byte tells how many bytes follow, and the mask strips its marker bits: C3 A9 has one
  // extra, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 makes 0xE9. Bounds are not checked, so the text
  // must already be valid UTF-8.
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  uint32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  i += extra + 1;
  return cp;
}

}  // namespace

void FilePacketPayload::validateFileName(const std::optional<std::string>& name) {
  if (!name || text::isBlank(*name)) throw ArgumentError("FILE name is empty");
  const std::string& n = *name;
  // The length counts bytes, not characters, so a name may have 255 bytes at most.
  bool bad = n.size() >= 256 || n.find('/') != std::string::npos ||
             n.find('\\') != std::string::npos || n == "." || n == ".." ||
             !text::isValidUtf8(n);
  // Runs only while `bad` is false, so nextCodePoint() is given nothing but valid UTF-8.
  for (size_t i = 0; !bad && i < n.size();) bad = isForbiddenCodePoint(nextCodePoint(n, i));
  if (bad) throw ArgumentError("Invalid FILE name: " + n);
}

std::string FilePacketPayload::normalizeMd5(std::string_view t) {
  bool ok = t.size() == 32;
  // The cast is needed because isxdigit() is undefined for a negative char other than EOF.
  for (size_t i = 0; ok && i < t.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(t[i]));
  if (!ok) throw ArgumentError("Invalid FILE checksum");
  return text::toLowerAscii(t);
}

Bytes FilePacketPayload::encodeAndValidateFileDesc(const std::optional<FileDesc>& desc) {
  // An absent description is passed on as an absent name and throws here, so *desc below has a
  // value.
  validateFileName(desc ? desc->fileName : std::nullopt);
  std::string text = json::writeHtmlSafe(json::toJson(*desc));
  if (text.empty() || text.size() > static_cast<size_t>(kMaxDescLength)) {
    throw ArgumentError("Invalid FILE description length: " + std::to_string(text.size()));
  }
  return Bytes(text.begin(), text.end());
}

void FilePacketPayload::validateReadableFile(const std::string& file) {
  if (!readableRegularFileSize(file)) {
    throw ArgumentError("FILE payload is not a readable regular file: " + file);
  }
}

int32_t FilePacketPayload::encodedLength(int64_t descLength, int64_t fileLength) {
  // 2147483608 is 2^31 less the 40 fixed bytes that metadataBuffer() writes, so the largest sum
  // let through, 2147483607, plus 40 is exactly the int32_t maximum.
  if (fileLength < 0 || descLength + fileLength >= 2147483608LL) {
    throw ArgumentError("Invalid FILE payload length: " + std::to_string(fileLength));
  }
  return static_cast<int32_t>(descLength + fileLength + kFrameOverhead);
}

void FilePacketPayload::validateConfiguredLength(int64_t frameLength) {
  try {
    SocketPacketLimits::validateDataLength(
        frameLength, SocketPacketLimits::configuredMaxFileDataLengthBytes(), ContentType::FILE);
  } catch (const ProtocolError& e) {
    throw ArgumentError(e.what(), std::current_exception());
  }
}

std::shared_ptr<FilePacketPayload> FilePacketPayload::forSend(const std::string& file) {
  validateReadableFile(file);
  int64_t length = readableRegularFileSize(file).value_or(0);
  if (length >= 2147483648LL) {
    throw ArgumentError("FILE payload exceeds the protocol file length limit: " +
                        std::to_string(length));
  }
  std::shared_ptr<FilePacketPayload> p(new FilePacketPayload());
  std::filesystem::path fp(file);
  p->desc_.fileName = fp.filename().string();
  // For /tmp/a.txt the name is a.txt and the path /tmp; a bare a.txt leaves the path unset.
  if (fp.has_parent_path()) p->desc_.filePath = fp.parent_path().string();
  p->descBytes_ = encodeAndValidateFileDesc(p->desc_);
  // Checked before hashing, so a file over the limit is refused without being read.
  validateConfiguredLength(encodedLength(static_cast<int64_t>(p->descBytes_.size()), length));
  std::optional<std::string> checksum;
  try {
    checksum = SecurityUtils::md5ByFile(file);
  } catch (const std::exception&) {
    throw IoError("Unable to read FILE payload " + file, std::current_exception());
  }
  if (!checksum || checksum->size() != 32) {
    throw StateError("Unable to calculate FILE payload checksum for " + file);
  }
  // A file that has vanished counts as -1, which no length equals. Only the size is compared here;
  // validateSourceChecksum() compares the content.
  if (readableRegularFileSize(file).value_or(-1) != length) {
    throw StateError("FILE payload changed while calculating checksum: " + file);
  }
  p->file_ = file;
  p->checksum_ = *checksum;
  p->fileLength_ = static_cast<int32_t>(length);
  return p;
}

std::shared_ptr<FilePacketPayload> FilePacketPayload::received(
    const std::string& file, const std::string& ownedDirectory,
    const std::optional<FileDesc>& desc, const std::string& checksum, int64_t declaredLength,
    int directoryHold) {
  ScopedFd hold(directoryHold);  // closed here should the payload not come to be
  Bytes descBytes = encodeAndValidateFileDesc(desc);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != declaredLength) {
    throw ArgumentError("Received FILE length does not match its declared length");
  }
  std::shared_ptr<FilePacketPayload> p(new FilePacketPayload());
  p->file_ = file;
  p->desc_ = *desc;
  // Should this throw, deleteOnClose_ is still false, so the payload's destructor leaves the file
  // where it is.
  p->checksum_ = normalizeMd5(checksum);
  p->fileLength_ = static_cast<int32_t>(declaredLength);
  p->descBytes_ = std::move(descBytes);
  p->deleteOnClose_ = true;
  p->ownedDirectory_ = ownedDirectory;
  p->directoryHold_ = hold.release();
  // The job captures copies of the paths rather than the payload, so it does not keep the payload
  // alive. The file goes first because remove() deletes a directory only when it is empty.
  p->exitCleanup_ = ExitCleanup::add("received FILE " + file, [file, ownedDirectory] {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::filesystem::remove(ownedDirectory, ec);
  });
  return p;
}

FilePacketPayload::~FilePacketPayload() { close(); }

void FilePacketPayload::checkOpen() const {
  if (released_.load()) throw StateError("FILE payload has been released");
}

// The layout is description length, description, 32 checksum characters and file length, with 4
// bytes for each number. A description of 50 bytes gives 90 in all, with the checksum at 54 and
// the file length at 86.
Bytes FilePacketPayload::metadataBuffer() const {
  checkOpen();
  Bytes out(descBytes_.size() + 40);
  putInt32BE(out.data(), static_cast<int32_t>(descBytes_.size()));
  std::copy(descBytes_.begin(), descBytes_.end(), out.begin() + 4);
  std::copy(checksum_.begin(), checksum_.end(), out.begin() + 4 + descBytes_.size());
  putInt32BE(out.data() + 36 + descBytes_.size(), fileLength_);
  return out;
}

void FilePacketPayload::validateSourceLength() const {
  checkOpen();
  auto size = readableRegularFileSize(file_);
  if (!size) throw IoError("FILE payload is no longer readable: " + file_);
  if (*size != fileLength_) {
    throw IoError("FILE payload length changed before send: expected " +
                  std::to_string(fileLength_) + ", actual " + std::to_string(*size));
  }
}

void FilePacketPayload::validateSourceChecksum() const {
  checkOpen();
  std::optional<std::string> now;
  try {
    now = SecurityUtils::md5ByFile(file_);
  } catch (const std::exception&) {
    // A file that cannot be read is reported like one that has changed.
    now.reset();
  }
  if (!now || *now != checksum_) {
    throw IoError("FILE payload changed after checksum calculation: " + file_);
  }
}

// The references returned here point into the payload and must not outlive it; checkOpen() covers
// only the moment of the call.
const std::string& FilePacketPayload::getFile() const { checkOpen(); return file_; }
const FileDesc& FilePacketPayload::getFileDesc() const { checkOpen(); return desc_; }
const std::string& FilePacketPayload::getChecksum() const { checkOpen(); return checksum_; }
int32_t FilePacketPayload::getFileLength() const { checkOpen(); return fileLength_; }
const Bytes& FilePacketPayload::getDescBytes() const { checkOpen(); return descBytes_; }
int32_t FilePacketPayload::frameLength() const {
  checkOpen();
  return static_cast<int32_t>(descBytes_.size()) + fileLength_ + kFrameOverhead;
}

void FilePacketPayload::close() {
  bool expected = false;
  if (!released_.compare_exchange_strong(expected, true)) return;
  // A payload from forSend() ends here, so the sender's own file is not deleted.
  if (!deleteOnClose_) return;
  exitCleanup_.release();
  std::error_code ec;
  // remove() also returns false for a missing file, so existence is looked at first to keep a file
  // already gone out of the log.
  if (std::filesystem::exists(file_, ec) && !std::filesystem::remove(file_, ec)) {
    logger().warning("Unable to delete received FILE payload " + file_,
                     IoError(ec.message()));
  }
  if (ownedDirectory_ && std::filesystem::exists(*ownedDirectory_, ec) &&
      !std::filesystem::remove(*ownedDirectory_, ec)) {
    logger().warning("Unable to delete received FILE payload directory " + *ownedDirectory_,
                     IoError(ec.message()));
  }
  if (directoryHold_ >= 0) ::close(directoryHold_);
  directoryHold_ = -1;
}

}  // namespace nivra
