#include "dataaccess/statement_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace nivra::dao {
namespace {

// A statement that records its closing, as the drivers' statements close themselves.
struct Tracked {
  std::string name;
  std::shared_ptr<std::vector<std::string>> closed;
  Tracked(std::string n, std::shared_ptr<std::vector<std::string>> log) : name(std::move(n)), closed(std::move(log)) {}
  Tracked(Tracked&& o) noexcept : name(std::move(o.name)), closed(std::move(o.closed)) {}
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (closed) closed->push_back(name);
  }
};

TEST(StatementCacheTest, KeepsTheMostRecentlyUsedWithinItsBound) {
  auto closed = std::make_shared<std::vector<std::string>>();
  {
    StatementCache<Tracked> cache(3);
    struct Step {
      char op;  // 'i' insert, 'f' find, 't' take
      const char* key;
      bool found;              // for 'f' and 't'
      const char* closedNow;   // what left the cache and was closed by this step, or ""
    };
    const Step steps[] = {
        {'i', "a", false, ""},  {'i', "b", false, ""}, {'i', "c", false, ""},
        {'f', "a", true, ""},                           // a is now the most recent: b is the oldest
        {'i', "d", false, "b"},                         // full: b leaves
        {'f', "b", false, ""},  {'f', "c", true, ""},   {'i', "e", false, "a"},
        {'t', "c", true, "c"},  {'t', "c", false, ""},  // taken once
        {'i', "d", false, "d"},                         // the same key replaces the old statement
        {'f', "x", false, ""},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(1, s.op) + " " + s.key);
      closed->clear();
      switch (s.op) {
        case 'i':
          cache.insert(s.key, Tracked(s.key, closed));
          break;
        case 'f':
          EXPECT_EQ(cache.find(s.key) != nullptr, s.found);
          if (s.found) {
            EXPECT_EQ(cache.find(s.key)->name, s.key);
          }
          break;
        case 't':
          EXPECT_EQ(cache.take(s.key).has_value(), s.found);
          break;
      }
      std::vector<std::string> expected;
      if (*s.closedNow) expected.push_back(s.closedNow);
      EXPECT_EQ(*closed, expected);
      EXPECT_LE(cache.size(), 3u);
    }
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.contains("d"));
    EXPECT_TRUE(cache.contains("e"));
    closed->clear();
  }
  // What was left closes with the cache.
  std::sort(closed->begin(), closed->end());
  EXPECT_EQ(*closed, (std::vector<std::string>{"d", "e"}));
}

TEST(StatementCacheTest, TakeAllEmptiesIt) {
  auto closed = std::make_shared<std::vector<std::string>>();
  StatementCache<Tracked> cache;
  EXPECT_EQ(cache.capacity(), kStatementCacheCapacity);
  for (int i = 0; i < 100; ++i) cache.insert("k" + std::to_string(i), Tracked("k" + std::to_string(i), closed));
  EXPECT_EQ(cache.size(), kStatementCacheCapacity);
  EXPECT_EQ(closed->size(), 100 - kStatementCacheCapacity);
  EXPECT_EQ(closed->front(), "k0");  // the oldest went first
  closed->clear();
  cache.takeAll();
  EXPECT_EQ(closed->size(), kStatementCacheCapacity);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find("k99"), nullptr);
}

TEST(StatementCacheTest, WildcardColumnsAreRecognised) {
  struct Case {
    const char* sql;
    bool wildcard;
  };
  const Case cases[] = {
      {"SELECT * FROM t", true},
      {"select id, t.* from t", true},
      {"SELECT `t`.* FROM t", true},
      {"SELECT DISTINCT * FROM t", true},
      {"SELECT a FROM (SELECT * FROM t) x", true},
      {"INSERT INTO t VALUES (?) RETURNING *", true},
      {"SELECT /* plain */ * FROM t", true},
      {"SELECT a * b FROM t", true},  // a name before "*": treated as a possible keyword
      {"SELECT /*!50000 id */ FROM t", true},
      {"SELECT 'unterminated FROM t", true},
      {"SELECT id, name FROM t WHERE id = ?", false},
      {"SELECT COUNT(*) FROM t", false},
      {"SELECT 2 * id, (a) * 3, ? * 4, `c` * 5 FROM t", false},
      {"SELECT '*', \"*\", `*` FROM t", false},
      {"SELECT 'it''s * here' FROM t", false},
      {"SELECT id FROM t -- * \n WHERE id = 1", false},
      {"SELECT id FROM t # *", false},
      {"SELECT /* * */ id FROM t", false},
      {"INSERT INTO t (id, v) VALUES (?, ?)", false},
      // Read with and without backslash escapes, a "*" outside the quotes in either
      // reading counts.
      {"SELECT 'a\\' , * FROM t -- '", true},
      {"SELECT 'a\\'' FROM t", true},  // unterminated when the backslash is plain
      {"SELECT 'a\\\\b' FROM t", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayHaveWildcardColumns(c.sql), c.wildcard) << c.sql;
  }
}

}  // namespace
}  // namespace nivra::dao
