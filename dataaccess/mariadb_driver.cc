// MySQL and MariaDB connections through MariaDB Connector/C.
//
// Always TCP (a "localhost" host would otherwise take the Unix socket), utf8mb4,
// LOAD DATA LOCAL off, no automatic reconnect. Statements are server-side prepared;
// results are fetched row by row into typed buffers:
//   integer types and YEAR -> integers (unsigned columns stay unsigned)
//   TINYINT(1), BIT(1)     -> booleans; wider BIT -> unsigned integers
//   DECIMAL                -> exact decimals;  FLOAT, DOUBLE -> doubles
//   DATE, TIME, DATETIME, TIMESTAMP -> local date/time values
//   character data -> text; binary data (binary collation) -> bytes
// URL parameters honoured: user, password, connectTimeout and socketTimeout (ms),
// sslMode (REQUIRED, VERIFY_CA, VERIFY_IDENTITY) or useSSL=true, serverSslCert.
//
// Each connection keeps up to 64 prepared statements by SQL text (statement_cache.h)
// and only executes them again: the parameters are bound afresh on every call, every
// result set is read to its end and freed, a statement that failed is closed, and one
// the server refused as stale (ER_NEED_REPREPARE, unknown statement handler) is
// prepared again and run once more. A statement that may have wildcard columns
// ("SELECT *", "t.*") is prepared and closed on every call: Connector/C keeps the
// column names of the first preparation when the server re-prepares it after a table
// change with the same number of columns, and fails the call when the number changes.
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "dataaccess/db_error.h"
#include "dataaccess/driver.h"
#include "dataaccess/statement_cache.h"
#include "session/base/text.h"

namespace nivra::dao {

namespace {

constexpr unsigned int kBinaryCharset = 63;
constexpr unsigned long kInitialBuffer = 256;

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Client-side error codes mean the connection itself failed.
bool isConnectionFailure(unsigned int code) { return code >= 2000 && code < 3000; }

unsigned int secondsOf(const std::optional<std::string>& ms, unsigned int fallback) {
  if (!ms) return fallback;
  auto v = text::parseInt64(text::trim(*ms));
  if (!v || *v <= 0) return fallback;
  return static_cast<unsigned int>(std::max<int64_t>(1, (*v + 999) / 1000));
}

enum class Col { INT, BOOL, BIT_BOOL, BITS, DOUBLE, DECIMAL, TEXT, BYTES, DATE, TIME, DATE_TIME, NUL };

struct ColumnBuffer {
  Col kind = Col::TEXT;
  bool isUnsigned = false;
  long long i = 0;
  double d = 0;
  MYSQL_TIME t{};
  std::string buf;
  unsigned long length = 0;
  my_bool isNull = 0;
  my_bool error = 0;
};

Col classify(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      return f.length == 1 ? Col::BOOL : Col::INT;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return Col::INT;
    case MYSQL_TYPE_BIT:
      return f.length == 1 ? Col::BIT_BOOL : Col::BITS;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return Col::DOUBLE;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return Col::DECIMAL;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return Col::DATE;
    case MYSQL_TYPE_TIME:
      return Col::TIME;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return Col::DATE_TIME;
    case MYSQL_TYPE_NULL:
      return Col::NUL;
    case MYSQL_TYPE_GEOMETRY:
      return Col::BYTES;
    default:
      return f.charsetnr == kBinaryCharset ? Col::BYTES : Col::TEXT;
  }
}

void bindColumn(ColumnBuffer& c, const MYSQL_FIELD& f, MYSQL_BIND& b) {
  std::memset(&b, 0, sizeof b);
  b.is_null = &c.isNull;
  b.error = &c.error;
  b.length = &c.length;
  switch (c.kind) {
    case Col::INT:
    case Col::BOOL:
    case Col::NUL:
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.i;
      c.isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
      b.is_unsigned = c.isUnsigned;
      break;
    case Col::BIT_BOOL:
    case Col::BITS:
      // BIT arrives as its raw big-endian bytes (at most 8).
      c.buf.assign(8, '\0');
      b.buffer_type = MYSQL_TYPE_BLOB;
      b.buffer = c.buf.data();
      b.buffer_length = 8;
      break;
    case Col::DOUBLE:
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.d;
      break;
    case Col::DATE:
    case Col::TIME:
    case Col::DATE_TIME:
      b.buffer_type = c.kind == Col::DATE ? MYSQL_TYPE_DATE
                      : c.kind == Col::TIME ? MYSQL_TYPE_TIME
                                            : MYSQL_TYPE_DATETIME;
      b.buffer = &c.t;
      b.buffer_length = sizeof c.t;
      break;
    case Col::DECIMAL:
    case Col::TEXT:
    case Col::BYTES: {
      unsigned long size = std::clamp<unsigned long>(f.length, 1, kInitialBuffer);
      if (c.kind == Col::DECIMAL) size = 80;
      c.buf.assign(size, '\0');
      b.buffer_type = c.kind == Col::BYTES ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      b.buffer = c.buf.data();
      b.buffer_length = size;
      break;
    }
  }
}

LocalDateTime fromMysqlTime(const MYSQL_TIME& t, Col kind) {
  int us = static_cast<int>(t.second_part);
  if (kind == Col::DATE) return LocalDateTime::date(t.year, t.month, t.day);
  if (kind == Col::TIME) {
    LocalDateTime v = LocalDateTime::time(static_cast<int>(t.day * 24 + t.hour), t.minute, t.second, us);
    v.negative = t.neg != 0;
    return v;
  }
  return LocalDateTime::dateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, us);
}

