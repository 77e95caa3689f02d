// One table of behaviour cases, run on every engine: SQLite always, MariaDB and
// PostgreSQL when their private servers are up (scripts/test-services.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "dataaccess/dao.h"
#include "dataaccess/dao_log.h"
#include "dataaccess/data_source.h"
#include "dataaccess/db_error.h"
#include "dataaccess/testing/test_engines.h"
#include "session/base/errors.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "session/base/text.h"

namespace nivra::dao {
namespace {

using testing::EngineId;
using testing::EngineLabel;
using testing::makeSource;
using testing::TestEngine;
using testing::uniqueName;

// ---- the typed-value table ---------------------------------------------------------

// What one engine stores a parameter as and what it reads back; a null type skips
// the case on that engine.
struct PerEngine {
  const char* type;
  Value expected;
};

// One value inserted on every engine that has a column type for it. The parameter is the same
// everywhere, while the column type and the value read back may differ per engine.
struct TypedCase {
  const char* name;
  Value param;
  PerEngine sqlite;
  PerEngine mariadb;
  PerEngine postgres;
};

const std::string kLongText(5000, 'x');
// Holds a zero byte, a question mark and a quote, which would cut the value short or disturb the
// statement if bytes were handled as C strings or pasted into the SQL.
const Bytes kBytes{0x00, 0x01, 0xff, '?', '\''};

// The numbers sit where precision is easily lost: 9007199254740993 is 2^53 + 1, which a double
// would round to 9007199254740992, and 18446744073709551615 is the largest uint64_t, so only
// MariaDB's BIGINT UNSIGNED gets that case.
std::vector<TypedCase> typedCases() {
  auto dt = LocalDateTime::dateTime(2024, 1, 2, 3, 4, 5, 123456);
  auto date = LocalDateTime::date(2024, 2, 29);
  auto time = LocalDateTime::time(13, 14, 15);
  // Expected values follow the column, not the parameter. SQLite has no date or time storage, so
  // those come back as text, and its NUMERIC turns the exact decimal into a double. On MariaDB an
  // integer 1 stored in TINYINT(1) reads back as true, while BIT(12) stays an integer.
  return {
      {"integer", Value(42), {"INTEGER", Value(42)}, {"INT", Value(42)}, {"INTEGER", Value(42)}},
      {"big integer above 2^53", Value(int64_t{9007199254740993}),
       {"INTEGER", Value(int64_t{9007199254740993})},
       {"BIGINT", Value(int64_t{9007199254740993})},
       {"BIGINT", Value(int64_t{9007199254740993})}},
      {"unsigned above the signed range", Value(uint64_t{18446744073709551615u}),
       {nullptr, Value()},
       {"BIGINT UNSIGNED", Value(uint64_t{18446744073709551615u})},
       {nullptr, Value()}},
      {"exact decimal", Value(Decimal{"12345678901234.500000"}),
       {"NUMERIC", Value(12345678901234.5)},
       {"DECIMAL(20,6)", Value(Decimal{"12345678901234.500000"})},
       {"NUMERIC(20,6)", Value(Decimal{"12345678901234.500000"})}},
      {"double", Value(0.1), {"REAL", Value(0.1)}, {"DOUBLE", Value(0.1)},
       {"DOUBLE PRECISION", Value(0.1)}},
      {"text with quotes, ? and a 4-byte character", Value("h\xC3\xA9llo \xF0\x9F\x98\x80 '\"?;"),
       {"TEXT", Value("h\xC3\xA9llo \xF0\x9F\x98\x80 '\"?;")},
       {"VARCHAR(100)", Value("h\xC3\xA9llo \xF0\x9F\x98\x80 '\"?;")},
       {"VARCHAR(100)", Value("h\xC3\xA9llo \xF0\x9F\x98\x80 '\"?;")}},
      {"long text", Value(kLongText), {"TEXT", Value(kLongText)}, {"TEXT", Value(kLongText)},
       {"TEXT", Value(kLongText)}},
      {"bytes", Value(kBytes), {"BLOB", Value(kBytes)}, {"VARBINARY(16)", Value(kBytes)},
       {"BYTEA", Value(kBytes)}},
      {"date", Value(date), {"TEXT", Value("2024-02-29")}, {"DATE", Value(date)},
       {"DATE", Value(date)}},
      {"time", Value(time), {"TEXT", Value("13:14:15")}, {"TIME", Value(time)}, {"TIME", Value(time)}},
      {"date-time with microseconds", Value(dt), {"TEXT", Value("2024-01-02 03:04:05.123456")},
       {"DATETIME(6)", Value(dt)}, {"TIMESTAMP(6)", Value(dt)}},
      {"boolean", Value(true), {"BOOLEAN", Value(true)}, {"BOOLEAN", Value(true)},
       {"BOOLEAN", Value(true)}},
      {"TINYINT(1) reads as boolean", Value(1), {nullptr, Value()}, {"TINYINT(1)", Value(true)},
       {nullptr, Value()}},
      {"BIT(1) reads as boolean", Value(true), {nullptr, Value()}, {"BIT(1)", Value(true)},
       {nullptr, Value()}},
      {"wider BIT reads as an integer", Value(5), {nullptr, Value()}, {"BIT(12)", Value(5)},
       {nullptr, Value()}},
      {"null", Value(), {"INTEGER", Value()}, {"INT", Value()}, {"INTEGER", Value()}},
  };
}

// ---- fixture -----------------------------------------------------------------------

class EngineTest : public ::testing::TestWithParam<EngineId> {
 protected:
  void SetUp() override {
    engine_ = testing::testEngine(GetParam(), dir_.path());
    if (!engine_.skipReason.empty()) NIVRA_SKIP_OR_FAIL(engine_.skipReason);
    source_ = makeSource(engine_);
  }

