/*
 * Builds a zip archive whose content is pulled in by libzip only while the archive is being
 * closed. Adding an entry registers a source, and zip_close() later drives the callbacks here
 * through open, read and close, so whatever a source refers to must last until then. The callbacks
 * can return only codes to libzip; they leave a readable reason in a string shared with the
 * writer, where the first one wins. close() prefers that reason to libzip's text, gives the
 * archive up on failure, and on success syncs the file and then its folder.
 */
#include "vaultkeep/export/zip_package_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/security.h"
#include "vaultkeep/export/zip_error.h"

namespace nivra::vaultkeep {
namespace {

// A file read when libzip writes its entry, hashed as it is read and checked at its
// end against the size and digest it was indexed with.
struct CheckedFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;
  time_t mtime = 0;
  // Shared with the writer, so the text can still be read after libzip has freed this state.
  std::shared_ptr<std::string> failure;
  int fd = -1;
  uint64_t read = 0;
  // Set only once the size and digest have matched, so a further read after the end returns 0
  // without finishing the digest again.
  bool finished = false;
  std::unique_ptr<Digest> digest;
  zip_error_t error;

  // The codes are for libzip and are replaced each time, while the text is kept from the first
  // failure.
  void fail(int zipCode, int sysCode, const std::string& text) {
    zip_error_set(&error, zipCode, sysCode);
    if (failure->empty()) *failure = text;
  }
  void closeFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::string changed() const { return "Media file changed while the package was written: " + path; }
};

// The callback for one checked file. It returns -1 on failure, after which libzip can fetch the
// codes with ZIP_SOURCE_ERROR.
zip_int64_t checkedFileSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* f = static_cast<CheckedFile*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_OPEN:
      // Opening starts over: an earlier descriptor is closed, and the count and digest begin anew,
      // so each pass is checked from the first byte.
      f->closeFd();
      f->fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (f->fd < 0) {
        // errno is saved first, because building the message could change it.
        int e = errno;
        f->fail(ZIP_ER_OPEN, e, "Unable to read media file " + f->path + ": " + std::strerror(e));
        return -1;
      }
      f->read = 0;
      f->finished = false;
      // An exception must not travel through libzip's C code, so it becomes a failure code here.
      try {
        f->digest = std::make_unique<Digest>(Digest::Kind::SHA256);
      } catch (const std::exception& e) {
        f->fail(ZIP_ER_INTERNAL, 0, e.what());
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      if (f->finished) return 0;
      if (f->fd < 0) {
        f->fail(ZIP_ER_INTERNAL, 0, "Unable to read media file " + f->path);
        return -1;
      }
      ssize_t n;
      do {
        n = ::read(f->fd, data, len);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        int e = errno;
        f->fail(ZIP_ER_READ, e, "Unable to read media file " + f->path + ": " + std::strerror(e));
        return -1;
      }
      f->read += static_cast<uint64_t>(n);
      // Stops a file that has grown as soon as it passes the indexed size, without reading the
      // rest.
      if (f->read > f->size) {
        f->fail(ZIP_ER_INCONS, 0, f->changed());
        return -1;
      }
      if (n > 0) {
        f->digest->update(data, static_cast<size_t>(n));
        return n;
      }
      // Reached at the end of the file. A shorter file fails on its size, and one of equal length
      // with other bytes on its digest.
      if (f->read != f->size || f->digest->hexDigest() != f->sha256) {
        f->fail(ZIP_ER_INCONS, 0, f->changed());
        return -1;
      }
      f->finished = true;
      return 0;
    }
    case ZIP_SOURCE_CLOSE:
      f->closeFd();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &f->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      // Reports the indexed size, not the one on disk; reading then holds the file to it.
      st->size = f->size;
      st->mtime = f->mtime;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f->error, data, len);
    case ZIP_SOURCE_FREE:
      f->closeFd();
      zip_error_fini(&f->error);
      delete f;
      return 0;
    default:
      zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// Bytes given after their entry was added.
struct ZipPackageWriter::Later {
  std::string name;
  std::string bytes;
  bool filled = false;
  size_t at = 0;
  time_t mtime = 0;
  std::shared_ptr<std::string> failure;
  zip_error_t error;
};

namespace {

// `state` is a heap-allocated shared_ptr, so libzip and the writer both keep the entry alive.
zip_int64_t laterSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* holder = static_cast<std::shared_ptr<ZipPackageWriter::Later>*>(state);
  ZipPackageWriter::Later& l = **holder;
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_OPEN:
      if (!l.filled) {
        zip_error_set(&l.error, ZIP_ER_INTERNAL, 0);
        if (l.failure->empty()) *l.failure = "The package entry " + l.name + " was never written";
        return -1;
      }
      l.at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // At the end `n` becomes 0, which tells libzip that the entry is complete. With 3 bytes and
      // a larger buffer, the calls return 3 and then 0.
      size_t n = std::min<size_t>(len, l.bytes.size() - l.at);
      std::memcpy(data, l.bytes.data() + l.at, n);
      l.at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &l.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->mtime = l.mtime;
      st->valid = ZIP_STAT_MTIME;
      // The size is given only once it is known, since libzip may ask before fill() has been
      // called.
      if (l.filled) {
        st->size = l.bytes.size();
        st->valid |= ZIP_STAT_SIZE;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&l.error, data, len);
    case ZIP_SOURCE_FREE:
      // Drops libzip's share only. The entry and its error stay until the writer's destructor.
      delete holder;
      return 0;
    default:
      zip_error_set(&l.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

void syncPath(const std::string& path, int flags) {
  ScopedFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.get() < 0) throw IoError("Unable to sync " + path + ": " + std::strerror(errno));
  // EINVAL is tolerated because fsync reports it for a file that does not support syncing.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {
    throw IoError("Unable to sync " + path + ": " + std::strerror(errno));
  }
}

}  // namespace

