// The blog's static directory and the files in it that root-relative links name.
//
// The directory is fixed on first use, once per StaticFiles (one check): the path of
// the host's BLOG_RUN_TIME answer, trimmed, when it is not blank, else the working
// directory's "static/" (PathKit). An error answer of the host is raised.
//
// staticFile("/attached/a.png") drops one leading "/", resolves the rest against the
// directory, both made canonical (symbolic links followed, "." and ".." resolved, a
// missing end allowed), and answers the file only when it lies inside the directory;
// a link that climbs out, or an I/O failure, gives none. The link is used as it is,
// without percent-decoding.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class StaticFiles {
 public:
  explicit StaticFiles(IOSession& session) : session_(session) {}

  const std::string& staticRoot();
  std::optional<std::filesystem::path> staticFile(std::string_view link);
  // The canonical file equals the canonical root or lies below it.
  static bool isInsideRoot(const std::filesystem::path& file, const std::filesystem::path& root);

 private:
  IOSession& session_;
  std::optional<std::string> root_;
  std::optional<std::filesystem::path> canonicalRoot_;
};

}  // namespace nivra::pathscout