MYSQL_TIME toMysqlTime(const LocalDateTime& v) {
  MYSQL_TIME t{};
  t.year = v.year;
  t.month = v.month;
  t.day = v.day;
  t.hour = v.hour;
  t.minute = v.minute;
  t.second = v.second;
  t.second_part = v.micros;
  t.neg = v.negative;
  switch (v.kind) {
    case LocalDateTime::Kind::DATE:
      t.time_type = MYSQL_TIMESTAMP_DATE;
      t.hour = t.minute = t.second = 0;
      t.second_part = 0;
      break;
    case LocalDateTime::Kind::TIME:
      t.time_type = MYSQL_TIMESTAMP_TIME;
      t.year = t.month = t.day = 0;
      break;
    case LocalDateTime::Kind::DATE_TIME:
      t.time_type = MYSQL_TIMESTAMP_DATETIME;
      break;
  }
  return t;
}

// Storage for one bound parameter; it must stay put while the statement runs.
struct ParamBuffer {
  long long i = 0;
  double d = 0;
  MYSQL_TIME t{};
  std::string text;
  unsigned long length = 0;
};

// One prepared statement, closed with its owner. The result buffers live here, not on
// a call's stack, so that what the statement keeps of its last binding never points
// at freed memory; every call binds them afresh.
struct MariaStmt {
  MYSQL_STMT* st = nullptr;
  unsigned long paramCount = 0;
  std::vector<ColumnBuffer> cols;
  std::vector<MYSQL_BIND> resultBinds;
  // The labels of the first result set last read and the columns made of them,
  // reused while the labels stay the same.
  std::vector<std::string> labels;
  std::shared_ptr<const Columns> columns;

  explicit MariaStmt(MYSQL_STMT* s) : st(s) {}
  MariaStmt(MariaStmt&& o) noexcept
      : st(std::exchange(o.st, nullptr)),
        paramCount(o.paramCount),
        cols(std::move(o.cols)),
        resultBinds(std::move(o.resultBinds)),
        labels(std::move(o.labels)),
        columns(std::move(o.columns)) {}
  MariaStmt& operator=(MariaStmt&&) = delete;
  ~MariaStmt() {
    // Also reads and drops whatever result is still pending on the connection.
    if (st) mysql_stmt_close(st);
  }
};

// Errors after which a cached statement may be re-prepared and run again: the server
// refused to execute it (it never ran).
bool isStaleStatement(unsigned int code) { return code == ER_NEED_REPREPARE || code == ER_UNKNOWN_STMT_HANDLER; }

class MariaDbConnection : public DriverConnection {
 public:
  explicit MariaDbConnection(MYSQL* db) : db_(db) {}
  ~MariaDbConnection() override {
    cache_.takeAll();  // the statements close before their connection
    mysql_close(db_);
  }

  // A statement prepared in an earlier call is reused (StatementCache, keyed by the
  // SQL text). Whenever a cached statement fails it is closed; it is prepared afresh
  // and run once more only when the server refused to execute it as stale. A lost
  // connection is not retried (the statement may have run, and the connection is
  // dropped by the pool). Statements that may have wildcard columns are never cached.
  std::vector<Row> query(const std::string& sql, const std::vector<Value>& params,
                         size_t maxRows) override {
    std::vector<Row> rows;
    RowSink collect = [&](Row&& row) {
      rows.push_back(std::move(row));
      return rows.size() < maxRows;
    };
    runCached(sql, params, maxRows > 0 ? &collect : nullptr);
    return rows;
  }