  void TearDown() override {
    // source_ is still null when SetUp() stopped because the engine is unavailable; then no table
    // was created either.
    if (!source_) return;
    for (const auto& t : tables_) {
      // Each drop has its own try, so one failure neither stops the remaining drops nor fails a
      // test that has passed.
      try {
        source_->getConnection()->execute("DROP TABLE IF EXISTS " + t);
      } catch (const std::exception&) {
      }
    }
  }

  // A fresh table "(id INT PRIMARY KEY, v <type>)".
  std::string createTable(const std::string& valueType) {
    std::string name = uniqueName("t");
    // The name is recorded before the CREATE runs, so TearDown() also covers a creation that
    // failed; IF EXISTS makes the extra drop harmless.
    tables_.push_back(name);
    source_->getConnection()->execute("CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, v " + valueType + ")");
    return name;
  }

  const PerEngine& pick(const TypedCase& c) const {
    switch (engine_.id) {
      case EngineId::SQLITE: return c.sqlite;
      case EngineId::MARIADB: return c.mariadb;
      case EngineId::POSTGRESQL: return c.postgres;
    }
    // The switch covers the three engines the suites are instantiated with; this return only gives
    // the function a value on every path.
    return c.sqlite;
  }

  // Gives just the database's own wording. Tests append " Query: ... Parameters: ..." themselves,
  // because that ending is the same on every engine. MariaDB also names the database, so its text
  // depends on the test database being nivra_test.
  std::string missingTableMessage(const std::string& table) const {
    switch (engine_.id) {
      case EngineId::SQLITE: return "no such table: " + table;
      case EngineId::MARIADB: return "Table 'nivra_test." + table + "' doesn't exist";
      case EngineId::POSTGRESQL: return "ERROR: relation \"" + table + "\" does not exist";
    }
    return "";
  }

