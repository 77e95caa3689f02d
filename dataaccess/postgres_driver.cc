// PostgreSQL connections through libpq.
//
// "?" placeholders become "$n" (pg_placeholders.h) and are bound natively; bytes
// travel in binary form, every other value as typed text. Each connection keeps up
// to 64 named prepared statements (PQprepare, then PQexecPrepared; statement_cache.h),
// one per SQL text and list of parameter types.
// Results arrive as text and are typed by column type:
//   int2/int4/int8/oid -> integers, numeric -> exact decimals, float4/8 -> doubles,
//   bool -> booleans, bytea -> bytes, date/time/timestamp -> local date/time values,
//   timestamptz -> instants; everything else -> text.
// URL parameters honoured: user, password, sslmode (libpq's modes), connectTimeout
// (seconds), ApplicationName. The client encoding is always UTF8.
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "dataaccess/db_error.h"
#include "dataaccess/driver.h"
#include "dataaccess/pg_placeholders.h"
#include "dataaccess/statement_cache.h"
#include "session/base/text.h"

namespace nivra::dao {

namespace {

enum Oid : unsigned {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kNumeric = 1700,
};

int digits(std::string_view s, size_t pos, size_t count, bool* ok) {
  int v = 0;
  if (pos + count > s.size()) {
    *ok = false;
    return 0;
  }
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      *ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// "hh:mm:ss[.ffffff]" at `pos`; returns the position after it.
size_t parseClock(std::string_view s, size_t pos, LocalDateTime& t, bool* ok) {
  t.hour = digits(s, pos, 2, ok);
  t.minute = digits(s, pos + 3, 2, ok);
  t.second = digits(s, pos + 6, 2, ok);
  if (!*ok || s[pos + 2] != ':' || s[pos + 5] != ':') {
    *ok = false;
    return pos;
  }
  pos += 8;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    int us = 0;
    size_t count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (count < 6) us = us * 10 + (s[pos] - '0');
      ++count;
      ++pos;
    }
    for (size_t k = count; k < 6; ++k) us *= 10;
    if (pos == start) *ok = false;
    t.micros = us;
  }
  return pos;
}

std::optional<Value> parseTemporal(std::string_view s, unsigned oid) {
  bool ok = true;
  LocalDateTime t;
  if (oid == kTime) {
    t.kind = LocalDateTime::Kind::TIME;
    size_t end = parseClock(s, 0, t, &ok);
    if (!ok || end != s.size()) return std::nullopt;
    t.year = 1970;
    return Value(t);
  }
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  t.year = digits(s, 0, 4, &ok);
  t.month = digits(s, 5, 2, &ok);
  t.day = digits(s, 8, 2, &ok);
  if (!ok) return std::nullopt;
  if (oid == kDate) {
    if (s.size() != 10) return std::nullopt;
    t.kind = LocalDateTime::Kind::DATE;
    return Value(t);
  }
  if (s.size() < 19 || s[10] != ' ') return std::nullopt;
  t.kind = LocalDateTime::Kind::DATE_TIME;
  size_t pos = parseClock(s, 11, t, &ok);
  if (!ok) return std::nullopt;
  if (oid == kTimestamp) {
    if (pos != s.size()) return std::nullopt;
    return Value(t);
  }
  // timestamptz: "+hh", "+hh:mm" or "+hh:mm:ss".
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
  int sign = s[pos] == '-' ? -1 : 1;
  int offset = digits(s, pos + 1, 2, &ok) * 3600;
  size_t p = pos + 3;
  if (p < s.size() && s[p] == ':') {
    offset += digits(s, p + 1, 2, &ok) * 60;
    p += 3;
  }
  if (p < s.size() && s[p] == ':') {
    offset += digits(s, p + 1, 2, &ok);
    p += 3;
  }
  if (!ok || p != s.size()) return std::nullopt;
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  time_t utc = timegm(&tm) - sign * offset;
  return Value(Instant{std::chrono::system_clock::from_time_t(utc) + std::chrono::microseconds(t.micros)});
}

Bytes decodeBytea(std::string_view s) {
  Bytes out;
  if (s.size() >= 2 && s[0] == '\\' && s[1] == 'x') {
    out.reserve((s.size() - 2) / 2);
    auto hexv = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return 0;
    };
    for (size_t i = 2; i + 1 < s.size(); i += 2) {
      out.push_back(static_cast<uint8_t>(hexv(s[i]) * 16 + hexv(s[i + 1])));
    }
    return out;
  }
  // The old escape format: \\ and \ooo.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size()) {
      out.push_back(static_cast<uint8_t>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(static_cast<uint8_t>(s[i]));
    }
  }
  return out;
}

