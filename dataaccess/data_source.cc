/*
 * Builds a pooled data source and picks the runner that DAOs use over it. The constructor chooses
 * the runner from the properties alone, while the URL, driver class and credentials arrive later
 * through setters and are read each time the pool calls open(). They must therefore be in place
 * before the first query, and a later change reaches just the connections opened after it.
 * getDbInfo() goes the full way round, running a version query through a DAO on this same source.
 */
#include "dataaccess/data_source.h"

#include <algorithm>

#include "dataaccess/custom_query_runner.h"
#include "dataaccess/dao.h"
#include "dataaccess/dao_log.h"
#include "dataaccess/db_error.h"
#include "session/base/errors.h"

namespace nivra::dao {

namespace {

Logger& logger() {
  static Logger& l = daoLoggerSource().getLogger("nivra.dao.DataSourceWrapperImpl");
  return l;
}

// A missing value gives false. compare() cuts the range at the end of the string, so one shorter
// than the prefix is simply unequal.
bool startsWith(const std::optional<std::string>& s, std::string_view prefix) {
  return s && s->compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

DataSourceWrapperImpl::DataSourceWrapperImpl(Properties properties, bool showSql,
                                             DataSourceOptions options)
    : properties_(std::move(properties)), showSql_(showSql) {
  logger();  // the library's logging is set up at the first database use
  // The opener captures this, so it is valid only while this object lives.
  pool_ = std::make_unique<ConnectionPool>(options.pool, [this] { return open(); });
  // Looks at the property, since url_ is still unset here; a later setJdbcUrl() does not change
  // the runner.
  webApi_ = startsWith(properties_.get("jdbcUrl"), "jdbc:webapi:");
  if (webApi_) {
    // Caps the permits at one: a maximum of 10 gives 1.
    int permits = std::min(options.pool.maximumPoolSize, 1);
    runner_ = std::make_unique<WebApiQueryRunner>(properties_, showSql_, permits, options.webApi);
  } else {
    runner_ = std::make_unique<CustomQueryRunner>(*pool_, showSql_);
  }
}

// Members are destroyed in reverse order of declaration, so the runner goes before the pool it
// refers to.
DataSourceWrapperImpl::~DataSourceWrapperImpl() = default;

std::unique_ptr<DriverConnection> DataSourceWrapperImpl::open() {
  ConnectSettings settings;
  {
    // The settings are copied under the lock and the connection is opened after its release, so a
    // slow connect does not block the setters and getters.
    std::lock_guard<std::mutex> lock(mu_);
    settings.url = url_.value_or("");
    settings.driverClassName = driverClass_.value_or("");
    settings.user = user_;
    settings.password = password_;
  }
  settings.properties = properties_;
  try {
    return openConnection(settings);
  } catch (const DbError&) {
    // Already the type callers expect, so it passes unwrapped; other exceptions become a DbError
    // with the original as cause.
    throw;
  } catch (const std::exception& e) {
    throw DbError(e.what(), std::current_exception());
  }
}

void DataSourceWrapperImpl::setJdbcUrl(std::string url) {
  std::lock_guard<std::mutex> lock(mu_);
  url_ = std::move(url);
}

void DataSourceWrapperImpl::setDriverClassName(std::string className) {
  // Checked before anything is stored, so a refused name leaves the previous one in place.
  checkDriverClass(className);
  std::lock_guard<std::mutex> lock(mu_);
  driverClass_ = std::move(className);
}

void DataSourceWrapperImpl::setUsername(std::optional<std::string> user) {
  std::lock_guard<std::mutex> lock(mu_);
  user_ = std::move(user);
}

void DataSourceWrapperImpl::setPassword(std::optional<std::string> password) {
  std::lock_guard<std::mutex> lock(mu_);
  password_ = std::move(password);
}

std::optional<std::string> DataSourceWrapperImpl::getJdbcUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return url_;
}

std::optional<std::string> DataSourceWrapperImpl::getDriverClassName() const {
  std::lock_guard<std::mutex> lock(mu_);
  return driverClass_;
}

bool DataSourceWrapperImpl::isWebApi() const { return webApi_; }

bool DataSourceWrapperImpl::isH2() const {
  // A value from a setter wins over the property of the same meaning. A URL for another database
  // does not settle the answer: the driver class is still consulted and can make it true.
  auto url = getJdbcUrl();
  if (!url) url = properties_.get("jdbcUrl");
  if (startsWith(url, "jdbc:h2:")) return true;
  auto driver = getDriverClassName();
  if (!driver) driver = properties_.get("driverClass");
  return driver && *driver == "org.h2.Driver";
}

std::string DataSourceWrapperImpl::getDatabaseVersionSql() const {
  return isH2() ? "select h2version()" : "select version()";
}

std::string DataSourceWrapperImpl::getProjectVersion() const {
#ifdef NIVRA_DAO_VERSION
  return NIVRA_DAO_VERSION;
#else
  return "unknown";
#endif
}

std::string DataSourceWrapperImpl::getDbInfo() {
  try {
    if (webApi_) return "webapi/" + getProjectVersion();
    DAO dao(*this);
    auto version = dao.queryFirstObj(getDatabaseVersionSql());
    if (!version || !version->get<std::string>()) {
      // Caught just below, so a value that is null or not text is logged and answered with
      // "Unknown", like a failed query.
      throw StateError(std::string("The database version is not text but ") +
                       (version ? kindName(version->kind()) : "null"));
    }
    return *version->get<std::string>();
  } catch (const std::exception& e) {
    logger().severe("DB connect error ", e);
    return "Unknown";
  }
}

void DataSourceWrapperImpl::close() {
  // Later borrows are refused, so queries through the pool then fail with DbError.
  pool_->close();
  // The Java MySQL driver needed its abandoned-connection thread stopped here;
  // Connector/C keeps no such thread, so there is nothing more to do.
}

}  // namespace nivra::dao
