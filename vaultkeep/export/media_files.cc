/*
 * Finds the regular files below a media root, counts them, and reads size, time and hash of single
 * files. Collecting and counting share one walk, which resolves links first and then drops what
 * lies outside the root, so a link is judged by its target. The walk is depth first with its own
 * stack, and sets of canonical paths keep files and directories from being taken twice. Collecting
 * passes errors on, while counting keeps its partial totals.
 */
#include "vaultkeep/export/media_files.h"

#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/security.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

using FileVisitor = std::function<void(const fs::path& canonical)>;

IoError walkError(const fs::path& path, const std::error_code& ec) {
  return IoError("Unable to resolve media path " + path.string() + ": " + ec.message());
}

// The walk of the header; `visit` gets each canonical regular file once. IoError
// when a path cannot be resolved for another reason than its absence.
void walk(const fs::path& root, const FileVisitor& visit) {
  std::error_code ec;
  if (!fs::exists(root, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory) throw walkError(root, ec);
    return;
  }
  // Candidates are compared in canonical form, so the root must be too; otherwise a root reached
  // through a link would contain nothing.
  fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) throw walkError(root, ec);
  std::set<fs::path> files;
  std::set<fs::path> dirs;
  std::vector<fs::directory_iterator> stack;

  auto take = [&](const fs::path& path) {
    std::error_code e;
    if (!fs::exists(path, e)) {
      if (e && e != std::errc::no_such_file_or_directory) throw walkError(path, e);
      return;
    }
    fs::path canonical = fs::canonical(path, e);
    if (e) {
      if (e == std::errc::no_such_file_or_directory) return;  // gone meanwhile
      throw walkError(path, e);
    }
    if (!isInsideRoot(canonical, canonicalRoot)) return;
    fs::file_status status = fs::status(canonical, e);
    if (e) throw walkError(canonical, e);
    if (fs::is_regular_file(status)) {
      // Two links to one file resolve to the same path, so only the first is visited.
      if (files.insert(canonical).second) visit(canonical);
      return;
    }
    // Remembering directories also ends link cycles: a link back to a parent resolves to a path
    // already in the set.
    if (!fs::is_directory(status) || !dirs.insert(canonical).second) return;
    fs::directory_iterator children(path, e);
    if (!e) stack.push_back(std::move(children));
  };

  take(root);
  while (!stack.empty()) {
    fs::directory_iterator& it = stack.back();
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // The child is copied and the iterator advanced before take(), which may push onto the stack
    // and leave `it` dangling.
    fs::path child = it->path();
    std::error_code e;
    it.increment(e);
    if (e) it = fs::directory_iterator();  // the rest of this directory cannot be listed
    take(child);
  }
}

}  // namespace

// Compares whole components, so "/m/ab" is not inside "/m/a". The root counts as inside itself.
// Nothing is resolved here, so both paths must be canonical already.
bool isInsideRoot(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing "/"
    if (f == file.end() || *f != *r) return false;
  }
  return true;
}

std::vector<fs::path> collectMediaFiles(const fs::path& root) {
  std::vector<fs::path> out;
  walk(root, [&](const fs::path& file) { out.push_back(file); });
  return out;
}

MediaStats countMediaFiles(const fs::path& root) {
  MediaStats stats;
  try {
    walk(root, [&](const fs::path& file) {
      std::error_code ec;
      uintmax_t size = fs::file_size(file, ec);
      if (ec) throw walkError(file, ec);
      stats.files += 1;
      stats.bytes += static_cast<int64_t>(size);
    });
  } catch (const IoError&) {
    // the totals reached so far
  }
  return stats;
}

MediaFileFacts readMediaFile(const fs::path& file) {
  auto failure = [&] {
    // Reads errno when called, so it must follow the failed call directly.
    return IoError("Unable to read media file " + file.string() + ": " + std::strerror(errno));
  };
  ScopedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw failure();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw failure();
  MediaFileFacts facts;
  // Milliseconds since the epoch: 5 s and 999999999 ns give 5999, the rest being cut off.
  facts.lastModified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  Digest digest(Digest::Kind::SHA256);
  std::vector<char> buf(size_t{1} << 16);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failure();
    if (n == 0) break;
    digest.update(buf.data(), static_cast<size_t>(n));
    // Counts the bytes that were hashed, so size and hash agree even if the file grows during
    // reading.
    facts.size += n;
  }
  facts.sha256 = digest.hexDigest();
  return facts;
}

std::string toAttachedRelativePath(const fs::path& canonicalRoot, const fs::path& file) {
  std::error_code ec;
  fs::path canonical = fs::canonical(file, ec);
  if (ec) throw walkError(file, ec);
  if (!isInsideRoot(canonical, canonicalRoot)) {
    throw IoError("Media file is outside attached root: " + canonical.string());
  }
  // For root "/m" and file "/m/a/b.png" this gives "a/b.png".
  return canonical.lexically_relative(canonicalRoot).generic_string();
}

}  // namespace nivra::vaultkeep