  // A URL of the same engine that nothing answers.
  std::string deadUrl() const {
    // SQLite has no server that could be down, so its URL points into a directory that does not
    // exist and the file cannot be opened. The other two use port 1 on loopback.
    switch (engine_.id) {
      case EngineId::SQLITE: return "jdbc:sqlite:" + dir_.path() + "/no/such/dir/x.db";
      case EngineId::MARIADB: return "jdbc:mariadb://127.0.0.1:1/nivra_test?connectTimeout=2000";
      case EngineId::POSTGRESQL: return "jdbc:postgresql://127.0.0.1:1/nivra_test";
    }
    return "";
  }

  // Declared before source_ because members are destroyed in reverse order: the source goes first,
  // and the directory given to testEngine() is still there while it does.
  nivra::testutil::ScopedTempDir dir_;
  TestEngine engine_;
  std::shared_ptr<DataSourceWrapperImpl> source_;
  std::vector<std::string> tables_;
};

// Runs each EngineTest case once per engine; SetUp() decides at run time whether that engine is
// available.
INSTANTIATE_TEST_SUITE_P(Engines, EngineTest,
                         ::testing::Values(EngineId::SQLITE, EngineId::MARIADB, EngineId::POSTGRESQL),
                         EngineLabel{});

// ---- cases -------------------------------------------------------------------------

TEST_P(EngineTest, TypedValuesRoundTrip) {
  DAO dao(source_);
  for (const TypedCase& c : typedCases()) {
    const PerEngine& e = pick(c);
    // Must come before the trace text is built, since appending a null const char* to a
    // std::string is undefined.
    if (!e.type) continue;
    SCOPED_TRACE(std::string(c.name) + " as " + e.type);
    // A new table for each case lets every case insert its row under id 1.
    std::string t = createTable(e.type);
    EXPECT_FALSE(dao.queryFirstObj("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {1, c.param}).has_value());
    auto got = dao.queryFirstObj("SELECT v FROM " + t + " WHERE id = ?", {1});
    // A stored NULL comes back from queryFirstObj() as no value at all, so the null case is
    // checked by absence.
    if (e.expected.isNull()) {
      // The streamed text is evaluated only when the expectation fails, and then got holds a
      // value, so the dereference is valid.
      EXPECT_FALSE(got.has_value()) << got->toString();
    } else {
      ASSERT_TRUE(got.has_value());
      // Checks the kind separately, and by name, so that a value of the wrong type is reported in
      // readable form.
      EXPECT_EQ(kindName(got->kind()), std::string(kindName(e.expected.kind())));
      EXPECT_EQ(*got, e.expected) << got->toString() << " vs " << e.expected.toString();
    }
  }
}

TEST_P(EngineTest, LabelsAreLookedUpWithoutCase) {
  DAO dao(source_);
  // PostgreSQL folds unquoted names to lower case, so this label arrives there as mixedcase. That
  // is why the lookups, and the label comparison at the end, must ignore case.
  auto row = dao.queryFirstWithParams("SELECT 7 AS MixedCase, 'x' AS Other");
  ASSERT_TRUE(row.has_value());
  ASSERT_EQ(row->size(), 2u);
  for (const char* key : {"MixedCase", "mixedcase", "MIXEDCASE"}) {
    EXPECT_EQ(row->get(key).asInt64(), 7) << key;
  }
  EXPECT_EQ(row->get("OTHER"), Value("x"));
  // An unknown label gives a null value rather than an error; contains() is what tells it apart
  // from a column that is really NULL.
  EXPECT_TRUE(row->get("absent").isNull());
  EXPECT_FALSE(row->contains("absent"));
  EXPECT_TRUE(text::equalsIgnoreCaseAscii(row->label(0), "MixedCase"));
}

TEST_P(EngineTest, NoRowsAndNullScalarsGiveNothing) {
  DAO dao(source_);
  std::string t = createTable("INTEGER");
  // queryFirstObj() gives nothing both for a row holding NULL and for no row.
  // queryFirstWithParams() keeps the two apart: no row gives nothing, while a NULL column gives a
  // row whose value is null, as the end of this test shows.
  EXPECT_FALSE(dao.queryFirstObj("SELECT NULL").has_value());
  EXPECT_FALSE(dao.queryFirstObj("SELECT v FROM " + t).has_value());
  EXPECT_FALSE(dao.queryFirstWithParams("SELECT v FROM " + t).has_value());
  EXPECT_TRUE(dao.queryListWithParams("SELECT v FROM " + t).empty());
  dao.queryFirstObj("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {1, nullptr});
  EXPECT_FALSE(dao.queryFirstObj("SELECT v FROM " + t).has_value());
  auto row = dao.queryFirstWithParams("SELECT v FROM " + t);
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->get("v").isNull());
}

TEST_P(EngineTest, RowListKeepsResultOrder) {
  DAO dao(source_);
  std::string t = createTable("VARCHAR(20)");
  for (int i = 1; i <= 5; ++i) {
    dao.queryFirstObj("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {i, "row" + std::to_string(i)});
  }
  // Of ids 1 to 5 the bound 2 leaves 5, 4, 3, 2 in descending order, so rows[0] has id 5 and
  // rows[3] has id 2, matching 5 - i below.
  auto rows = dao.queryListWithParams("SELECT id, v FROM " + t + " WHERE id >= ? ORDER BY id DESC", {2});
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].get("ID").asInt64(), 5 - static_cast<int64_t>(i));
    EXPECT_EQ(rows[i].get("v"), Value("row" + std::to_string(5 - i)));
  }
  auto first = dao.queryFirstWithParams("SELECT id FROM " + t + " ORDER BY id");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->get("id").asInt64(), 1);
}

TEST_P(EngineTest, RowsStreamToTheSinkInResultOrder) {
  DAO dao(source_);
  // MariaDB's TEXT holds at most 65535 bytes, too few for the 300000-character value; TEXT on the
  // other two engines has no such limit.
  std::string t = createTable(engine_.id == EngineId::MARIADB ? "LONGTEXT" : "TEXT");
  const std::string big(300000, 'b');  // longer than any first fetch buffer
  for (int i = 1; i <= 40; ++i) {
    // Ids 10, 20, 30 and 40 get the big value and the rest a short one, so a fetch buffer must
    // grow and then serve short rows again. With id > 5 the sink sees 35 rows, starting at id 6,
    // and four of them are big.
    dao.queryFirstObj("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {i, i % 10 == 0 ? big : "r" + std::to_string(i)});
  }
  std::vector<int64_t> ids;
  size_t bigRows = 0;
  dao.queryEach("SELECT id, v FROM " + t + " WHERE id > ? ORDER BY id", {5}, [&](Row&& row) {
    ids.push_back(*row.get("ID").asInt64());
    if (row.get("v") == Value(big)) ++bigRows;
    return true;
  });
  ASSERT_EQ(ids.size(), 35u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int64_t>(i) + 6);
  EXPECT_EQ(bigRows, 4u);

  // A sink that wants no more stops taking rows; the connection stays in step.
  int taken = 0;
  // The sink answers true for rows 1 and 2 and false for row 3. The row it refuses on has already
  // been handed over, so taken ends at 3, not 2.
  dao.queryEach("SELECT id FROM " + t + " ORDER BY id", {}, [&](Row&&) { return ++taken < 3; });
  EXPECT_EQ(taken, 3);
  // Rows left unread by the stopped query would disturb this statement on the same connection; the
  // full count of 40 shows they were dropped.
  EXPECT_EQ(dao.queryFirstObj("SELECT COUNT(*) FROM " + t)->asInt64(), 40);
  int none = 0;
  dao.queryEach("SELECT id FROM " + t + " WHERE id < 0", {}, [&](Row&&) { return ++none > 0; });
  EXPECT_EQ(none, 0);
}

TEST_P(EngineTest, FailingSinkIsRaisedUnchangedAndTheConnectionStaysUsable) {
  DAO dao(source_);
  std::string t = createTable("INTEGER");
  for (int i = 1; i <= 20; ++i) dao.queryFirstObj("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {i, i});
  const std::string sql = "SELECT id FROM " + t + " ORDER BY id";
  for (int round = 0; round < 2; ++round) {  // the second run uses the cached statement
    int seen = 0;
    try {
      dao.queryEach(sql, {}, [&](Row&&) -> bool {
        // Throws on the fourth of 20 rows, while 16 are still to come. queryEach() has to read and
        // drop those before it raises this exception again.
        if (++seen == 4) throw ArgumentError("sink gave up");
        return true;
      });
      FAIL() << "no error";
    } catch (const DbError& e) {
      FAIL() << "wrapped as a database error: " << e.what();
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "sink gave up");
    }
    EXPECT_EQ(seen, 4);
    // Every connection of the pool answers the next statements in step.
    EXPECT_EQ(dao.queryFirstObj("SELECT v FROM " + t + " WHERE id = ?", {20})->asInt64(), 20);
    // This is the same SQL text that was just cut short, so the connection can reuse its prepared
    // statement; all 20 rows must come back, not a remainder.
    EXPECT_EQ(dao.queryListWithParams(sql).size(), 20u);
  }
}

TEST_P(EngineTest, FailingStreamedStatementNamesQueryAndParameters) {
  DAO dao(source_);
  std::string missing = uniqueName("missing");
  std::string sql = "SELECT * FROM " + missing + " WHERE id = ?";
  try {
    dao.queryEach(sql, {7}, [](Row&&) { return true; });
    FAIL() << "no error";
  } catch (const DbError& e) {
    // The message has three parts: the driver's text, the SQL with its placeholder still in place,
    // and the bound values. Streaming must build it the same way as the list query in the next
    // test.
    EXPECT_EQ(std::string(e.what()), missingTableMessage(missing) + " Query: " + sql + " Parameters: [7]");
  }
  EXPECT_EQ(dao.queryFirstObj("SELECT 1")->asInt64(), 1);
}

TEST_P(EngineTest, FailingStatementNamesQueryAndParameters) {
  DAO dao(source_);
  std::string missing = uniqueName("missing");
  std::string sql = "SELECT * FROM " + missing + " WHERE id = ? AND name = ?";
  try {
    // Parameters are listed in binding order and text appears without quotes, hence [7, abc].
    dao.queryListWithParams(sql, {7, "abc"});
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()),
              missingTableMessage(missing) + " Query: " + sql + " Parameters: [7, abc]");
  }
  try {
    // One placeholder and no value. SQLite itself would treat an unbound parameter as NULL, yet an
    // error is expected on every engine. The reason is worded differently by each, so only the
    // common ending is compared.
    dao.queryFirstObj("SELECT ?");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_TRUE(std::string(e.what()).ends_with(" Query: SELECT ? Parameters: []")) << e.what();
  }
  // The connection that saw the errors still works.
  EXPECT_EQ(dao.queryFirstObj("SELECT 1")->asInt64(), 1);
}