  void queryEach(const std::string& sql, const std::vector<Value>& params,
                 const RowSink& sink) override {
    runCached(sql, params, &sink);
  }

  void execute(const std::string& sql) override {
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) failConnection();
    for (;;) {
      MYSQL_RES* res = mysql_use_result(db_);
      if (res) {
        while (mysql_fetch_row(res)) {
        }
        mysql_free_result(res);
      } else if (mysql_field_count(db_) != 0) {
        failConnection();
      }
      int rc = mysql_next_result(db_);
      if (rc < 0) break;
      if (rc > 0) failConnection();
    }
  }

  bool isValid() override {
    if (broken_) return false;
    if (mysql_ping(db_) != 0) {
      broken_ = true;
      return false;
    }
    return true;
  }

  bool isBroken() const override { return broken_; }

 private:
  MariaStmt prepare(const std::string& sql) {
    MYSQL_STMT* handle = mysql_stmt_init(db_);
    if (!handle) failConnection();
    MariaStmt s(handle);
    if (mysql_stmt_prepare(handle, sql.data(), sql.size()) != 0) failStatement(handle);
    s.paramCount = mysql_stmt_param_count(handle);
    return s;
  }

  static void checkParamCount(const MariaStmt& s, const std::vector<Value>& params) {
    if (s.paramCount != params.size()) {
      throw DbError("The statement has " + std::to_string(s.paramCount) + " parameter(s) but " +
                    std::to_string(params.size()) + " value(s) were given");
    }
  }

  // The statement from the cache, or prepared (and cached) now; rows go to `sink`
  // (none is made without one). A stale cached statement is retried before any row
  // was read, since the server refused it at execution.
  void runCached(const std::string& sql, const std::vector<Value>& params, const RowSink* sink) {
    if (MariaStmt* cached = cache_.find(sql)) {
      checkParamCount(*cached, params);
      try {
        run(*cached, params, sink);
        return;
      } catch (...) {
        const bool retry = stale_ && !broken_;
        cache_.take(sql);  // closed here
        if (!retry) throw;
      }
    }
    MariaStmt fresh = prepare(sql);
    checkParamCount(fresh, params);
    run(fresh, params, sink);
    if (!broken_ && !mayHaveWildcardColumns(sql)) cache_.insert(sql, std::move(fresh));
  }

  // Binds `params` (every call: the types go to the server each time), executes and
  // reads every result set to the end, unbuffered: each row of the first one goes to
  // `sink` as it arrives. A failure of the sink is raised once all is read.
  void run(MariaStmt& s, const std::vector<Value>& params, const RowSink* sink) {
    stale_ = false;
    MYSQL_STMT* st = s.st;
    std::vector<ParamBuffer> store(params.size());
    std::vector<MYSQL_BIND> binds(params.size());
    for (size_t i = 0; i < params.size(); ++i) bindParam(params[i], store[i], binds[i]);
    if (!binds.empty() && mysql_stmt_bind_param(st, binds.data()) != 0) failStatement(st);
    if (mysql_stmt_execute(st) != 0) {
      stale_ = isStaleStatement(mysql_stmt_errno(st));
      failStatement(st);
    }
    std::exception_ptr sinkFailure;
    readResult(s, sink, true, sinkFailure);
    // Further result sets (stored procedures) are read and dropped.
    for (;;) {
      int rc = mysql_stmt_next_result(st);
      if (rc < 0) break;
      if (rc > 0) failStatement(st);
      readResult(s, nullptr, false, sinkFailure);
    }
    if (sinkFailure) std::rethrow_exception(sinkFailure);
  }

  [[noreturn]] void failConnection() {
    unsigned int code = mysql_errno(db_);
    if (isConnectionFailure(code)) broken_ = true;
    throw DbError(mysql_error(db_));
  }

  [[noreturn]] void failStatement(MYSQL_STMT* st) {
    unsigned int code = mysql_stmt_errno(st);
    if (isConnectionFailure(code)) broken_ = true;
    throw DbError(mysql_stmt_error(st));
  }

  static void bindParam(const Value& v, ParamBuffer& p, MYSQL_BIND& b) {
    std::memset(&b, 0, sizeof b);
    auto text = [&](std::string s, enum_field_types type) {
      p.text = std::move(s);
      p.length = p.text.size();
      b.buffer_type = type;
      b.buffer = p.text.data();
      b.buffer_length = p.length;
      b.length = &p.length;
    };
    switch (v.kind()) {
      case Value::Kind::NUL:
        b.buffer_type = MYSQL_TYPE_NULL;
        break;
      case Value::Kind::BOOL:
        p.i = *v.get<bool>() ? 1 : 0;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &p.i;
        break;
      case Value::Kind::INT:
        p.i = *v.get<int64_t>();
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &p.i;
        break;
      case Value::Kind::UINT:
        p.i = static_cast<long long>(*v.get<uint64_t>());
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &p.i;
        b.is_unsigned = 1;
        break;
      case Value::Kind::DOUBLE:
        p.d = *v.get<double>();
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &p.d;
        break;
      case Value::Kind::DECIMAL:
        text(v.get<Decimal>()->text, MYSQL_TYPE_STRING);
        break;
      case Value::Kind::TEXT:
        text(*v.get<std::string>(), MYSQL_TYPE_STRING);
        break;
      case Value::Kind::BYTES: {
        const Bytes& bytes = *v.get<Bytes>();
        text(std::string(bytes.begin(), bytes.end()), MYSQL_TYPE_BLOB);
        break;
      }
      case Value::Kind::LOCAL_DATE_TIME:
      case Value::Kind::INSTANT: {
        LocalDateTime local = v.kind() == Value::Kind::INSTANT ? toLocal(*v.get<Instant>())
                                                               : *v.get<LocalDateTime>();
        p.t = toMysqlTime(local);
        b.buffer_type = local.kind == LocalDateTime::Kind::DATE   ? MYSQL_TYPE_DATE
                        : local.kind == LocalDateTime::Kind::TIME ? MYSQL_TYPE_TIME
                                                                  : MYSQL_TYPE_DATETIME;
        b.buffer = &p.t;
        b.buffer_length = sizeof p.t;
        break;
      }
      case Value::Kind::JSON:
        text(json::writePlain(*v.get<json::Json>()), MYSQL_TYPE_STRING);
        break;
    }
  }

  // Reads one result set to its end and frees it, handing its rows to `sink` while it
  // wants them (none is made without one); a sink's failure is kept in `sinkFailure`
  // and the rest is dropped. `first` marks the result set whose columns may be reused
  // between calls.
  void readResult(MariaStmt& s, const RowSink* sink, bool first, std::exception_ptr& sinkFailure) {
    MYSQL_STMT* st = s.st;
    MYSQL_RES* meta = mysql_stmt_result_metadata(st);
    if (!meta) {
      if (mysql_stmt_errno(st) != 0) failStatement(st);
      return;
    }
    struct MetaFree {
      MYSQL_RES* m;
      ~MetaFree() { mysql_free_result(m); }
    } metaFree{meta};
    unsigned int n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    auto labelOf = [](const MYSQL_FIELD& f) {
      std::string_view label(f.name ? f.name : "", f.name ? f.name_length : 0);
      if (label.empty() && f.org_name) label = std::string_view(f.org_name, f.org_name_length);
      return label;
    };
    bool reuse = first && s.columns && s.labels.size() == n;
    for (unsigned int i = 0; reuse && i < n; ++i) reuse = s.labels[i] == labelOf(fields[i]);
    std::shared_ptr<const Columns> columns;
    if (reuse) {
      columns = s.columns;
    } else {
      std::vector<std::string> labels;
      labels.reserve(n);
      for (unsigned int i = 0; i < n; ++i) labels.emplace_back(labelOf(fields[i]));
      if (first) s.labels = labels;
      columns = std::make_shared<const Columns>(std::move(labels));
      if (first) s.columns = columns;
    }
    s.cols.assign(n, ColumnBuffer{});
    s.resultBinds.assign(n, MYSQL_BIND{});
    for (unsigned int i = 0; i < n; ++i) {
      s.cols[i].kind = classify(fields[i]);
      bindColumn(s.cols[i], fields[i], s.resultBinds[i]);
    }
    if (n > 0 && mysql_stmt_bind_result(st, s.resultBinds.data()) != 0) failStatement(st);
    bool wanted = sink != nullptr;
    for (;;) {
      int rc = mysql_stmt_fetch(st);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) failStatement(st);
      if (!wanted) continue;
      std::vector<Value> values(columns->size());
      for (unsigned int i = 0; i < n; ++i) {
        values[columns->slotOf(i)] = columnValue(st, s.cols[i], s.resultBinds[i], i);
      }
      try {
        wanted = (*sink)(Row(columns, std::move(values)));
      } catch (...) {
        sinkFailure = std::current_exception();
        wanted = false;
      }
    }
    mysql_stmt_free_result(st);
  }

  Value columnValue(MYSQL_STMT* st, ColumnBuffer& c, const MYSQL_BIND& bound, unsigned int index) {
    if (c.isNull || c.kind == Col::NUL) return Value();
    switch (c.kind) {
      case Col::INT:
        if (c.isUnsigned) return Value(static_cast<unsigned long long>(c.i));
        return Value(static_cast<int64_t>(c.i));
      case Col::BOOL:
        return Value(c.i != 0);
      case Col::BIT_BOOL:
      case Col::BITS: {
        uint64_t v = 0;
        for (unsigned long k = 0; k < std::min<unsigned long>(c.length, 8); ++k) {
          v = (v << 8) | static_cast<uint8_t>(c.buf[k]);
        }
        if (c.kind == Col::BIT_BOOL) return Value(v != 0);
        return Value(v);
      }
      case Col::DOUBLE:
        return Value(c.d);
      case Col::DATE:
      case Col::TIME:
      case Col::DATE_TIME:
        return Value(fromMysqlTime(c.t, c.kind));
      default:
        break;
    }
    std::string data;
    if (c.length > c.buf.size()) {
      // Longer than the bound buffer: fetch the whole value into its own buffer (the
      // statement keeps using the bound one for later rows).
      data.assign(c.length, '\0');
      MYSQL_BIND b = bound;
      b.buffer = data.data();
      b.buffer_length = c.length;
      unsigned long len = 0;
      b.length = &len;
      if (mysql_stmt_fetch_column(st, &b, index, 0) != 0) failStatement(st);
      data.resize(std::min<unsigned long>(len, c.length));
    } else {
      data.assign(c.buf.data(), c.length);
    }
    if (c.kind == Col::DECIMAL) return Value(Decimal{std::move(data)});
    if (c.kind == Col::BYTES) return Value(Bytes(data.begin(), data.end()));
    return Value(std::move(data));
  }

  MYSQL* db_;
  bool broken_ = false;
  bool stale_ = false;  // the last execute was refused as stale
  StatementCache<MariaStmt> cache_;
};

}  // namespace

