// The media files under the blog's "attached" directory: found by a walk that
// follows links but never leaves the root, counted, and named relative to it.
//
// The walk visits the root and, depth first in the order the system lists them,
// everything below it. A path that does not exist (a dangling link) is skipped; one
// whose canonical form (links resolved) is not inside the canonical root is skipped
// (a link pointing out of it adds nothing); a regular file is taken in its
// canonical form; a directory is listed, and one that cannot be listed adds nothing.
// Each canonical file is taken once and each canonical directory entered once, so
// links inside the tree neither repeat a file nor make the walk endless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nivra::vaultkeep {

struct MediaStats {
  int64_t files = 0;
  int64_t bytes = 0;
};

// Lexical, component by component: "a/attached2" is not inside "a/attached"; a
// root is inside itself.
bool isInsideRoot(const std::filesystem::path& file, const std::filesystem::path& root);

// The canonical files below `root`, in walking order; none when the root does not
// exist. IoError when resolving a path fails for another reason than its absence.
std::vector<std::filesystem::path> collectMediaFiles(const std::filesystem::path& root);

// The number and total size of the files the walk finds; an I/O error ends the walk
// quietly with the totals reached so far.
MediaStats countMediaFiles(const std::filesystem::path& root);

// What the media index says of one file, from one read of it: the bytes read, their
// SHA-256 and the modification time (milliseconds since the epoch). IoError
// "Unable to read media file <path>: <reason>".
struct MediaFileFacts {
  int64_t size = 0;
  std::string sha256;
  int64_t lastModified = 0;
};
MediaFileFacts readMediaFile(const std::filesystem::path& file);

// `file` relative to `canonicalRoot`, "/" between components; IoError "Media file
// is outside attached root: <canonical path>" when it is not inside.
std::string toAttachedRelativePath(const std::filesystem::path& canonicalRoot,
                                   const std::filesystem::path& file);

}  // namespace nivra::vaultkeep
