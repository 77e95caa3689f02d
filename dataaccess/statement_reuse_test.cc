// Prepared statements reused from a connection's cache, on every engine: SQLite
// always, MariaDB and PostgreSQL when their private servers are up.
//
// Every case runs on one connection held for the whole case, so that each statement
// really comes back from that connection's cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/data_source.h"
#include "dataaccess/db_error.h"
#include "dataaccess/statement_cache.h"
#include "dataaccess/testing/test_engines.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "session/base/text.h"

namespace nivra::dao {
namespace {

using testing::EngineId;
using testing::EngineLabel;
using testing::TestEngine;
using testing::uniqueName;

// A row as (lower-case label, value) pairs, in column order.
using Flat = std::vector<std::pair<std::string, Value>>;

// Row's operator== compares labels with their case, so expected rows are written in this folded
// form instead.
Flat flat(const Row& row) {
  Flat out;
  for (size_t i = 0; i < row.size(); ++i) out.emplace_back(text::toLowerAscii(row.label(i)), row.value(i));
  return out;
}

// Prints the kind beside the text, so that an integer 9 and a text "9" look different in a failure
// message.
std::string show(const Flat& f) {
  std::string s = "{";
  for (const auto& [k, v] : f) s += " " + k + "=" + kindName(v.kind()) + ":" + v.toString();
  return s + " }";
}

class StatementReuseTest : public ::testing::TestWithParam<EngineId> {
 protected:
  void SetUp() override {
    engine_ = testing::testEngine(GetParam(), dir_.path());
    // A skip reason ends the case before source_ is made; TearDown relies on that null to know
    // there is nothing to clean up.
    if (!engine_.skipReason.empty()) NIVRA_SKIP_OR_FAIL(engine_.skipReason);
    source_ = testing::makeSource(engine_);
    conn_.emplace(source_->getConnection());
  }

  void TearDown() override {
    if (!source_) return;
    for (const auto& t : tables_) {
      // Each table has its own try, so one failed drop neither keeps the others from being dropped
      // nor fails the case.
      try {
        (*conn_)->execute("DROP TABLE IF EXISTS " + t);
      } catch (const std::exception&) {
      }
    }
    // The lease ends before source_ and dir_ are destroyed, as it came from the one and may use
    // files in the other.
    conn_.reset();
  }

  std::string newTable() {
    std::string name = uniqueName("r");
    // Recorded before the table exists; DROP TABLE IF EXISTS copes with a case that stops before
    // creating it.
    tables_.push_back(name);
    return name;
  }

  std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {}, size_t maxRows = SIZE_MAX) {
    return (*conn_)->query(sql, params, maxRows);
  }
  // On SQLite this goes through sqlite3_exec and does not touch the statement cache, so a schema
  // change made here meets the statements that query() left there.
  void execute(const std::string& sql) { (*conn_)->execute(sql); }

  // The value of a one-row, one-column statement.
  Value scalar(const std::string& sql, const std::vector<Value>& params = {}) {
    auto rows = query(sql, params);
    EXPECT_EQ(rows.size(), 1u) << sql;
    // A wrong row count is reported without ending the case, so a missing value becomes null here
    // instead of an out-of-range read.
    return rows.empty() || rows[0].empty() ? Value() : rows[0].value(0);
  }

  nivra::testutil::ScopedTempDir dir_;
  TestEngine engine_;
  std::shared_ptr<DataSourceWrapperImpl> source_;
  std::optional<ConnectionPool::Lease> conn_;
  std::vector<std::string> tables_;
};

INSTANTIATE_TEST_SUITE_P(Engines, StatementReuseTest,
                         ::testing::Values(EngineId::SQLITE, EngineId::MARIADB, EngineId::POSTGRESQL),
                         EngineLabel{});

TEST_P(StatementReuseTest, SameStatementWithDifferentParametersGivesTheirRows) {
  std::string t = newTable();
  execute("CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, v VARCHAR(20))");
  for (int i = 1; i <= 30; ++i) query("INSERT INTO " + t + " (id, v) VALUES (?, ?)", {i, "v" + std::to_string(i)});
  const std::string sql = "SELECT id, v FROM " + t + " WHERE id = ?";
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 30; ++k) {
      // 7 and 30 share no factor, so a round visits each id once in scattered order: round 0
      // starts 1, 8, 15, 22, 29, 6 and round 1 starts at 2. Neighbouring calls thus want different
      // rows, and a binding left over would show.
      int id = (k * 7 + round) % 30 + 1;
      auto rows = query(sql, {id});
      ASSERT_EQ(rows.size(), 1u) << id;
      EXPECT_EQ(flat(rows[0]), (Flat{{"id", Value(id)}, {"v", Value("v" + std::to_string(id))}})) << id;
    }
    // A run without rows must also leave the statement fit for the next round.
    EXPECT_TRUE(query(sql, {999}).empty());
  }
  // Parameters of other kinds, one after the other through the same text: nothing of
  // one call's binding reaches the next.
  const Value sequence[] = {Value(7), Value("text ?"), Value(), Value(2.5), Value(Bytes{0, 1, 2}),
                            Value(8), Value(),        Value("x"), Value(9)};
  // Where the parameter types are part of the cache key, the first round may prepare a statement
  // per kind; the second round finds those again. A null right after a text or a number shows
  // whether an old binding survives.
  for (int round = 0; round < 2; ++round) {
    for (const Value& v : sequence) {
      SCOPED_TRACE(v.toString());
      Value got = scalar("SELECT ? AS p", {v});
      EXPECT_EQ(kindName(got.kind()), std::string(kindName(v.kind())));
      EXPECT_EQ(got, v);
    }
  }
}

