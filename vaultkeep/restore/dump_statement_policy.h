// Which statements of a dump the restore drill runs. A statement is normalised
// (trimmed, each run of space, tab, line feed, vertical tab, form feed or carriage
// return made one blank, ASCII letters upper-cased) and judged by its prefix:
//
//   "CREATE DATABASE ", "DROP DATABASE ", "USE "            skipped
//   "SET ", "DROP TABLE ", "CREATE TABLE ", "LOCK TABLES ",
//   "UNLOCK TABLES", "INSERT INTO ", "ALTER TABLE "         run
//   anything else                                            unsupported
//
// A backup file is outside input, and the live database must never be written, so a
// statement that would run is unsupported all the same when, read the way the server
// reads it (its '...' and "..." strings, `...` names and comments):
//   - it names an object of another database: a qualified name such as `blog`.`log`
//     or blog.log (a number such as 1.5 is not one);
//   - it is a SET that reaches beyond the session or changes how the server reads the
//     statements after it: the words GLOBAL, PERSIST, PERSIST_ONLY, PASSWORD, ROLE and
//     STATEMENT (SET STATEMENT ... FOR runs any statement), @@global. and the like,
//     and NAMES, CHARSET, CHARACTER, SQL_MODE and CHARACTER_SET_CLIENT (the last two
//     may be read as @@sql_mode, not assigned).
// mysqldump writes neither outside the versioned comments the splitter drops.
#pragma once

#include <string>
#include <string_view>

namespace nivra::vaultkeep {

enum class DumpStatementKind { kSkip, kRun, kUnsupported };

class DumpStatementPolicy {
 public:
  static constexpr const char* kUnsupported = "Unsupported statement in restore drill: ";
  // Characters (UTF-16 units) of the normalised statement an error quotes.
  static constexpr size_t kQuotedLength = 80;

  // The normalised statement, or its first `maxUnits` UTF-16 units (without reading
  // further than that needs).
  static std::string normalize(std::string_view statement);
  static std::string normalizedPrefix(std::string_view statement, size_t maxUnits);

  // The prefix table alone, for a normalised statement.
  static DumpStatementKind allowedStatement(std::string_view normalized);

  // The prefix table, then the reach checks for what would run.
  static DumpStatementKind judge(std::string_view statement);

  // kUnsupported + the first 80 characters of the normalised statement.
  static std::string unsupportedMessage(std::string_view statement);

  // The reach checks on their own.
  static bool namesAnotherDatabase(std::string_view statement);
  static bool setReachesBeyondSession(std::string_view statement);
};

}  // namespace nivra::vaultkeep
