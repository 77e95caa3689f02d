/*
 * Splits JDBC-style URLs into engine, host, port, database and parameters, and maps driver class
 * names to engines. parseJdbcUrl picks the engine by prefix and passes the text after it to
 * parseNetwork for the server engines, or handles it in place for SQLite and H2. Refusals are
 * ArgumentErrors whose text goes through urlPrefix, so hosts and passwords stay out of it. The
 * functions share no state beyond two constant tables.
 */
#include "dataaccess/jdbc_url.h"

#include "session/base/errors.h"
#include "session/base/text.h"

namespace nivra::dao {

namespace {

struct DriverClass {
  std::string_view name;
  Engine engine;
};

constexpr DriverClass kDriverClasses[] = {
    {"com.mysql.cj.jdbc.Driver", Engine::MYSQL},
    {"com.mysql.jdbc.Driver", Engine::MYSQL},
    {"org.mariadb.jdbc.Driver", Engine::MARIADB},
    {"org.postgresql.Driver", Engine::POSTGRESQL},
    {"org.sqlite.JDBC", Engine::SQLITE},
    {"org.h2.Driver", Engine::H2},
};

struct Prefix {
  std::string_view text;
  Engine engine;
};

// The closing colon is part of the match, so "jdbc:mysqlx:" is not taken for MySQL.
constexpr Prefix kPrefixes[] = {
    {"jdbc:mysql:", Engine::MYSQL},     {"jdbc:mariadb:", Engine::MARIADB},
    {"jdbc:postgresql:", Engine::POSTGRESQL}, {"jdbc:sqlite:", Engine::SQLITE},
    {"jdbc:h2:", Engine::H2},
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void malformed(std::string_view url, std::string_view why) {
  throw ArgumentError("Malformed database URL " + urlPrefix(url) + " " + std::string(why));
}

void parseParams(std::string_view query, JdbcUrl& out) {
  for (const std::string& piece : text::split(query, "&")) {
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    // The piece is cut at its first "=" before decoding, so "a=b=c" gives "a" and "b=c", and an
    // encoded "%26" or "%3D" cannot split anything. Without "=", substr takes the whole piece as
    // the key and the value is empty.
    std::string key = urlDecode(std::string_view(piece).substr(0, eq));
    std::string value = eq == std::string::npos ? "" : urlDecode(std::string_view(piece).substr(eq + 1));
    out.params.emplace_back(std::move(key), std::move(value));
  }
}

// "//host[:port][,host2...]/database?query" or (PostgreSQL) "database?query".
void parseNetwork(std::string_view url, std::string_view rest, JdbcUrl& out) {
  // The query is cut off first, so a "/", ":" or "," inside a parameter value cannot be mistaken
  // for part of the address.
  auto q = rest.find('?');
  if (q != std::string_view::npos) {
    parseParams(rest.substr(q + 1), out);
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) != "//") {
    if (out.engine != Engine::POSTGRESQL) malformed(url, "(expected \"//host\")");
    out.database = urlDecode(rest.substr(0, 1) == "/" ? rest.substr(1) : rest);
    return;
  }
  rest.remove_prefix(2);
  auto slash = rest.find('/');
  // Without a slash this takes all the rest, and the database stays empty.
  std::string_view hosts = rest.substr(0, slash);
  if (slash != std::string_view::npos) out.database = urlDecode(rest.substr(slash + 1));
  std::string_view first = hosts.substr(0, hosts.find(','));
  if (first.empty()) return;
  std::string_view portText;
  // Brackets protect the colons of an IPv6 address: in "[::1]:3306" the "]" is at index 4, the
  // host is the 3 characters "::1" and the port text is "3306".
  if (first.front() == '[') {
    auto close = first.find(']');
    if (close == std::string_view::npos) malformed(url, "(unclosed \"[\")");
    out.host = std::string(first.substr(1, close - 1));
    std::string_view after = first.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') malformed(url, "(bad host)");
      portText = after.substr(1);
    }
  } else {
    auto colon = first.rfind(':');
    out.host = std::string(first.substr(0, colon));
    if (colon != std::string_view::npos) portText = first.substr(colon + 1);
  }
  // A missing or empty port, as in "h" or "h:", leaves 0.
  if (!portText.empty()) {
    auto port = text::parseInt32(portText);
    if (!port || *port <= 0 || *port > 65535) malformed(url, "(bad port)");
    out.port = *port;
  }
}

}  // namespace

const char* engineName(Engine engine) {
  switch (engine) {
    case Engine::MYSQL: return "MySQL";
    case Engine::MARIADB: return "MariaDB";
    case Engine::POSTGRESQL: return "PostgreSQL";
    case Engine::SQLITE: return "SQLite";
    case Engine::H2: return "H2";
  }
  return "?";
}

std::optional<Engine> engineOfDriverClass(std::string_view className) {
  for (const auto& d : kDriverClasses) {
    if (d.name == className) return d.engine;
  }
  return std::nullopt;
}

std::optional<Engine> engineOfUrl(std::string_view url) {
  for (const auto& p : kPrefixes) {
    // substr shortens the count to what is there, so a URL shorter than the prefix just fails to
    // match.
    if (url.substr(0, p.text.size()) == p.text) return p.engine;
  }
  return std::nullopt;
}

std::string urlPrefix(std::string_view url) {
  if (url.substr(0, 5) != "jdbc:") return "";
  auto colon = url.find(':', 5);
  if (colon == std::string_view::npos) return "jdbc:";
  std::string_view word = url.substr(5, colon - 5);
  for (char c : word) {
    // Only a plain word is echoed. "jdbc:oracle:thin:x" gives "jdbc:oracle:", while other
    // characters before the second colon reduce the result to "jdbc:".
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return "jdbc:";
  }
  return std::string(url.substr(0, colon + 1));
}

std::optional<std::string> JdbcUrl::param(std::string_view key) const {
  std::optional<std::string> found;
  for (const auto& [k, v] : params) {
    // The loop goes on after a match, so the last of several equal keys wins.
    if (k == key) found = v;
  }
  return found;
}

JdbcUrl parseJdbcUrl(std::string_view url) {
  auto engine = engineOfUrl(url);
  if (!engine) throw ArgumentError("No suitable driver found for " + urlPrefix(url) + "...");
  JdbcUrl out;
  out.engine = *engine;
  std::string_view rest = url.substr(url.find(':', 5) + 1);
  switch (*engine) {
    case Engine::MYSQL:
    case Engine::MARIADB:
    case Engine::POSTGRESQL:
      parseNetwork(url, rest, out);
      break;
    // Unlike the network engines' database names, the path is kept as written, without
    // URL-decoding.
    case Engine::SQLITE:
      // "file:" URIs carry their own query; plain paths may carry driver settings.
      if (rest.substr(0, 5) == "file:") {
        out.database = std::string(rest);
      } else {
        auto q = rest.find('?');
        if (q != std::string_view::npos) {
          parseParams(rest.substr(q + 1), out);
          rest = rest.substr(0, q);
        }
        out.database = std::string(rest);
      }
      break;
    // Everything after the prefix is kept verbatim, with no parameters split off.
    case Engine::H2:
      out.database = std::string(rest);
      break;
  }
  return out;
}

std::string urlDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" passes with 2 < 3 and gives 4 * 16 + 1 = 65,
    // "A", while "%4" is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexDigit(s[i + 1]);
      int lo = hexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace nivra::dao
