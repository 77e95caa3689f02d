// libFuzzer target: an uploaded package, arbitrary bytes, examined by the import
// precheck as the program examines a fetched one (with small bounds, so that a run
// stays quick). Any outcome but a report or an error in plain words (an Error) stops
// the run: a crash, a hang, another exception, memory beyond the bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/base/errors.h"
#include "session/base/temp_files.h"
#include "vaultkeep/export/site_import_precheck_service.h"

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    std::string dir = nivra::TempFiles::createDirectory(nivra::TempFiles::systemTempDir(), "precheck-fuzz-");
    return dir + "/site-export.zip";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  nivra::vaultkeep::ZipPackageReader::Limits limits;
  limits.maxEntries = 1000;
  limits.maxNameBytes = 1 << 16;
  limits.maxWholeEntryBytes = 1 << 16;
  limits.maxLineBytes = 1 << 14;
  limits.maxInflatedBytes = 1 << 22;
  try {
    nivra::vaultkeep::SiteImportPrecheckService::examine(
        path, [] { return std::unordered_set<std::string>{"hello", "world"}; }, limits);
  } catch (const nivra::Error&) {
    // a clear refusal
  }
  return 0;
}