std::unique_ptr<DriverConnection> openMariaDb(const JdbcUrl& url, const ConnectSettings& settings) {
  initLibrary();
  MYSQL* db = mysql_init(nullptr);
  if (!db) throw DbError("Out of memory creating a MySQL connection");
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned int localInfile = 0;
  mysql_optionsv(db, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  my_bool reconnect = 0;
  mysql_optionsv(db, MYSQL_OPT_RECONNECT, &reconnect);
  unsigned int connectTimeout = secondsOf(url.param("connectTimeout"), 10);
  mysql_optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  if (auto socketTimeout = url.param("socketTimeout")) {
    unsigned int s = secondsOf(socketTimeout, 0);
    if (s > 0) {
      mysql_optionsv(db, MYSQL_OPT_READ_TIMEOUT, &s);
      mysql_optionsv(db, MYSQL_OPT_WRITE_TIMEOUT, &s);
    }
  }
  std::string sslMode = text::toUpperAscii(url.param("sslMode").value_or(""));
  bool useSsl = text::equalsIgnoreCaseAscii(url.param("useSSL").value_or(""), "true") ||
                text::equalsIgnoreCaseAscii(url.param("requireSSL").value_or(""), "true");
  bool verify = sslMode == "VERIFY_CA" || sslMode == "VERIFY_IDENTITY";
  if (useSsl || verify || sslMode == "REQUIRED") {
    my_bool on = 1;
    mysql_optionsv(db, MYSQL_OPT_SSL_ENFORCE, &on);
    if (verify) mysql_optionsv(db, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    if (auto ca = url.param("serverSslCert")) mysql_optionsv(db, MYSQL_OPT_SSL_CA, ca->c_str());
  }
  std::string host = url.host.empty() ? "localhost" : url.host;
  auto user = effectiveUser(url, settings);
  auto password = effectivePassword(url, settings);
  if (!mysql_real_connect(db, host.c_str(), user ? user->c_str() : nullptr,
                          password ? password->c_str() : nullptr,
                          url.database.empty() ? nullptr : url.database.c_str(),
                          static_cast<unsigned int>(url.port ? url.port : 3306), nullptr,
                          CLIENT_MULTI_RESULTS)) {
    std::string message = mysql_error(db);
    mysql_close(db);
    throw DbError(message);
  }
  return std::make_unique<MariaDbConnection>(db);
}

}  // namespace nivra::dao
