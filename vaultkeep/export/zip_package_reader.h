// Reads an uploaded zip package with libzip, as hostile input: the number of entries
// and the bytes of their names are bounded, an entry read whole is bounded, a line
// of an entry read line by line is bounded, and so are the bytes inflated in all
// (an entry declaring more than is left of that budget is refused before anything
// is inflated; one that inflates beyond what it declares is stopped there). Entry
// names are only listed and compared, never used as paths. Every refusal is an
// IoError in plain words; so is an archive libzip cannot read or an entry whose data
// is damaged. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace nivra::vaultkeep {

class ZipPackageReader {
 public:
  struct Limits {
    uint64_t maxEntries = 500000;
    uint64_t maxNameBytes = uint64_t{64} << 20;
    uint64_t maxWholeEntryBytes = uint64_t{8} << 20;
    uint64_t maxLineBytes = uint64_t{64} << 20;
    uint64_t maxInflatedBytes = uint64_t{2} << 30;
  };

  // IoError "The package is not a readable zip archive: <reason>".
  explicit ZipPackageReader(const std::string& path);
  ZipPackageReader(const std::string& path, Limits limits);
  ~ZipPackageReader();
  ZipPackageReader(const ZipPackageReader&) = delete;
  ZipPackageReader& operator=(const ZipPackageReader&) = delete;

  // Every entry name of the archive's directory, in its order (directories too).
  const std::vector<std::string>& names() const { return names_; }
  bool contains(const std::string& name) const { return index_.count(name) != 0; }

  // The entry's bytes; the entry must exist.
  std::string readWhole(const std::string& name);
  // Each line of the entry, without its end (a line feed, a carriage return, or
  // both together); the last line also when no line end follows it.
  void forEachLine(const std::string& name, const std::function<void(std::string_view)>& visit);

 private:
  // Reads the entry in blocks, passing each to `take`; `maxBytes` bounds the entry.
  void read(const std::string& name, uint64_t maxBytes,
            const std::function<void(std::string_view)>& take);

  Limits limits_;
  ::zip* archive_ = nullptr;
  std::vector<std::string> names_;
  std::unordered_map<std::string, uint64_t> index_;  // the first entry of each name
  uint64_t inflated_ = 0;
};

}  // namespace nivra::vaultkeep
