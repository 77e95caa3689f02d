/*
 * Cuts a script into statements in one pass from left to right. Each round looks at the character
 * at `i` and consumes a quoted string, a comment, a semicolon or one plain character, so a
 * semicolon inside quotes or a comment never ends a statement. Text gathers in `current` until
 * finish() trims and stores it.
 */
#include "vaultkeep/testing/sql_script.h"

#include <cctype>

namespace nivra::vaultkeep::testing {

namespace {

// The cast matters for UTF-8 text: std::isspace is undefined for negative values, which bytes
// above 0x7f become where char is signed.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// "-- " (two dashes and a blank or the end of the line) or "#" starts a line comment.
bool lineCommentAt(std::string_view s, size_t i) {
  if (s[i] == '#') return true;
  return s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-' &&
         (i + 2 == s.size() || isBlank(s[i + 2]));
}

}  // namespace

std::vector<std::string> splitSqlStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  bool started = false;  // `current` holds more than blanks
  size_t i = 0;
  const size_t n = script.size();
  auto finish = [&] {
    std::string s = trimmed(current);
    if (!s.empty()) statements.push_back(std::move(s));
    current.clear();
    started = false;
  };
  while (i < n) {
    char c = script[i];
    if (c == '\'' || c == '"' || c == '`') {
      size_t start = i++;
      while (i < n) {
        if (c != '`' && script[i] == '\\' && i + 1 < n) {
          i += 2;
        } else if (script[i] == c) {
          if (i + 1 < n && script[i + 1] == c) {
            i += 2;
          } else {
            ++i;
            break;
          }
        } else {
          ++i;
        }
      }
      current.append(script.substr(start, i - start));
      started = true;
    } else if (lineCommentAt(script, i)) {
      size_t end = script.find('\n', i);
      if (end == std::string_view::npos) end = n;
      if (started) current.append(script.substr(i, end - i));
      // Stops on the newline, not past it, so the next round adds it to `current` and the words
      // around the comment stay apart.
      i = end;
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      size_t end = script.find("*/", i + 2);
      end = end == std::string_view::npos ? n : end + 2;
      // "/*!NNNNN ... */" and "/*M!NNNNN ... */" are statements the server runs.
      bool executable = i + 2 < n && (script[i + 2] == '!' || script.substr(i + 2, 2) == "M!");
      if (started || executable) {
        current.append(script.substr(i, end - i));
        started = true;
      }
      i = end;
    } else if (c == ';') {
      finish();
      ++i;
    } else {
      current.push_back(c);
      started = started || !isBlank(c);
      ++i;
    }
  }
  // Stores a last statement that has no semicolon.
  finish();
  return statements;
}

}  // namespace nivra::vaultkeep::testing