TEST_P(StatementReuseTest, PartlyReadResultsLeaveNothingOpen) {
  std::string t = newTable();
  execute("CREATE TABLE " + t + " (id INTEGER PRIMARY KEY)");
  for (int i = 1; i <= 5; ++i) query("INSERT INTO " + t + " (id) VALUES (?)", {i});
  const std::string sql = "SELECT id FROM " + t + " ORDER BY id";
  for (int round = 0; round < 3; ++round) {
    // On SQLite a limit of 1 makes the sink refuse after the first row; the statement stops at its
    // next step and is reset. The full read that follows must therefore start again at id 1 and
    // give all five rows.
    auto first = query(sql, {}, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].value(0).asInt64(), 1);
    EXPECT_EQ(query(sql).size(), 5u);
    EXPECT_EQ(query(sql, {}, 1).size(), 1u);
  }
  // Nothing holds the table: it can be dropped on the same connection, and the cached
  // statements then fail cleanly.
  execute("DROP TABLE " + t);
  // On SQLite the first failure throws the cached statement out, so the second call fails while
  // preparing. The two calls cover both paths.
  EXPECT_THROW(query(sql), DbError);
  EXPECT_THROW(query(sql, {}, 1), DbError);
  EXPECT_EQ(scalar("SELECT 1").asInt64(), 1);
}

