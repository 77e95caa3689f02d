// Working-directory paths.
#pragma once

#include <optional>
#include <string>

namespace nivra {

class PathKit {
 public:
  // The working directory ("user.dir"), nothing when the platform gives none.
  static std::optional<std::string> getRootPath();
  // root + "/tmp", created with its parents when missing (failure ignored); no
  // trailing "/". An absent root reads "null".
  static std::string getTmpPath();
  // root + "/static/"; creates nothing.
  static std::string getStaticPath();
};

}  // namespace nivra
