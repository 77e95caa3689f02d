#include "vaultkeep/export/zip_package_reader.h"

#include <zip.h>

#include <memory>

#include "session/base/errors.h"
#include "vaultkeep/export/zip_error.h"

namespace nivra::vaultkeep {
namespace {

constexpr size_t kBlock = size_t{64} << 10;

struct FileCloser {
  void operator()(zip_file_t* f) const {
    if (f != nullptr) zip_fclose(f);
  }
};

}  // namespace

ZipPackageReader::ZipPackageReader(const std::string& path) : ZipPackageReader(path, Limits{}) {}

ZipPackageReader::ZipPackageReader(const std::string& path, Limits limits) : limits_(limits) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive_ == nullptr) {
    throw IoError("The package is not a readable zip archive: " + zipErrorText(code));
  }
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0 || static_cast<uint64_t>(count) > limits_.maxEntries) {
    zip_discard(archive_);
    archive_ = nullptr;
    throw IoError("The package holds more than " + std::to_string(limits_.maxEntries) +
                  " entries, more than an import reads");
  }
  uint64_t nameBytes = 0;
  names_.reserve(static_cast<size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(archive_, i, 0);
    if (name == nullptr) {
      std::string reason = zip_strerror(archive_);
      zip_discard(archive_);
      archive_ = nullptr;
      throw IoError("The package is not a readable zip archive: " + reason);
    }
    names_.emplace_back(name);
    nameBytes += names_.back().size();
    if (nameBytes > limits_.maxNameBytes) {
      zip_discard(archive_);
      archive_ = nullptr;
      throw IoError("The package's entry names take more than " +
                    std::to_string(limits_.maxNameBytes) + " bytes, more than an import reads");
    }
    index_.emplace(names_.back(), i);
  }
}

ZipPackageReader::~ZipPackageReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

void ZipPackageReader::read(const std::string& name, uint64_t maxBytes,
                            const std::function<void(std::string_view)>& take) {
  auto it = index_.find(name);
  if (it == index_.end()) throw IoError("The package has no entry " + name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, it->second, 0, &st) != 0) {
    throw IoError("Unable to read package entry " + name + ": " + zip_strerror(archive_));
  }
  const uint64_t budget = limits_.maxInflatedBytes - inflated_;
  if ((st.valid & ZIP_STAT_SIZE) != 0) {
    if (st.size > maxBytes) {
      throw IoError("Package entry " + name + " declares " + std::to_string(st.size) +
                    " bytes, more than the " + std::to_string(maxBytes) + " an import reads of it");
    }
    if (st.size > budget) {
      throw IoError("Package entry " + name + " declares " + std::to_string(st.size) +
                    " bytes, more than the " + std::to_string(budget) +
                    " bytes an import still inflates");
    }
  }
  const uint64_t declared = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : budget;
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, it->second, 0));
  if (!file) throw IoError("Unable to read package entry " + name + ": " + zip_strerror(archive_));
  std::string block(kBlock, '\0');
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), block.data(), block.size());
    if (n < 0) {
      throw IoError("Unable to read package entry " + name + ": " + zip_file_strerror(file.get()));
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    inflated_ += static_cast<uint64_t>(n);
    if (total > declared || total > maxBytes || inflated_ > limits_.maxInflatedBytes) {
      throw IoError("Package entry " + name + " inflates to more than it declares");
    }
    take(std::string_view(block.data(), static_cast<size_t>(n)));
  }
}

std::string ZipPackageReader::readWhole(const std::string& name) {
  std::string out;
  read(name, limits_.maxWholeEntryBytes, [&](std::string_view b) { out.append(b); });
  return out;
}

void ZipPackageReader::forEachLine(const std::string& name,
                                   const std::function<void(std::string_view)>& visit) {
  std::string line;
  bool afterCr = false;
  read(name, UINT64_MAX, [&](std::string_view b) {
    size_t start = 0;
    for (size_t i = 0; i < b.size(); ++i) {
      char c = b[i];
      if (c != '\n' && c != '\r') continue;
      if (c == '\n' && afterCr && i == start && line.empty()) {
        // the line feed of a CR LF pair
        afterCr = false;
        start = i + 1;
        continue;
      }
      line.append(b.substr(start, i - start));
      if (line.size() > limits_.maxLineBytes) {
        throw IoError("A line of package entry " + name + " is longer than " +
                      std::to_string(limits_.maxLineBytes) + " bytes");
      }
      visit(line);
      line.clear();
      afterCr = c == '\r';
      start = i + 1;
    }
    if (start < b.size()) {
      afterCr = false;
      line.append(b.substr(start));
      if (line.size() > limits_.maxLineBytes) {
        throw IoError("A line of package entry " + name + " is longer than " +
                      std::to_string(limits_.maxLineBytes) + " bytes");
      }
    }
  });
  if (!line.empty()) visit(line);
}

}  // namespace nivra::vaultkeep
