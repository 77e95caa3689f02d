// Which database to dump, from the blog's database properties file: "jdbcUrl" with
// every "jdbc:" removed, read as a URI (host, port, the path without "/" as the
// database; query parameters ignored), and "user" and "password".
// jdbc:mysql://127.0.0.1:3306/blog?useSSL=false -> 127.0.0.1, 3306, blog.
// A URL without a port means MySQL's default port 3306.
#pragma once

#include <optional>
#include <string>

#include "session/base/errors.h"

namespace nivra::vaultkeep {

// The database URL is not a valid URI. The text describes the fault by position
// only: the URL itself may carry credentials.
class UriSyntaxError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

struct DatabaseTarget {
  static constexpr int kDefaultPort = 3306;

  std::optional<std::string> host;
  int port = kDefaultPort;
  std::string database;
  std::optional<std::string> user;
  std::optional<std::string> password;

  // UriSyntaxError for a URL that is not a URI (or has no "jdbcUrl").
  static DatabaseTarget fromJdbcUrl(const std::string& jdbcUrl);
  // Reads the properties file; IoError when it cannot be read.
  static DatabaseTarget fromPropertiesFile(const std::string& path);
};

}  // namespace nivra::vaultkeep
