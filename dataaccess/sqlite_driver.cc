// SQLite connections through libsqlite3.
//
// "jdbc:sqlite:" or "jdbc:sqlite::memory:" is a private in-memory database (one per
// connection), "jdbc:sqlite:file:..." an SQLite URI, anything else a file path.
// Values come back by storage class (INTEGER -> integer, REAL -> double, TEXT ->
// text, BLOB -> bytes); an integer column declared BOOLEAN or BOOL reads as a
// boolean. Dates are bound as text "yyyy-MM-dd HH:mm:ss[.ffffff]". Only the first
// statement of the text runs. URL parameter: busy_timeout (ms, default 5000).
// Each connection keeps up to 64 prepared statements by SQL text (statement_cache.h).
#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <utility>

#include "dataaccess/db_error.h"
#include "dataaccess/driver.h"
#include "dataaccess/statement_cache.h"
#include "session/base/text.h"

namespace nivra::dao {

namespace {

std::string temporalText(const LocalDateTime& t) {
  char b[64];
  switch (t.kind) {
    case LocalDateTime::Kind::DATE:
      std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.year, t.month, t.day);
      return b;
    case LocalDateTime::Kind::TIME:
      std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.hour, t.minute, t.second);
      break;
    case LocalDateTime::Kind::DATE_TIME:
      std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second);
      break;
  }
  std::string s = b;
  if (t.micros) {
    std::snprintf(b, sizeof b, ".%06d", t.micros);
    s += b;
  }
  return s;
}

bool declaredBoolean(const char* decl) {
  if (!decl) return false;
  std::string d = text::toUpperAscii(decl);
  return d == "BOOLEAN" || d == "BOOL";
}

// One prepared statement, finalized with its owner.
struct SqliteStmt {
  sqlite3_stmt* st = nullptr;
  explicit SqliteStmt(sqlite3_stmt* s) : st(s) {}
  SqliteStmt(SqliteStmt&& o) noexcept : st(std::exchange(o.st, nullptr)) {}
  SqliteStmt& operator=(SqliteStmt&&) = delete;
  ~SqliteStmt() { sqlite3_finalize(st); }
};