Value columnValue(const char* data, int length, unsigned oid) {
  std::string_view s(data, static_cast<size_t>(length));
  switch (oid) {
    case kBool:
      return Value(s == "t");
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      if (auto v = text::parseInt64(s)) return Value(*v);
      break;
    case kFloat4:
    case kFloat8:
      return Value(std::strtod(std::string(s).c_str(), nullptr));
    case kNumeric:
      return Value(Decimal{std::string(s)});
    case kBytea:
      return Value(decodeBytea(s));
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestamptz:
      if (auto v = parseTemporal(s, oid)) return *v;
      break;
    default:
      break;
  }
  return Value(std::string(s));
}

std::string temporalText(const LocalDateTime& t) {
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year, t.month, t.day);
  char clock[48];
  std::snprintf(clock, sizeof clock, "%s%02d:%02d:%02d.%06d", t.negative ? "-" : "", t.hour, t.minute,
                t.second, t.micros);
  switch (t.kind) {
    case LocalDateTime::Kind::DATE: return date;
    case LocalDateTime::Kind::TIME: return clock;
    case LocalDateTime::Kind::DATE_TIME: break;
  }
  return std::string(date) + " " + clock;
}

struct BoundParams {
  std::vector<std::string> text;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  std::vector<unsigned> types;
};

BoundParams bindParams(const std::vector<Value>& params) {
  BoundParams b;
  size_t n = params.size();
  b.text.resize(n);
  b.values.assign(n, nullptr);
  b.lengths.assign(n, 0);
  b.formats.assign(n, 0);
  b.types.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const Value& v = params[i];
    std::string& t = b.text[i];
    switch (v.kind()) {
      case Value::Kind::NUL:
        continue;
      case Value::Kind::BOOL:
        t = *v.get<bool>() ? "true" : "false";
        b.types[i] = kBool;
        break;
      case Value::Kind::INT:
        t = std::to_string(*v.get<int64_t>());
        b.types[i] = kInt8;
        break;
      case Value::Kind::UINT:
        t = std::to_string(*v.get<uint64_t>());
        b.types[i] = kNumeric;
        break;
      case Value::Kind::DOUBLE:
        t = text::javaDouble(*v.get<double>());
        b.types[i] = kFloat8;
        break;
      case Value::Kind::DECIMAL:
        t = v.get<Decimal>()->text;
        b.types[i] = kNumeric;
        break;
      case Value::Kind::TEXT:
        t = *v.get<std::string>();
        break;
      case Value::Kind::BYTES: {
        const Bytes& bytes = *v.get<Bytes>();
        t.assign(bytes.begin(), bytes.end());
        b.formats[i] = 1;
        b.types[i] = kBytea;
        break;
      }
      case Value::Kind::LOCAL_DATE_TIME: {
        const LocalDateTime& l = *v.get<LocalDateTime>();
        t = temporalText(l);
        b.types[i] = l.kind == LocalDateTime::Kind::DATE   ? kDate
                     : l.kind == LocalDateTime::Kind::TIME ? kTime
                                                           : kTimestamp;
        break;
      }
      case Value::Kind::INSTANT: {
        using namespace std::chrono;
        auto us = duration_cast<microseconds>(v.get<Instant>()->at.time_since_epoch()).count();
        time_t secs = static_cast<time_t>(us / 1000000 - (us % 1000000 < 0 ? 1 : 0));
        int micros = static_cast<int>(((us % 1000000) + 1000000) % 1000000);
        struct tm tm {};
        gmtime_r(&secs, &tm);
        LocalDateTime l = LocalDateTime::dateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                                  tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
        t = temporalText(l) + "+00";
        b.types[i] = kTimestamptz;
        break;
      }
      case Value::Kind::JSON:
        t = json::writePlain(*v.get<json::Json>());
        break;
    }
    b.values[i] = t.data();
    b.lengths[i] = static_cast<int>(t.size());
  }
  return b;
}

