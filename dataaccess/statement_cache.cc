#include "dataaccess/statement_cache.h"

namespace nivra::dao {

namespace {

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// What came before a "*": only these make it certainly not a wildcard.
enum class Before { OTHER, OPEN_PAREN, OPERAND };

// One reading of `sql`; `backslashEscapes` tells whether "\" escapes in quoted strings.
bool scan(std::string_view sql, bool backslashEscapes) {
  Before before = Before::OTHER;
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    char c = sql[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      const char quote = c;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = sql[i];
        if (d == '\\' && quote != '`' && backslashEscapes) {
          i += 2;
          continue;
        }
        if (d == quote) {
          if (i + 1 < n && sql[i + 1] == quote) {  // doubled quote
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) return true;
      before = Before::OPERAND;
      continue;
    }
    if (c == '#' || (c == '-' && i + 1 < n && sql[i + 1] == '-' &&
                     (i + 2 >= n || isSpace(sql[i + 2]) || static_cast<unsigned char>(sql[i + 2]) < 0x20))) {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // "/*!..." and "/*M!..." are statement text to the server.
      if (i + 2 < n && (sql[i + 2] == '!' || (sql[i + 2] == 'M' && i + 3 < n && sql[i + 3] == '!'))) return true;
      size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
      continue;
    }
    if (isWordChar(c)) {
      const bool number = c >= '0' && c <= '9';
      while (i < n && isWordChar(sql[i])) ++i;
      // A word may be a keyword (SELECT, DISTINCT, RETURNING, ...) that a wildcard
      // follows; a word that starts with a digit is not.
      before = number ? Before::OPERAND : Before::OTHER;
      continue;
    }
    if (c == '*') {
      if (before == Before::OTHER) return true;
      before = Before::OTHER;
      ++i;
      continue;
    }
    before = c == '(' ? Before::OPEN_PAREN : (c == ')' || c == '?') ? Before::OPERAND : Before::OTHER;
    ++i;
  }
  return false;
}

}  // namespace

bool mayHaveWildcardColumns(std::string_view sql) { return scan(sql, true) || scan(sql, false); }

}  // namespace nivra::dao