TEST_P(StatementReuseTest, SchemaChangesBetweenRunsGiveCurrentResults) {
  std::string t = newTable();
  const std::string named = "SELECT id, a FROM " + t + " WHERE id = ?";
  // The text stays the same while the column list behind "*" changes. MariaDB does not cache this
  // one (see mayHaveWildcardColumns), whereas `named` can be cached there.
  const std::string all = "SELECT * FROM " + t + " WHERE id = ?";
  struct Change {
    const char* what;
    std::vector<std::string> statements;  // "{t}" stands for the table's name
    Flat named;                           // the expected row of id 1
    Flat all;
  };
  // MODIFY is MariaDB syntax, and SQLite cannot alter a column's type in place, so the other
  // engines recreate the table.
  const std::vector<std::string> typeChange =
      engine_.id == EngineId::MARIADB
          ? std::vector<std::string>{"ALTER TABLE {t} MODIFY a VARCHAR(30)", "UPDATE {t} SET a = 'nine'"}
          : std::vector<std::string>{"DROP TABLE {t}", "CREATE TABLE {t} (id INTEGER PRIMARY KEY, a VARCHAR(30))",
                                     "INSERT INTO {t} (id, a) VALUES (1, 'nine')"};
  // The changes build on each other and must keep their order: z, dropped in the fourth, exists
  // only since the third. In the third, a also moves from second to last place and turns from text
  // to integer, so a statement reused with its old column layout would return the wrong value.
  const std::vector<Change> changes = {
      {"created",
       {"CREATE TABLE {t} (id INTEGER PRIMARY KEY, a VARCHAR(20))", "INSERT INTO {t} (id, a) VALUES (1, 'x')"},
       {{"id", Value(1)}, {"a", Value("x")}},
       {{"id", Value(1)}, {"a", Value("x")}}},
      {"column added",
       {"ALTER TABLE {t} ADD COLUMN b INTEGER", "UPDATE {t} SET b = 5"},
       {{"id", Value(1)}, {"a", Value("x")}},
       {{"id", Value(1)}, {"a", Value("x")}, {"b", Value(5)}}},
      {"recreated with as many columns of other names",
       {"DROP TABLE {t}", "CREATE TABLE {t} (id INTEGER PRIMARY KEY, z VARCHAR(20), a INTEGER)",
        "INSERT INTO {t} (id, z, a) VALUES (1, 'zz', 9)"},
       {{"id", Value(1)}, {"a", Value(9)}},
       {{"id", Value(1)}, {"z", Value("zz")}, {"a", Value(9)}}},
      {"column dropped",
       {"ALTER TABLE {t} DROP COLUMN z"},
       {{"id", Value(1)}, {"a", Value(9)}},
       {{"id", Value(1)}, {"a", Value(9)}}},
      {"column type changed", typeChange,
       {{"id", Value(1)}, {"a", Value("nine")}},
       {{"id", Value(1)}, {"a", Value("nine")}}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    for (std::string statement : c.statements) {
      // Replaces until no "{t}" is left, which ends because the table's name does not contain that
      // text itself. The loop variable is a copy, so the list stays as written.
      for (size_t at; (at = statement.find("{t}")) != std::string::npos;) statement.replace(at, 3, t);
      execute(statement);
    }
    for (int run = 0; run < 2; ++run) {  // the second run comes from the cache
      SCOPED_TRACE(run);
      // After the first change, run 0 meets whatever the previous change left in the cache, which
      // is the case at risk.
      auto rows = query(named, {1});
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(flat(rows[0]), c.named) << show(flat(rows[0]));
      rows = query(all, {1});
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(flat(rows[0]), c.all) << show(flat(rows[0]));
    }
  }
}

TEST_P(StatementReuseTest, MoreStatementsThanTheCacheHolds) {
  // 64 * 2 + 10 = 138 texts. After a full pass the cache holds k = 74 to 137, and the next pass,
  // starting at 0, pushes each of them out before its turn comes. On SQLite every call here
  // therefore prepares anew, which keeps eviction busy.
  const size_t distinct = kStatementCacheCapacity * 2 + 10;
  auto sqlOf = [](size_t k) { return "SELECT ? + " + std::to_string(k) + " AS s"; };
  for (int pass = 0; pass < 3; ++pass) {
    size_t count = pass < 2 ? distinct : 10;  // the last pass stays within the bound
    for (size_t k = 0; k < count; ++k) {
      // k is part of the text and pass is the bound value, so k = 137 in pass 1 must give 138; a
      // mixed-up statement or a stale binding changes the sum.
      EXPECT_EQ(scalar(sqlOf(k), {pass}).asInt64(), static_cast<int64_t>(k) + pass) << sqlOf(k);
    }
  }
  // The statements the connection holds stay within the bound (plus the one asking).
  std::optional<int64_t> held;
  // Asks the engine itself, not the cache, so a statement that left the cache without being closed
  // is counted too.
  switch (engine_.id) {
    case EngineId::POSTGRESQL:
      held = scalar("SELECT count(*) FROM pg_prepared_statements").asInt64();
      break;
    case EngineId::MARIADB: {
      int64_t prepared = 0, closed = 0;
      // These counters belong to the session, so prepares minus closes is what this connection
      // still has open. The pattern matches other counters as well, hence the test by name.
      for (const Row& r : query("SHOW SESSION STATUS LIKE 'Com_stmt_%'")) {
        std::string name = text::toLowerAscii(r.value(0).toString());
        if (name == "com_stmt_prepare") prepared = r.value(1).asInt64().value_or(0);
        if (name == "com_stmt_close") closed = r.value(1).asInt64().value_or(0);
      }
      held = prepared - closed;
      break;
    }
    case EngineId::SQLITE:
      try {
        held = scalar("SELECT count(*) FROM sqlite_stmt").asInt64();
      } catch (const DbError&) {
        // This libsqlite3 was built without the statement table.
      }
      break;
  }
  if (held) {
    // The lower bound shows that statements really are kept. The upper one is 64 + 1 = 65: on
    // SQLite the counting statement enters the cache only after it has run, so it comes on top of
    // a full cache.
    EXPECT_GE(*held, 10);
    EXPECT_LE(*held, static_cast<int64_t>(kStatementCacheCapacity) + 1);
  }
}

TEST_P(StatementReuseTest, FailingStatementDoesNotPoisonTheNext) {
  std::string t = newTable();
  execute("CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, v VARCHAR(20))");
  const std::string insert = "INSERT INTO " + t + " (id, v) VALUES (?, ?)";
  const std::string select = "SELECT v FROM " + t + " WHERE id = ?";
  const std::string missing = "SELECT v FROM " + uniqueName("missing") + " WHERE id = ?";
  struct Step {
    // A reference to one of the three strings above, which must outlive `steps`.
    const std::string& sql;
    std::vector<Value> params;
    bool fails;
    Value expected;  // the first value of the first row, or null for none
  };
  // Failures stand between uses of the same text. On SQLite a duplicate key discards the cached
  // insert and the next insert prepares it again, while a wrong number of values is noticed before
  // the run and leaves the cached select in place. The failed insert of (2, "c") must not change
  // row 2, so it still reads "b".
  const std::vector<Step> steps = {
      {insert, {1, "a"}, false, Value()},
      {insert, {1, "b"}, true, Value()},  // duplicate key
      {insert, {2, "b"}, false, Value()},
      {select, {1}, false, Value("a")},
      {select, {1, 2}, true, Value()},  // one value too many
      {select, {}, true, Value()},
      {select, {2}, false, Value("b")},
      {missing, {1}, true, Value()},
      {missing, {1}, true, Value()},
      {insert, {2, "c"}, true, Value()},
      {select, {2}, false, Value("b")},
      {insert, {3, "c"}, false, Value()},
      {select, {3}, false, Value("c")},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(++n) + ": " + s.sql + " " + describeParams(s.params));
    if (s.fails) {
      EXPECT_THROW(query(s.sql, s.params), DbError);
      continue;
    }
    auto rows = query(s.sql, s.params);
    // An insert gives no rows, so null as the expected value fits those steps too.
    if (s.expected.isNull()) {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].value(0), s.expected);
    }
  }
  // Three of the five inserts succeeded: ids 1, 2 and 3.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t).asInt64(), 3);
}

