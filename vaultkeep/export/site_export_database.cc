/*
 * Opens the blog's database on first use and runs the given SQL through the data-access library.
 * Each query helper calls ensureConfigured() first, which gets the properties path from the host,
 * loads the file and registers the source; the DAO objects made afterwards are given no source and
 * so depend on that registered default. An atomic flag and a mutex, shared by the whole process,
 * guard the set-up.
 */
#include "vaultkeep/export/site_export_database.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "dataaccess/dao.h"
#include "dataaccess/data_source.h"
#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/records/host_records.h"

namespace nivra::vaultkeep {
namespace {

std::atomic<bool> configuredFlag{false};
std::mutex configureMutex;

bool isFile(const std::string& path) {
  // With an error code, a path that cannot be examined counts as no file instead of throwing, so
  // the caller reports kNotFound.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool SiteExportDatabase::configured() { return configuredFlag.load(std::memory_order_acquire); }

void SiteExportDatabase::ensureConfigured(IOSession& session) {
  if (configured()) return;
  std::lock_guard<std::mutex> lock(configureMutex);
  // Tested again under the lock: a thread that waited while another finished would otherwise build
  // a second source and replace the first.
  if (configured()) return;
  std::optional<DbPropertiesResponse> answer = HostCalls(session).getResponseSync<DbPropertiesResponse>(
      BodyValue::json(json::Json::object()), ActionType::GET_DB_PROPERTIES);
  std::string path = answer ? answer->dbProperties.value_or("") : "";
  if (text::isBlank(path)) throw StateError(kPathEmpty);
  if (!isFile(path)) throw StateError(kNotFound + path);
  Properties properties = loadProperties(path);
  auto source = std::make_shared<dao::DataSourceWrapperImpl>(properties, false);
  // A web API source gets no driver or JDBC URL here, just the credentials below.
  if (!source->isWebApi()) {
    std::optional<std::string> driver = properties.get("driverClass");
    if (driver && !text::isBlank(*driver)) source->setDriverClassName(*driver);
    source->setJdbcUrl(properties.getOr("jdbcUrl", ""));
  }
  source->setUsername(properties.get("user"));
  source->setPassword(properties.get("password"));
  dao::setDefaultDataSource(source);
  // Stored after the source is registered: the release pairs with the acquire in configured(), so
  // a thread that sees true without locking also sees the finished set-up.
  configuredFlag.store(true, std::memory_order_release);
}

Properties SiteExportDatabase::loadProperties(const std::string& path) {
  try {
    return Properties::load(path);
  } catch (const std::exception&) {
    throw IoError(kReadFailed + path, std::current_exception());
  }
}

std::optional<dao::Row> SiteExportDatabase::queryFirst(IOSession& session, const std::string& sql,
                                                       const dao::Params& params) {
  ensureConfigured(session);
  return dao::DAO().queryFirstWithParams(sql, params);
}

std::optional<dao::Value> SiteExportDatabase::queryFirstObj(IOSession& session,
                                                            const std::string& sql,
                                                            const dao::Params& params) {
  ensureConfigured(session);
  return dao::DAO().queryFirstObj(sql, params);
}

std::vector<dao::Row> SiteExportDatabase::queryList(IOSession& session, const std::string& sql,
                                                    const dao::Params& params) {
  ensureConfigured(session);
  return dao::DAO().queryListWithParams(sql, params);
}

std::string SiteExportDatabase::queryString(IOSession& session, const std::string& sql,
                                            const dao::Params& params) {
  std::optional<dao::Value> value = queryFirstObj(session, sql, params);
  if (!value || value->isNull()) return "";
  return value->toString();
}

}  // namespace nivra::vaultkeep
