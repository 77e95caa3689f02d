/*
 * Splits the JDBC URL with uriparser and copies the parts it needs into a DatabaseTarget. Reading
 * from a properties file goes through the same parsing, then adds the user and password, either of
 * which may stay absent.
 */
#include "vaultkeep/backup/database_target.h"

#include <uriparser/Uri.h>

#include "session/base/properties.h"
#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

// uriparser marks a missing component with null pointers; it reads as empty here, so the caller
// keeps its default.
std::string range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return "";
  return std::string(r.first, r.afterLast);
}

// Frees the parsed members on every way out, including the throw for a bad port.
class ParsedUri {
 public:
  ~ParsedUri() { uriFreeUriMembersA(&uri); }
  UriUriA uri{};
};

}  // namespace

DatabaseTarget DatabaseTarget::fromJdbcUrl(const std::string& jdbcUrl) {
  std::string text = text::replaceAll(jdbcUrl, "jdbc:", "");
  // The parsed ranges point into text, which must stay unchanged while they are read.
  ParsedUri parsed;
  const char* errorPos = nullptr;
  if (uriParseSingleUriA(&parsed.uri, text.c_str(), &errorPos) != URI_SUCCESS) {
    size_t index = errorPos ? static_cast<size_t>(errorPos - text.c_str()) : 0;
    throw UriSyntaxError("Illegal character in the database URL at index " +
                         std::to_string(index));
  }
  DatabaseTarget target;
  std::string host = range(parsed.uri.hostText);
  if (!host.empty()) target.host = host;
  std::string port = range(parsed.uri.portText);
  if (!port.empty()) {
    // Port 65535 is accepted and 65536 is refused.
    std::optional<int64_t> value = text::parseInt64(port);
    if (!value || *value < 0 || *value > 65535) {
      throw UriSyntaxError("Illegal port in the database URL: " + port);
    }
    target.port = static_cast<int>(*value);
  }
  for (const UriPathSegmentA* s = parsed.uri.pathHead; s != nullptr; s = s->next) {
    target.database += range(s->text);
  }
  return target;
}

DatabaseTarget DatabaseTarget::fromPropertiesFile(const std::string& path) {
  Properties properties = Properties::load(path);
  std::optional<std::string> url = properties.get("jdbcUrl");
  if (!url) throw UriSyntaxError("The database properties hold no jdbcUrl");
  DatabaseTarget target = fromJdbcUrl(*url);
  target.user = properties.get("user");
  target.password = properties.get("password");
  return target;
}

}  // namespace nivra::vaultkeep
