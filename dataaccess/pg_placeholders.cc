/*
 * Makes one left-to-right pass over the SQL, choosing a branch by the character at i. Branches for
 * quoted text and comments find where the region ends and copy it whole, so a ? inside is never
 * examined. Everything else advances by one or two characters, and the count in the result also
 * numbers the parameters.
 */
#include "dataaccess/pg_placeholders.h"

namespace nivra::dao {

namespace {

bool isIdentStart(char c) {
  // The cast matters where char is signed: bytes of a UTF-8 letter would otherwise be negative and
  // fail the test.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isIdentPart(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

MappedSql mapPlaceholders(std::string_view s) {
  MappedSql out;
  out.sql.reserve(s.size() + 8);
  size_t i = 0;
  const size_t n = s.size();
  auto copyUntil = [&](size_t end) {
    out.sql.append(s.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    char c = s[i];
    if (c == '\'') {
      // E'...' strings take backslash escapes.
      bool escapes = i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                     (i < 2 || !isIdentPart(s[i - 2]));
      size_t j = i + 1;
      while (j < n) {
        if (escapes && s[j] == '\\') {
          // Steps over the escaped character, so \' does not end the string. A trailing backslash
          // takes j past n, which the copy below caps at n.
          j += 2;
          continue;
        }
        if (s[j] == '\'') {
          if (j + 1 < n && s[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      copyUntil(j < n ? j + 1 : n);
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n) {
        if (s[j] == '"') {
          if (j + 1 < n && s[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      copyUntil(j < n ? j + 1 : n);
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      size_t j = s.find('\n', i);
      copyUntil(j == std::string_view::npos ? n : j);
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t j = i + 2;
      int depth = 1;
      while (j < n && depth > 0) {
        if (s[j] == '/' && j + 1 < n && s[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (s[j] == '*' && j + 1 < n && s[j + 1] == '/') {
          --depth;
          j += 2;
        } else {
          ++j;
        }
      }
      copyUntil(j);
    } else if (c == '$' && (i == 0 || !isIdentPart(s[i - 1]))) {
      // $tag$ ... $tag$ ; "$1" is a positional parameter, not a quote.
      size_t j = i + 1;
      // A tag cannot start with a digit, so for "$1" j stays on the 1 and only the dollar sign is
      // copied.
      if (j < n && isIdentStart(s[j])) {
        while (j < n && isIdentPart(s[j])) ++j;
      }
      if (j < n && s[j] == '$') {
        std::string_view tag = s.substr(i, j - i + 1);
        size_t end = s.find(tag, j + 1);
        copyUntil(end == std::string_view::npos ? n : end + tag.size());
      } else {
        out.sql += c;
        ++i;
      }
    } else if (c == '?') {
      if (i + 1 < n && s[i + 1] == '?') {
        out.sql += '?';
        i += 2;
      } else {
        out.sql += '$';
        out.sql += std::to_string(++out.placeholders);
        ++i;
      }
    } else {
      out.sql += c;
      ++i;
    }
  }
  return out;
}

}  // namespace nivra::dao
