/*
 * Runs a table of SQL texts through mapPlaceholders and compares both the rewritten text and the
 * number of placeholders, covering each quoting and comment form as well as an unterminated
 * string.
 */
#include <gtest/gtest.h>

#include "dataaccess/pg_placeholders.h"

namespace nivra::dao {
namespace {

TEST(PgPlaceholdersTest, MapsOnlyOutsideQuotesAndComments) {
  struct Case {
    const char* in;
    const char* out;
    // Checked apart from the text because a $n in the output need not come from a ?: "select $1"
    // passes through unchanged and counts 0.
    size_t count;
  } cases[] = {
      {"select ?", "select $1", 1},
      {"select ?, ?", "select $1, $2", 2},
      {"select '?' , ?", "select '?' , $1", 1},
      {"select 'it''s ?', ?", "select 'it''s ?', $1", 1},
      {"select E'\\'?', ?", "select E'\\'?', $1", 1},
      {"select \"a?b\" from t where x = ?", "select \"a?b\" from t where x = $1", 1},
      {"select $$ ? $$, ?", "select $$ ? $$, $1", 1},
      {"select $tag$ ? $tag$, ?", "select $tag$ ? $tag$, $1", 1},
      {"select $1", "select $1", 0},
      {"select ? -- why?\n, ?", "select $1 -- why?\n, $2", 2},
      {"select /* ? /* ? */ ? */ ?", "select /* ? /* ? */ ? */ $1", 1},
      {"select '{}'::jsonb ?? 'k', ?", "select '{}'::jsonb ? 'k', $1", 1},
      {"select 'unterminated ?", "select 'unterminated ?", 0},
  };
  for (const auto& c : cases) {
    // Adds the input SQL to a failure message, since all cases share the same two expectations.
    SCOPED_TRACE(c.in);
    MappedSql m = mapPlaceholders(c.in);
    EXPECT_EQ(m.sql, c.out);
    EXPECT_EQ(m.placeholders, c.count);
  }
}

}  // namespace
}  // namespace nivra::dao
