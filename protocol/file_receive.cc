/*
 * Receives one FILE frame piecemeal from a channel that may run dry at any byte. Each call of
 * read() resumes from the counts kept in the members and goes through the description length, the
 * metadata, the file bytes and the final check, in that order. Until that check passes, this
 * object owns the directory, its hold, the file and the exit hook, and close() undoes them.
 * Afterwards they belong to the payload, which detachPayload() hands to the caller.
 */
#include "protocol/file_receive.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "session/base/errors.h"
#include "session/base/held_directory.h"
#include "session/base/temp_files.h"

namespace nivra {
namespace {

constexpr const char* kReceiveDirPrefix = "nivra-plugin-file-";

}  // namespace

FileReceiveState::FileReceiveState(FileReceiveHost& host, int32_t frameLength)
    : host_(host), frameLength_(frameLength) {}

FileReceiveState::~FileReceiveState() { close(); }

bool FileReceiveState::read(Channel& channel) {
  if (closed_) throw ProtocolError("FILE receiver is closed");
  // A negative length means that the four length bytes are not complete yet. Bytes already read
  // stay counted in descLengthFilled_, so the next call asks only for the rest.
  if (descLength_ < 0) {
    if (descLengthFilled_ < 4) {
      descLengthFilled_ += static_cast<size_t>(
          host_.readOnce(channel, descLengthBuf_ + descLengthFilled_, 4 - descLengthFilled_));
      if (descLengthFilled_ < 4) return false;
    }
    int32_t l = getInt32BE(descLengthBuf_);
    // Checked before the length sizes a buffer. The 40 fixed bytes must fit too: a frame of 65
    // bytes allows a description of at most 25.
    if (l < 1 || l > FilePacketPayload::kMaxDescLength ||
        static_cast<int64_t>(l) > static_cast<int64_t>(frameLength_) - 40) {
      throw ProtocolError("Invalid FILE description length: " + std::to_string(l));
    }
    descLength_ = l;
    // The description is followed by 32 checksum digits and the 4 bytes of F, hence 36.
    metadata_.resize(static_cast<size_t>(l) + 36);
  }
  if (!metadataParsed_) {
    if (metadataFilled_ < metadata_.size()) {
      metadataFilled_ += static_cast<size_t>(host_.readOnce(
          channel, metadata_.data() + metadataFilled_, metadata_.size() - metadataFilled_));
      if (metadataFilled_ < metadata_.size()) return false;
    }
    parseMetadata();
  }
  // An empty file skips this loop and completes in the same call that finishes the metadata.
  while (remaining_ > 0) {
    uint8_t* buffer = md5_->buffer();
    // Never asks for more than the file still lacks, so bytes following this frame stay in the
    // channel.
    size_t want = static_cast<size_t>(std::min<int64_t>(md5_->slotBytes(), remaining_));
    long n = channel.read(buffer, want);
    if (n == 0) return false;
    if (n < 0) throw EndOfStreamError("FILE payload ended before its declared length");
    remaining_ -= n;
    // Submitted before the write so that hashing and writing can overlap. The slot is not refilled
    // meanwhile, because only this thread reads into it, after the write has returned.
    md5_->submit(static_cast<size_t>(n));
    writeToFile(buffer, static_cast<size_t>(n));
  }
  completeFile();
  return true;
}

void FileReceiveState::parseMetadata() {
  size_t l = static_cast<size_t>(descLength_);
  try {
    std::string_view descText(reinterpret_cast<const char*>(metadata_.data()), l);
    desc_ = json::fromText<FileDesc>(descText);
    FilePacketPayload::validateFileName(desc_->fileName);
    std::string_view sum(reinterpret_cast<const char*>(metadata_.data() + l), 32);
    checksum_ = FilePacketPayload::normalizeMd5(sum);
  } catch (const std::exception& e) {
    throw ProtocolError(std::string("Invalid FILE metadata: ") + e.what(),
                        std::current_exception());
  }
  int32_t f = getInt32BE(metadata_.data() + l + 32);
  // The lengths must agree exactly: a 20-byte description and 5 file bytes need a frame of 65. The
  // sum is taken in 64 bits so that a huge F cannot wrap.
  if (f < 0 || static_cast<int64_t>(frameLength_) != static_cast<int64_t>(f) + descLength_ + 40) {
    throw ProtocolError("Invalid FILE declared length: " + std::to_string(f) +
                        ", frame payload length " + std::to_string(frameLength_));
  }
  // Reserved before anything is created, so a refused budget leaves nothing on disk.
  host_.reservePendingFile(f);
  directory_ = TempFiles::createDirectory(TempFiles::systemTempDir(), kReceiveDirPrefix);
  directoryHold_ = HeldDirectory::hold(*directory_);
  if (directoryHold_ < 0) {
    // Saved first, since the removal below may change errno.
    int e = errno;
    TempFiles::removeIfExists(*directory_);
    directory_.reset();
    throw IoError("Unable to hold the FILE directory: " + std::string(std::strerror(e)));
  }
  file_ = *directory_ + "/" + *desc_->fileName;
  // Registered before the file exists, so the file is never on disk without a hook. The paths are
  // copied because the members are reset later.
  exitCleanup_ = ExitCleanup::add("partial FILE " + *file_, [file = *file_, dir = *directory_] {
    TempFiles::removeIfExists(file);
    TempFiles::removeIfExists(dir);
  });
  fd_ = TempFiles::createExclusive(*file_);
  Bytes().swap(metadata_);  // parsed: its memory goes before the ring's comes
  // A file that fits one buffer is not worth a thread.
  const bool background = static_cast<size_t>(f) > kRingSlotBytes;
  // A file of up to 65536 bytes gets slots of its own size, so 5 bytes need slots of 5. An empty
  // file still gets a slot size of 1.
  md5_ = std::make_unique<DigestRing>(
      Digest::Kind::MD5, kRingSlots,
      background ? kRingSlotBytes : std::max<size_t>(static_cast<size_t>(f), 1), background);
  declaredLength_ = f;
  remaining_ = f;
  metadataParsed_ = true;
}

void FileReceiveState::writeToFile(const uint8_t* data, size_t size) {
  while (size > 0) {
    // write() may take only part of the data, so the loop advances by what was taken and retries
    // after a signal.
    ssize_t w = ::write(fd_, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw IoError("Unable to write received FILE payload " + *file_);
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
}

void FileReceiveState::completeFile() {
  // A further read() after completion ends here and returns true again.
  if (payload_) return;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::error_code ec;
  if (!file_ || static_cast<int64_t>(std::filesystem::file_size(*file_, ec)) != declaredLength_ ||
      ec) {
    throw ProtocolError("FILE actual length does not match declared length " +
                        std::to_string(declaredLength_));
  }
  if (md5_->finish() != checksum_) throw ProtocolError("FILE checksum mismatch");
  payload_ = FilePacketPayload::received(*file_, *directory_, desc_, checksum_, declaredLength_,
                                         directoryHold_);
  // Given up only after received() has returned: if it throws, the members are still set and
  // close() deletes everything.
  directoryHold_ = -1;  // the payload holds it now
  exitCleanup_.release();  // the payload owns the file now
  file_.reset();
  directory_.reset();
}

std::shared_ptr<FilePacketPayload> FileReceiveState::detachPayload() {
  // Moved out first, so that close() finds no payload to close. Before completion this returns
  // null and the partial file is deleted.
  std::shared_ptr<FilePacketPayload> p = std::move(payload_);
  payload_.reset();
  close();
  return p;
}

void FileReceiveState::close() {
  if (closed_) return;
  closed_ = true;
  md5_.reset();  // stops the digest thread
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (payload_) {
    payload_->close();
    payload_.reset();
  }
  if (file_) TempFiles::removeIfExists(*file_);
  if (directory_) TempFiles::removeIfExists(*directory_);
  // Let go only after the directory has been removed, so a sweep cannot take it for an abandoned
  // one in between.
  if (directoryHold_ >= 0) ::close(directoryHold_);
  directoryHold_ = -1;
  exitCleanup_.release();
  file_.reset();
  directory_.reset();
}

bool FileReceiveState::isReceiveDirectoryName(const std::string& name) {
  const std::string prefix = kReceiveDirPrefix;
  // The prefix must be followed by exactly six letters or digits, as in nivra-plugin-file-a1B2c3.
  // This keeps the sweep away from other entries of the shared temporary directory.
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

std::vector<std::string> FileReceiveState::sweepAbandoned() {
  return HeldDirectory::sweepAbandoned(TempFiles::systemTempDir(), isReceiveDirectoryName);
}

}  // namespace nivra
