// Read access to the blog's database for the site export and the import precheck:
// one pooled data source of the data-access library, built from the blog's
// properties file the first time it is needed and kept for the life of the process
// (registered as the library's default source), and four query helpers over it.
//
// Configuring asks the host for the file's path (GET_DB_PROPERTIES, the session's
// default wait); the errors are "db.properties path is empty" (no answer, no path,
// a blank one), "db.properties not found: <path>" (the path as given, untrimmed)
// and "read db.properties failed: <path>" (with the read error as its cause). A
// failed attempt leaves nothing configured, so the next call starts again. Exactly
// one thread builds the pool; later calls use it without locking.
//
// Parameters bind to "?" by position; database errors reach the caller unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/query_runner.h"
#include "dataaccess/row.h"
#include "session/base/properties.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

class SiteExportDatabase {
 public:
  static constexpr const char* kPathEmpty = "db.properties path is empty";
  static constexpr const char* kNotFound = "db.properties not found: ";
  static constexpr const char* kReadFailed = "read db.properties failed: ";

  static void ensureConfigured(IOSession& session);
  static bool configured();
  // The properties in the file; IoError kReadFailed + path, caused by the read error.
  static Properties loadProperties(const std::string& path);

  static std::optional<dao::Row> queryFirst(IOSession& session, const std::string& sql,
                                            const dao::Params& params = {});
  static std::optional<dao::Value> queryFirstObj(IOSession& session, const std::string& sql,
                                                 const dao::Params& params = {});
  static std::vector<dao::Row> queryList(IOSession& session, const std::string& sql,
                                         const dao::Params& params = {});
  // The text form of queryFirstObj's value; "" when there is none (no row, NULL).
  static std::string queryString(IOSession& session, const std::string& sql,
                                 const dao::Params& params = {});
};

}  // namespace nivra::vaultkeep
