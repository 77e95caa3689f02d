// Writes one zip archive with libzip: entries deflated at the default level, names
// in UTF-8 with "/" separators, each entry's modification time the time it was
// added. Nothing reaches the disk until close(): libzip then writes the archive
// under a temporary name beside `path`, reading every entry's source in the order
// the entries were added, and renames it into place; close() then syncs the file
// and its folder, so an archive that close() returned is on disk.
//
// Sources: bytes held by the writer; bytes given later, before close() (an entry whose
// place is fixed before its content is known); a file read at close time; a file
// read at close time that must still have the size and SHA-256 it was indexed with
// (a media file that changed meanwhile fails the archive instead of contradicting
// its checksum).
// A failure of close() raises IoError with the first reason met ("Media file changed
// while the package was written: <path>", "Unable to write <path>: ..."); the
// archive is then discarded. Not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "session/base/clock.h"

struct zip;
struct zip_source;

namespace nivra::vaultkeep {

class ZipPackageWriter {
 public:
  // IoError when the archive cannot be started; `path` must not exist.
  ZipPackageWriter(std::string path, Clock& clock);
  ~ZipPackageWriter();
  ZipPackageWriter(const ZipPackageWriter&) = delete;
  ZipPackageWriter& operator=(const ZipPackageWriter&) = delete;

  void addBytes(const std::string& name, std::string bytes);
  // An entry in this place whose bytes fill() gives before close(); returns its slot.
  size_t addLater(const std::string& name);
  void fill(size_t slot, std::string bytes);
  void addFile(const std::string& name, const std::string& file);
  void addCheckedFile(const std::string& name, const std::string& file, uint64_t size,
                      const std::string& sha256);
  void close();
  // Gives the archive up: nothing is written (what close() left behind stays).
  void discard();

  const std::string& path() const { return path_; }

  // For the sources: the first failure's text.
  void noteFailure(const std::string& text);
  // The state of an entry added by addLater().
  struct Later;

 private:
  void add(const std::string& name, ::zip_source* source);

  std::string path_;
  Clock& clock_;
  ::zip* archive_ = nullptr;
  std::deque<std::string> buffers_;
  std::deque<std::shared_ptr<Later>> later_;
  std::shared_ptr<std::string> failure_;
};

}  // namespace nivra::vaultkeep