void ignoreNotice(void*, const char*) {}

bool isStaleState(const std::string& state) { return state == "0A000" || state == "26000"; }

class PostgresConnection : public DriverConnection {
 public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {
    PQsetNoticeProcessor(conn_, &ignoreNotice, nullptr);
  }
  // The server drops the connection's prepared statements with it.
  ~PostgresConnection() override { PQfinish(conn_); }

  // A statement is prepared under a name of its own the first time its text is run
  // with a given list of parameter types, and only executed afterwards. A cached one
  // that fails as stale (a changed result type, 0A000; an unknown name, 26000) is
  // dropped and, outside a transaction block, prepared afresh and run once more: the
  // server refused it before it ran. Other failures leave it cached (an execution
  // error does not change a prepared statement).
  std::vector<Row> query(const std::string& sql, const std::vector<Value>& params,
                         size_t maxRows) override {
    BoundParams b = bindParams(params);
    const int n = static_cast<int>(params.size());
    std::string key = cacheKey(sql, b.types);
    if (PgStmt* cached = cache_.find(key)) {
      checkCount(cached->placeholders, params.size());
      PGresult* res = PQexecPrepared(conn_, cached->name.c_str(), n, b.values.data(), b.lengths.data(),
                                     b.formats.data(), 0);
      Result guard{res};
      if (succeeded(res)) return readRows(res, maxRows);
      const std::string state = sqlState(res);
      if (!isStaleState(state) || isBroken()) check(res);
      std::optional<PgStmt> old = cache_.take(key);
      if (state != "26000") retire(std::move(old->name));
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE) check(res);
    }
    std::string name = prepareAndCache(sql, std::move(key), b, params.size());
    PGresult* res = PQexecPrepared(conn_, name.c_str(), n, b.values.data(), b.lengths.data(),
                                   b.formats.data(), 0);
    Result guard{res};
    check(res);
    std::vector<Row> rows = readRows(res, maxRows);
    flushRetired();
    return rows;
  }

  // Prepares `sql` on the server under a fresh name and caches it under `key` (the
  // statement it pushes out of the cache is retired); the name to execute.
  std::string prepareAndCache(const std::string& sql, std::string key, const BoundParams& b,
                              size_t paramCount) {
    MappedSql mapped = mapPlaceholders(sql);
    checkCount(mapped.placeholders, paramCount);
    flushRetired();
    std::string name = "nivra_stmt_" + std::to_string(++statements_);
    {
      PGresult* prepared = PQprepare(conn_, name.c_str(), mapped.sql.c_str(),
                                     static_cast<int>(paramCount), b.types.data());
      Result guard{prepared};
      check(prepared);
    }
    // Prepared on the server: cached whatever the execution gives.
    if (std::optional<PgStmt> out = cache_.insert(std::move(key), PgStmt{name, mapped.placeholders})) {
      retire(std::move(out->name));
    }
    return name;
  }

  // The same statement handling in single-row mode: each row goes to the sink as it
  // arrives. A stale cached statement is retried as above, before any row was seen.
  void queryEach(const std::string& sql, const std::vector<Value>& params,
                 const RowSink& sink) override {
    BoundParams b = bindParams(params);
    const int n = static_cast<int>(params.size());
    std::string key = cacheKey(sql, b.types);
    if (PgStmt* cached = cache_.find(key)) {
      checkCount(cached->placeholders, params.size());
      Streamed out = stream(cached->name, b, n, sink);
      if (!out.failure) return;
      if (!out.statementFailed || out.delivered || !isStaleState(out.state) || isBroken()) {
        std::rethrow_exception(out.failure);
      }
      std::optional<PgStmt> old = cache_.take(key);
      if (out.state != "26000") retire(std::move(old->name));
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE) std::rethrow_exception(out.failure);
    }
    std::string name = prepareAndCache(sql, std::move(key), b, params.size());
    Streamed out = stream(name, b, n, sink);
    flushRetired();
    if (out.failure) std::rethrow_exception(out.failure);
  }

  void execute(const std::string& sql) override {
    PGresult* res = PQexec(conn_, sql.c_str());
    Result guard{res};
    check(res);
  }

  bool isValid() override {
    if (PQstatus(conn_) != CONNECTION_OK) return false;
    PGresult* res = PQexec(conn_, "");
    Result guard{res};
    return res && PQresultStatus(res) == PGRES_EMPTY_QUERY && PQstatus(conn_) == CONNECTION_OK;
  }

  bool isBroken() const override { return PQstatus(conn_) != CONNECTION_OK; }

 private:
  struct Result {
    PGresult* r;
    ~Result() { PQclear(r); }
  };

  struct PgStmt {
    std::string name;
    size_t placeholders = 0;
  };

  // The parameter count, the parameter types, then the SQL text: one statement per
  // text and list of types, since the types are fixed when a statement is prepared.
  static std::string cacheKey(const std::string& sql, const std::vector<unsigned>& types) {
    std::string key = std::to_string(types.size());
    key += ':';
    key.append(reinterpret_cast<const char*>(types.data()), types.size() * sizeof(unsigned));
    key += sql;
    return key;
  }

  static void checkCount(size_t placeholders, size_t given) {
    if (placeholders != given) {
      throw DbError("The statement has " + std::to_string(placeholders) + " parameter(s) but " +
                    std::to_string(given) + " value(s) were given");
    }
  }

  static bool succeeded(PGresult* res) {
    ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY;
  }

  static std::string sqlState(PGresult* res) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
  }

  // The column labels and types of a result.
  struct Shape {
    std::shared_ptr<const Columns> columns;
    std::vector<unsigned> types;
  };

  static Shape shapeOf(PGresult* res) {
    Shape shape;
    int n = PQnfields(res);
    std::vector<std::string> labels;
    for (int c = 0; c < n; ++c) {
      labels.emplace_back(PQfname(res, c));
      shape.types.push_back(PQftype(res, c));
    }
    shape.columns = std::make_shared<const Columns>(std::move(labels));
    return shape;
  }

  static Row rowOf(PGresult* res, int row, const Shape& shape) {
    std::vector<Value> values(shape.columns->size());
    for (int c = 0; c < static_cast<int>(shape.types.size()); ++c) {
      Value v;
      if (!PQgetisnull(res, row, c)) {
        v = columnValue(PQgetvalue(res, row, c), PQgetlength(res, row, c), shape.types[static_cast<size_t>(c)]);
      }
      values[shape.columns->slotOf(static_cast<size_t>(c))] = std::move(v);
    }
    return Row(shape.columns, std::move(values));
  }

  static std::vector<Row> readRows(PGresult* res, size_t maxRows) {
    std::vector<Row> rows;
    if (PQresultStatus(res) != PGRES_TUPLES_OK) return rows;
    Shape shape = shapeOf(res);
    size_t count = std::min(static_cast<size_t>(PQntuples(res)), maxRows);
    rows.reserve(count);
    for (size_t r = 0; r < count; ++r) rows.push_back(rowOf(res, static_cast<int>(r), shape));
    return rows;
  }

  // How a streamed statement ended: `failure` is set when it or the sink failed.
  struct Streamed {
    std::exception_ptr failure;
    bool statementFailed = false;  // the server refused or failed the statement
    bool delivered = false;        // at least one row reached the sink
    std::string state;             // SQLSTATE of the statement's failure
  };

  // Runs a prepared statement in single-row mode and reads every result to the end,
  // each row to `sink` while it wants them.
  Streamed stream(const std::string& name, const BoundParams& b, int n, const RowSink& sink) {
    if (!PQsendQueryPrepared(conn_, name.c_str(), n, b.values.data(), b.lengths.data(),
                             b.formats.data(), 0)) {
      std::string message = text::trim(PQerrorMessage(conn_));
      throw DbError(message.empty() ? "PostgreSQL statement could not be sent" : message);
    }
    PQsetSingleRowMode(conn_);
    Streamed out;
    std::optional<Shape> shape;
    bool wanted = true;
    while (PGresult* res = PQgetResult(conn_)) {
      Result guard{res};
      ExecStatusType status = PQresultStatus(res);
      if (status == PGRES_SINGLE_TUPLE) {
        if (!wanted) continue;
        if (!shape) shape = shapeOf(res);
        try {
          out.delivered = true;
          wanted = sink(rowOf(res, 0, *shape));
        } catch (...) {
          out.failure = std::current_exception();
          wanted = false;
        }
      } else if (!succeeded(res) && !out.failure) {
        out.statementFailed = true;
        out.state = sqlState(res);
        try {
          check(res);
        } catch (...) {
          out.failure = std::current_exception();
        }
      }
    }
    return out;
  }

  // A statement that left the cache is deallocated on the server once no
  // transaction block is open (a failing DEALLOCATE must not abort one).
  void retire(std::string name) { retired_.push_back(std::move(name)); }

  void flushRetired() {
    while (!retired_.empty() && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      PGresult* res = PQexec(conn_, ("DEALLOCATE " + retired_.back()).c_str());
      PQclear(res);  // an unknown name is of no concern
      retired_.pop_back();
    }
  }

  void check(PGresult* res) {
    if (succeeded(res)) return;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* severity = res ? PQresultErrorField(res, PG_DIAG_SEVERITY) : nullptr;
    std::string message;
    if (primary) {
      message = std::string(severity ? severity : "ERROR") + ": " + primary;
    } else {
      message = text::trim(PQerrorMessage(conn_));
      if (message.empty()) message = "PostgreSQL statement failed";
    }
    throw DbError(message);
  }

  PGconn* conn_;
  StatementCache<PgStmt> cache_;
  uint64_t statements_ = 0;  // names are never reused on a connection
  std::vector<std::string> retired_;
};

}  // namespace