// Only PostgreSQL lets a client statement drop the connection's prepared statements.
class PostgresStatementReuseTest : public StatementReuseTest {};
// A derived fixture runs only the cases written for it, so the shared ones above are not repeated
// here.
INSTANTIATE_TEST_SUITE_P(Engines, PostgresStatementReuseTest,
                         ::testing::Values(EngineId::POSTGRESQL), EngineLabel{});

TEST_P(PostgresStatementReuseTest, StatementsForgottenByTheServerArePreparedAgain) {
  const std::string sql = "SELECT CAST(? AS INTEGER) * 2 AS d";
  EXPECT_EQ(scalar(sql, {4}).asInt64(), 8);
  execute("DEALLOCATE ALL");
  // The server no longer knows the statement, and the caller must not notice: the same query()
  // call has to recover and return 5 * 2 = 10.
  EXPECT_EQ(scalar(sql, {5}).asInt64(), 10);  // prepared again
  // Inside a transaction block the failed statement aborts the block: it is reported,
  // not run again.
  execute("DEALLOCATE ALL");
  execute("BEGIN");
  EXPECT_THROW(query(sql, {6}), DbError);
  execute("ROLLBACK");
  // The failure inside the block must not leave a dead statement behind. The first call has to
  // work again, and the second checks what that one left in the cache.
  EXPECT_EQ(scalar(sql, {7}).asInt64(), 14);
  EXPECT_EQ(scalar(sql, {8}).asInt64(), 16);
}

// Result sets of procedures are a MariaDB matter.
class MariaDbStatementReuseTest : public StatementReuseTest {};
INSTANTIATE_TEST_SUITE_P(Engines, MariaDbStatementReuseTest, ::testing::Values(EngineId::MARIADB),
                         EngineLabel{});

TEST_P(MariaDbStatementReuseTest, StoredProcedureResultsAreReadEveryTime) {
  std::string p = uniqueName("p");
  struct Body {
    const char* select;
    Flat expected;
  };
  // The CALL text stays the same while the result's labels, column types and column count change,
  // so nothing remembered from an earlier call may be used to read it.
  const Body bodies[] = {
      {"SELECT x AS one, x + 1 AS two", {{"one", Value(3)}, {"two", Value(4)}}},
      {"SELECT x * 10 AS ten, 'a' AS other", {{"ten", Value(30)}, {"other", Value("a")}}},
      {"SELECT x AS only", {{"only", Value(3)}}},
  };
  // TearDown drops tables only, so the procedure is dropped here, also when a call throws.
  try {
    for (const Body& b : bodies) {
      SCOPED_TRACE(b.select);
      execute("CREATE OR REPLACE PROCEDURE " + p + "(IN x INT) " + b.select);
      for (int run = 0; run < 2; ++run) {
        auto rows = query("CALL " + p + "(?)", {3});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(flat(rows[0]), b.expected) << show(flat(rows[0]));
        // A CALL sends a closing status after its rows; if that were left unread, this next
        // statement would fail or get the wrong answer.
        EXPECT_EQ(scalar("SELECT 5").asInt64(), 5);  // the connection is in step
      }
    }
  } catch (...) {
    execute("DROP PROCEDURE IF EXISTS " + p);
    throw;
  }
  execute("DROP PROCEDURE IF EXISTS " + p);
}

}  // namespace
}  // namespace nivra::dao
