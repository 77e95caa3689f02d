// JDBC-style connection URLs and driver class names.
//
// Engines and the URLs they accept:
//   MYSQL, MARIADB  jdbc:mysql://host[:port][,more]/database[?k=v&...]   (also jdbc:mariadb:)
//   POSTGRESQL      jdbc:postgresql://host[:port][,more]/database[?...], jdbc:postgresql:database
//   SQLITE          jdbc:sqlite:path | jdbc:sqlite::memory: | jdbc:sqlite:file:uri
//   H2              jdbc:h2:...  (recognised; there is no H2 driver in this build)
// A host list keeps only its first host. Query parameters are URL-decoded.
//
// Driver class names map through a fixed table (the Java names the host's
// properties files carry); an unknown name is refused. Nothing is ever loaded by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nivra::dao {

enum class Engine { MYSQL, MARIADB, POSTGRESQL, SQLITE, H2 };

const char* engineName(Engine engine);

// The engine a Java driver class name stands for, or nothing for an unknown name.
std::optional<Engine> engineOfDriverClass(std::string_view className);

// The engine of a URL by its "jdbc:<engine>:" prefix, or nothing.
std::optional<Engine> engineOfUrl(std::string_view url);

// "jdbc:xyz:" of a URL (what error texts show instead of the whole URL, which may
// carry credentials); "" when the text has no such prefix.
std::string urlPrefix(std::string_view url);

struct JdbcUrl {
  Engine engine = Engine::MYSQL;
  std::string host;      // network engines; "" means the engine's default host
  int port = 0;          // 0 means the engine's default port
  std::string database;  // network engines: the database; SQLITE: the path or URI
  std::vector<std::pair<std::string, std::string>> params;

  std::optional<std::string> param(std::string_view key) const;
};

// Parses a URL of a known engine. ArgumentError for an unknown engine or a malformed
// URL (the text names only the URL's prefix).
JdbcUrl parseJdbcUrl(std::string_view url);

// "%41" -> "A", "+" stays "+". Malformed escapes stay as they are.
std::string urlDecode(std::string_view s);

}  // namespace nivra::dao