TEST_P(EngineTest, PlaceholdersBindNativelyNotInsideQuotes) {
  DAO dao(source_);
  // Three question marks but one parameter: the two inside string literals must be neither counted
  // nor bound. The doubled quote in the last literal must not be taken for its end.
  auto row = dao.queryFirstWithParams("SELECT '?' AS q, ? AS p, 'it''s ?' AS r", {"v"});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->get("q"), Value("?"));
  EXPECT_EQ(row->get("p"), Value("v"));
  EXPECT_EQ(row->get("r"), Value("it's ?"));
  std::string t = createTable("VARCHAR(100)");
  // Pasted into the INSERT, this text would close the literal and drop the table. Bound as a value
  // it is plain data, so the table must still exist afterwards and return the text unchanged.
  std::string hostile = "x'); DROP TABLE " + t + "; --";
  dao.queryFirstObj("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {1, hostile});
  EXPECT_EQ(dao.queryFirstObj("SELECT v FROM " + t + " WHERE v = ?", {hostile}), Value(hostile));
}

TEST_P(EngineTest, PlainMaintenanceStatementLeavesConnectionInStep) {
  DAO dao(source_);
  std::string t = createTable("INTEGER");
  dao.queryFirstObj("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {1, 10});
  // These need the plain path. OPTIMIZE TABLE returns a result set that execute() must read to the
  // end, and VACUUM is refused inside a transaction, so the connection must not have one open.
  std::string maintenance = engine_.id == EngineId::MARIADB      ? "OPTIMIZE TABLE `" + t + "`"
                            : engine_.id == EngineId::POSTGRESQL ? "VACUUM " + t
                                                                 : "VACUUM";
  {
    // The lease ends with this block, which puts the connection back in the pool before the query
    // below borrows one.
    auto conn = source_->getConnection();
    conn->execute(maintenance);
  }
  // The same (most recently returned) connection runs the next statement.
  EXPECT_EQ(dao.queryFirstObj("SELECT v FROM " + t + " WHERE id = ?", {1})->asInt64(), 10);
}

TEST_P(EngineTest, EleventhBorrowerWaitsForAConnection) {
  std::vector<ConnectionPool::Lease> held;
  // Takes the pool to its limit of ten open connections, so the next borrower can neither find an
  // idle one nor have one opened.
  for (int i = 0; i < 10; ++i) held.push_back(source_->getConnection());
  EXPECT_EQ(source_->pool().stats().total, 10);
  std::atomic<bool> done{false};
  std::optional<Value> result;
  std::thread borrower([&] {
    result = DAO(source_).queryFirstObj("SELECT 5");
    done = true;
  });
  // Waits until the borrower is really queued, for at most 20000 sleeps of 1 ms, so a borrower
  // that never queues fails the check below instead of hanging the test.
  for (int i = 0; i < 20000 && source_->pool().stats().waiting == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Only EXPECT is used until the join: an ASSERT would return early and destroy a joinable
  // std::thread, which terminates the process.
  EXPECT_EQ(source_->pool().stats().waiting, 1);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(source_->pool().stats().total, 10);
  held.pop_back();  // one connection comes back
  // The join also makes the plain result variable safe to read here, since the other thread wrote
  // it.
  borrower.join();
  EXPECT_TRUE(done.load());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->asInt64(), 5);
  // Still ten: the returned connection was passed on to the waiting thread, and no eleventh was
  // opened.
  EXPECT_EQ(source_->pool().stats().total, 10);
}

TEST_P(EngineTest, BorrowTimesOutWhenAllConnectionsStayBusy) {
  DataSourceOptions options;
  options.pool.connectionTimeoutMs = 100;
  auto source = makeSource(engine_, false, options);
  std::vector<ConnectionPool::Lease> held;
  // These leases last until the test ends, so the eleventh request can only time out.
  for (int i = 0; i < 10; ++i) held.push_back(source->getConnection());
  try {
    DAO(source).queryFirstObj("SELECT 1");
    FAIL() << "no error";
  } catch (const DbError& e) {
    // The figure in the text is the configured timeout. No query is named, because the failure
    // comes before any statement runs.
    EXPECT_STREQ(e.what(), "Connection is not available, request timed out after 100ms.");
  }
}

TEST_P(EngineTest, ManyThreadsShareThePool) {
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // Sixteen threads compete for ten connections, so borrowing and waiting can overlap.
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      DAO dao(source_);
      for (int i = 0; i < 20; ++i) {
        // Since i stays below 100, every n is unique: thread 3 at step 7 asks for 307. An answer
        // that reached the wrong thread would therefore not be counted in ok.
        int n = t * 100 + i;
        auto v = dao.queryFirstObj("SELECT ?", {n});
        if (v && v->asInt64() == n) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 16 * 20);
  // An upper bound only, because the pool may get by with fewer connections when threads finish
  // quickly.
  EXPECT_LE(source_->pool().stats().total, 10);
}

// An SQLite file has no server connection to lose.
class ServerEngineTest : public EngineTest {};
INSTANTIATE_TEST_SUITE_P(Engines, ServerEngineTest,
                         ::testing::Values(EngineId::MARIADB, EngineId::POSTGRESQL), EngineLabel{});

TEST_P(ServerEngineTest, DeadConnectionIsCheckedAndReplacedBeforeReuse) {
  DataSourceOptions options;
  options.pool.aliveBypassMs = 0;  // check every idle connection before reuse
  auto source = makeSource(engine_, false, options);
  bool maria = engine_.id == EngineId::MARIADB;
  {
    auto victim = source->getConnection();
    // Asks the server for this connection's own id, directly on the lease, so that it is certain
    // which connection gets killed.
    auto id = victim->query(maria ? "SELECT CONNECTION_ID()" : "SELECT pg_backend_pid()", {}, 1)
                  .at(0).value(0).asInt64();
    ASSERT_TRUE(id.has_value());
    // The victim is still on loan, so this has to be a second connection.
    auto killer = source->getConnection();
    if (maria) {
      killer->execute("KILL " + std::to_string(*id));
    } else {
      killer->query("SELECT pg_terminate_backend(CAST(? AS INTEGER))", {Value(*id)}, 1);
    }
  }  // the killer goes back first, the dead connection last (it is reused first)
  EXPECT_EQ(DAO(source).queryFirstObj("SELECT 3")->asInt64(), 3);
  // Two connections were open. The dead one fails its check and is dropped, and the killer's idle
  // one serves the query, which leaves one.
  EXPECT_EQ(source->pool().stats().total, 1);
}

TEST_P(EngineTest, DbInfoNamesTheServer) {
  std::string info = source_->getDbInfo();
  switch (engine_.id) {
    case EngineId::MARIADB:
      EXPECT_NE(info.find("MariaDB"), std::string::npos) << info;
      break;
    case EngineId::POSTGRESQL:
      EXPECT_TRUE(info.starts_with("PostgreSQL ")) << info;
      break;
    case EngineId::SQLITE:
      // SQLite has no version() function: the version query fails.
      EXPECT_EQ(info, "Unknown");
      break;
  }
}

TEST_P(EngineTest, DeadServerGivesUnknownAndOneSevereLine) {
  // Point the library's own log file at a scratch directory for this test.
  nivra::testutil::ScopedTempDir logs;
  nivra::testutil::ScopedProperty dir("common.dao.log.dir", logs.path());
  // Comes after the property is set, so that the logger requested next is set up with the scratch
  // directory.
  DaoLoggerUtil::resetForTests();
  DaoLoggerUtil::getLogger("nivra.dao.DataSourceWrapperImpl");

  TestEngine dead = engine_;
  dead.url = deadUrl();
  auto source = makeSource(dead);
  EXPECT_EQ(source->getDbInfo(), "Unknown");

  std::string log = nivra::testutil::readWholeFile(DaoLoggerUtil::getLogFilePath());
  int severe = 0;
  for (const auto& line : text::split(log, "\n")) {
    // A '-' at index 4 and a space at index 23 fit a line that opens with a 23-character timestamp
    // such as 2024-01-02 03:04:05.123. The length test stands before the index reads, so short
    // lines are never read past their end.
    if (line.find(" SEVERE DB connect error ") != std::string::npos && line.size() > 24 &&
        line[4] == '-' && line[23] == ' ') {
      ++severe;
    }
    // The password must not reach the log. An engine without one searches for a marker text
    // instead, because an empty search string would be found at index 0 of every line.
    EXPECT_EQ(line.find(engine_.password.value_or("\x01no password\x01")), std::string::npos);
  }
  EXPECT_EQ(severe, 1) << log;
  // Drops the logger tied to the scratch directory, so later tests do not go on writing to it.
  DaoLoggerUtil::resetForTests();
}

}  // namespace
}  // namespace nivra::dao