std::unique_ptr<DriverConnection> openPostgres(const JdbcUrl& url, const ConnectSettings& settings) {
  std::vector<std::pair<std::string, std::string>> kv;
  kv.emplace_back("host", url.host.empty() ? "localhost" : url.host);
  kv.emplace_back("port", std::to_string(url.port ? url.port : 5432));
  if (!url.database.empty()) kv.emplace_back("dbname", url.database);
  if (auto user = effectiveUser(url, settings)) kv.emplace_back("user", *user);
  if (auto password = effectivePassword(url, settings)) kv.emplace_back("password", *password);
  kv.emplace_back("client_encoding", "UTF8");
  std::string timeout = "10";
  if (auto t = url.param("connectTimeout"); t && text::parseInt32(*t) && *text::parseInt32(*t) > 0) {
    timeout = *t;
  }
  kv.emplace_back("connect_timeout", timeout);
  if (auto mode = url.param("sslmode")) kv.emplace_back("sslmode", *mode);
  if (auto app = url.param("ApplicationName")) kv.emplace_back("application_name", *app);
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [k, v] : kv) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!conn) throw DbError("Out of memory creating a PostgreSQL connection");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = text::trim(PQerrorMessage(conn));
    PQfinish(conn);
    throw DbError(message.empty() ? "PostgreSQL connection failed" : message);
  }
  return std::make_unique<PostgresConnection>(conn);
}

}  // namespace nivra::dao