class SqliteConnection : public DriverConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    cache_.takeAll();  // finalized before the connection closes
    sqlite3_close_v2(db_);
  }

  // A statement prepared in an earlier call is reused (StatementCache, keyed by the
  // SQL text). After every use it is reset and its bindings cleared, so it holds no
  // lock and no pointer to a caller's values; one that failed is finalized, and one
  // that failed as stale (SQLITE_SCHEMA) is prepared afresh and run once more.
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
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw DbError(message);
    }
  }

  bool isValid() override { return true; }
  bool isBroken() const override { return false; }

 private:
  [[noreturn]] void fail() { throw DbError(sqlite3_errmsg(db_)); }

  static void checkCount(sqlite3_stmt* st, const std::vector<Value>& params) {
    int expected = sqlite3_bind_parameter_count(st);
    if (static_cast<size_t>(expected) != params.size()) {
      throw DbError("The statement has " + std::to_string(expected) + " parameter(s) but " +
                    std::to_string(params.size()) + " value(s) were given");
    }
  }

  // The statement from the cache, or prepared (and cached) now; rows go to `sink`
  // (none is made without one). A stale one fails in its first step, before any row.
  void runCached(const std::string& sql, const std::vector<Value>& params, const RowSink* sink) {
    if (SqliteStmt* cached = cache_.find(sql)) {
      checkCount(cached->st, params);
      try {
        run(cached->st, params, sink);
        return;
      } catch (...) {
        const bool retry = stale_;
        cache_.take(sql);  // finalized here
        if (!retry) throw;
      }
    }
    sqlite3_stmt* handle = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &handle, nullptr);
    SqliteStmt fresh(handle);
    if (rc != SQLITE_OK) fail();
    if (!handle) {
      if (!params.empty()) throw DbError("The statement has 0 parameter(s) but " + std::to_string(params.size()) + " value(s) were given");
      return;  // only blanks or comments
    }
    checkCount(handle, params);
    run(handle, params, sink);
    cache_.insert(sql, std::move(fresh));
  }

  // Steps through the statement, each row to `sink` as it is read. Once no more rows
  // are wanted (or the sink failed, which is raised at the end), a reading statement
  // stops; a writing one runs to its end.
  void run(sqlite3_stmt* st, const std::vector<Value>& params, const RowSink* sink) {
    stale_ = false;
    // However the use ends: back to the start, no bindings (the bound text lives in
    // `keep` and the caller's values, both gone after this call).
    struct Rewind {
      sqlite3_stmt* st;
      ~Rewind() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
      }
    } rewind{st};
    std::vector<std::string> keep(params.size());
    for (size_t i = 0; i < params.size(); ++i) bind(st, static_cast<int>(i + 1), params[i], keep[i]);

    std::shared_ptr<const Columns> columns;
    std::vector<bool> booleans;
    int n = 0;
    bool readOnly = sqlite3_stmt_readonly(st) != 0;
    bool wanted = sink != nullptr;
    std::exception_ptr sinkFailure;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        stale_ = rc == SQLITE_SCHEMA;
        fail();
      }
      if (!wanted) {
        if (readOnly) break;  // nothing more to do; a writing statement runs to the end
        continue;
      }
      if (!columns) {
        // Read once the statement runs: a schema change re-prepares it in the first step.
        n = sqlite3_column_count(st);
        booleans.assign(static_cast<size_t>(n), false);
        std::vector<std::string> labels;
        for (int c = 0; c < n; ++c) {
          const char* name = sqlite3_column_name(st, c);
          labels.emplace_back(name ? name : "");
          booleans[static_cast<size_t>(c)] = declaredBoolean(sqlite3_column_decltype(st, c));
        }
        columns = std::make_shared<const Columns>(std::move(labels));
      }
      std::vector<Value> values(columns->size());
      for (int c = 0; c < n; ++c) {
        values[columns->slotOf(static_cast<size_t>(c))] = column(st, c, booleans[static_cast<size_t>(c)]);
      }
      try {
        wanted = (*sink)(Row(columns, std::move(values)));
      } catch (...) {
        sinkFailure = std::current_exception();
        wanted = false;
      }
    }
    if (sinkFailure) std::rethrow_exception(sinkFailure);
  }

  static void bind(sqlite3_stmt* st, int index, const Value& v, std::string& keep) {
    switch (v.kind()) {
      case Value::Kind::NUL:
        sqlite3_bind_null(st, index);
        return;
      case Value::Kind::BOOL:
        sqlite3_bind_int64(st, index, *v.get<bool>() ? 1 : 0);
        return;
      case Value::Kind::INT:
        sqlite3_bind_int64(st, index, *v.get<int64_t>());
        return;
      case Value::Kind::DOUBLE:
        sqlite3_bind_double(st, index, *v.get<double>());
        return;
      case Value::Kind::BYTES: {
        const Bytes& b = *v.get<Bytes>();
        sqlite3_bind_blob64(st, index, b.data(), b.size(), SQLITE_STATIC);
        return;
      }
      case Value::Kind::UINT:
      case Value::Kind::DECIMAL:
      case Value::Kind::TEXT:
      case Value::Kind::JSON:
        keep = v.toString();
        break;
      case Value::Kind::LOCAL_DATE_TIME:
        keep = temporalText(*v.get<LocalDateTime>());
        break;
      case Value::Kind::INSTANT:
        keep = temporalText(toLocal(*v.get<Instant>()));
        break;
    }
    sqlite3_bind_text64(st, index, keep.data(), keep.size(), SQLITE_STATIC, SQLITE_UTF8);
  }

  static Value column(sqlite3_stmt* st, int c, bool boolean) {
    switch (sqlite3_column_type(st, c)) {
      case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(st, c);
        if (boolean) return Value(v != 0);
        return Value(v);
      }
      case SQLITE_FLOAT:
        return Value(sqlite3_column_double(st, c));
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return Value(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c))));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, c));
        size_t n = static_cast<size_t>(sqlite3_column_bytes(st, c));
        return Value(p ? Bytes(p, p + n) : Bytes());
      }
      default:
        return Value();
    }
  }

  sqlite3* db_;
  bool stale_ = false;  // the last step failed with SQLITE_SCHEMA
  StatementCache<SqliteStmt> cache_;
};

}  // namespace

std::unique_ptr<DriverConnection> openSqlite(const JdbcUrl& url, const ConnectSettings&) {
  std::string path = url.database;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (path.empty()) path = ":memory:";
  if (path.rfind("file:", 0) == 0) flags |= SQLITE_OPEN_URI;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    throw DbError("Cannot open SQLite database: " + message);
  }
  int busy = 5000;
  if (auto t = url.param("busy_timeout")) {
    if (auto v = text::parseInt32(*t); v && *v >= 0) busy = *v;
  }
  sqlite3_busy_timeout(db, busy);
  sqlite3_extended_result_codes(db, 0);
  return std::make_unique<SqliteConnection>(db);
}

}  // namespace nivra::dao