ZipPackageWriter::ZipPackageWriter(std::string path, Clock& clock)
    : path_(std::move(path)), clock_(clock), failure_(std::make_shared<std::string>()) {
  int code = 0;
  archive_ = zip_open(path_.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (archive_ == nullptr) throw IoError("Unable to create " + path_ + ": " + zipErrorText(code));
}

ZipPackageWriter::~ZipPackageWriter() {
  // The archive goes first, since its sources still refer to the errors released below.
  discard();
  for (auto& l : later_) zip_error_fini(&l->error);
}

void ZipPackageWriter::discard() {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
}

void ZipPackageWriter::noteFailure(const std::string& text) {
  if (failure_->empty()) *failure_ = text;
}

void ZipPackageWriter::add(const std::string& name, zip_source_t* source) {
  if (archive_ == nullptr) throw StateError("The package " + path_ + " is closed");
  if (source == nullptr) {
    throw IoError("Unable to add " + name + " to " + path_ + ": " + zip_strerror(archive_));
  }
  zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip takes over a source only when adding succeeds, so a refused one is freed here, which
    // also releases the callback's state.
    zip_source_free(source);
    throw IoError("Unable to add " + name + " to " + path_ + ": " + zip_strerror(archive_));
  }
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_mtime(archive_, i, static_cast<time_t>(clock_.currentTimeMillis() / 1000), 0) != 0) {
    throw IoError("Unable to add " + name + " to " + path_ + ": " + zip_strerror(archive_));
  }
}

void ZipPackageWriter::addBytes(const std::string& name, std::string bytes) {
  // libzip reads these bytes in place at close. A deque does not move its elements when it grows
  // at the end, so the pointer stays valid.
  buffers_.push_back(std::move(bytes));
  const std::string& held = buffers_.back();
  add(name, zip_source_buffer(archive_, held.data(), held.size(), 0));
}

size_t ZipPackageWriter::addLater(const std::string& name) {
  auto later = std::make_shared<Later>();
  later->name = name;
  later->mtime = static_cast<time_t>(clock_.currentTimeMillis() / 1000);
  later->failure = failure_;
  zip_error_init(&later->error);
  later_.push_back(later);
  auto* holder = new std::shared_ptr<Later>(later);
  zip_source_t* source = zip_source_function(archive_, laterSource, holder);
  if (source == nullptr) delete holder;
  add(name, source);
  return later_.size() - 1;
}

void ZipPackageWriter::fill(size_t slot, std::string bytes) {
  // at() throws std::out_of_range for a slot that addLater() did not return.
  Later& l = *later_.at(slot);
  l.bytes = std::move(bytes);
  l.filled = true;
}

void ZipPackageWriter::addFile(const std::string& name, const std::string& file) {
  add(name, zip_source_file(archive_, file.c_str(), 0, -1));
}

void ZipPackageWriter::addCheckedFile(const std::string& name, const std::string& file,
                                      uint64_t size, const std::string& sha256) {
  auto* state = new CheckedFile();
  state->path = file;
  state->size = size;
  state->sha256 = sha256;
  state->mtime = static_cast<time_t>(clock_.currentTimeMillis() / 1000);
  state->failure = failure_;
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(archive_, checkedFileSource, state);
  // No source exists to free the state, so it is released here; add() then raises the error.
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
  }
  add(name, source);
}

void ZipPackageWriter::close() {
  if (archive_ == nullptr) throw StateError("The package " + path_ + " is closed");
  if (zip_close(archive_) != 0) {
    // The text is copied before discard(), which frees the archive that holds it.
    std::string reason = failure_->empty() ? "Unable to write " + path_ + ": " + zip_strerror(archive_)
                                           : *failure_;
    discard();
    buffers_.clear();
    throw IoError(reason);
  }
  // A successful zip_close() has freed the archive. The pointer is cleared before the syncs, which
  // can throw, so that the destructor does not discard it again.
  archive_ = nullptr;
  buffers_.clear();
  syncPath(path_, O_RDONLY);
  // The rename is recorded in the folder, so the folder needs its own sync.
  syncPath(std::filesystem::path(path_).parent_path().string(), O_RDONLY | O_DIRECTORY);
}

}  // namespace nivra::vaultkeep
