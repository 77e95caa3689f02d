#include "vaultkeep/export/staged_entry.h"

#include "session/base/errors.h"
#include "session/base/temp_files.h"

namespace nivra::vaultkeep {
namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

StagedEntry::StagedEntry(std::string path)
    : path_(std::move(path)), fd_(TempFiles::createExclusive(path_)) {
  buffer_.reserve(kBufferBytes);
}

void StagedEntry::append(std::string_view bytes) {
  if (fd_.get() < 0) throw StateError("The entry file " + path_ + " is finished");
  digest_.update(bytes);
  size_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferBytes) flush();
  if (bytes.size() >= kBufferBytes) {
    writeFully(fd_.get(), bytes, path_);
  } else {
    buffer_.append(bytes);
  }
}

void StagedEntry::flush() {
  if (buffer_.empty()) return;
  writeFully(fd_.get(), buffer_, path_);
  buffer_.clear();
}

void StagedEntry::finish() {
  if (fd_.get() < 0) return;
  flush();
  fd_.close();
  sha256_ = digest_.hexDigest();
}

}  // namespace nivra::vaultkeep
