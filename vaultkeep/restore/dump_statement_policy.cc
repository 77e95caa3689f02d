#include "vaultkeep/restore/dump_statement_policy.h"

#include <initializer_list>

#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

bool normalBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes of the normalised statement, stopping once `limit` bytes are written.
std::string normalizeBytes(std::string_view s, size_t limit) {
  size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(std::min(end - begin, limit));
  bool blank = false;
  for (size_t i = begin; i < end && out.size() < limit; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (normalBlank(c)) {
      blank = true;
      continue;
    }
    if (blank) {
      out.push_back(' ');
      blank = false;
      if (out.size() >= limit) break;
    }
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// ---- The statement as the server's lexer reads it --------------------------------------

enum class Tok { kWord, kNumber, kBackquoted, kDoubleQuoted, kString, kVariable, kDot, kStar, kOther };

struct Token {
  Tok kind;
  std::string_view text;  // words, names and variable parts
};

bool wordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// 12, 1e5, 2E (of 2E-3), 0x1F, 0b01: numbers; anything else made of word bytes is a name.
bool numberWord(std::string_view w) {
  if (w.empty() || !digit(static_cast<unsigned char>(w[0]))) return false;
  size_t i = 0;
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'b')) {
    for (i = 2; i < w.size(); ++i) {
      char c = w[i];
      bool ok = w[1] == 'b' ? (c == '0' || c == '1')
                            : (digit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') ||
                               (c >= 'A' && c <= 'F'));
      if (!ok) return false;
    }
    return true;
  }
  while (i < w.size() && digit(static_cast<unsigned char>(w[i]))) ++i;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    while (i < w.size() && digit(static_cast<unsigned char>(w[i]))) ++i;
  }
  return i == w.size();
}

// Splits a statement into the tokens the checks look at. Comments are skipped as the
// server skips them ("#" and "-- " to the line end, "/* */"); the body of an
// executable comment ("/*!", "/*M!") is read as statement text, since the server
// runs it.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  bool next(Token& t) {
    for (;;) {
      if (i_ >= s_.size()) return false;
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c <= 0x20) {
        ++i_;
      } else if (c == '#') {
        skipLine();
      } else if (c == '-' && at(1) == '-' && (i_ + 2 >= s_.size() || at(2) <= 0x20)) {
        skipLine();
      } else if (c == '/' && at(1) == '*') {
        if (at(2) == '!' || (at(2) == 'M' && at(3) == '!')) {
          i_ += at(2) == '!' ? 3 : 4;
          for (int k = 0; k < 6 && digit(at(0)); ++k) ++i_;
          ++executable_;
        } else {
          size_t close = s_.find("*/", i_ + 2);
          i_ = close == std::string_view::npos ? s_.size() : close + 2;
        }
      } else if (c == '*' && at(1) == '/' && executable_ > 0) {
        i_ += 2;
        --executable_;
      } else {
        break;
      }
    }
    auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '\'' || c == '"' || c == '`') {
      t.text = quoted(static_cast<char>(c));
      t.kind = c == '\'' ? Tok::kString : c == '"' ? Tok::kDoubleQuoted : Tok::kBackquoted;
    } else if (c == '@') {
      variable(t);
    } else if (wordByte(c)) {
      t.text = word();
      t.kind = numberWord(t.text) ? Tok::kNumber : Tok::kWord;
    } else {
      t.text = s_.substr(i_++, 1);
      t.kind = c == '.' ? Tok::kDot : c == '*' ? Tok::kStar : Tok::kOther;
    }
    return true;
  }

  // After next() gave the first part of a system variable: its further parts.
  bool nextVariablePart(Token& t) {
    size_t save = i_;
    skipBlanks();
    if (at(0) != '.') {
      i_ = save;
      return false;
    }
    ++i_;
    skipBlanks();
    return part(t);
  }

 private:
  unsigned char at(size_t k) const {
    return i_ + k < s_.size() ? static_cast<unsigned char>(s_[i_ + k]) : 0;
  }
  void skipBlanks() {
    while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) <= 0x20) ++i_;
  }
  void skipLine() {
    size_t eol = s_.find('\n', i_);
    i_ = eol == std::string_view::npos ? s_.size() : eol + 1;
  }
  std::string_view word() {
    size_t start = i_;
    while (i_ < s_.size() && wordByte(static_cast<unsigned char>(s_[i_]))) ++i_;
    return s_.substr(start, i_ - start);
  }
  // A quoted text from its opening quote; backslashes escape in '...' and "...", a
  // doubled quote stays inside. Returns the text between the quotes.
  std::string_view quoted(char q) {
    size_t start = ++i_;
    for (;;) {
      if (q == '`') {
        size_t close = s_.find('`', i_);
        i_ = close == std::string_view::npos ? s_.size() : close;
      } else {
        while (i_ < s_.size() && s_[i_] != q && s_[i_] != '\\') ++i_;
        if (i_ < s_.size() && s_[i_] == '\\') {
          i_ += 2;
          continue;
        }
      }
      if (i_ >= s_.size()) {
        i_ = s_.size();
        return s_.substr(start);
      }
      if (at(1) == static_cast<unsigned char>(q)) {  // doubled
        i_ += 2;
        continue;
      }
      std::string_view inner = s_.substr(start, i_ - start);
      ++i_;
      return inner;
    }
  }
  bool part(Token& t) {
    auto c = at(0);
    if (c == '`' || c == '\'' || c == '"') {
      t.text = quoted(static_cast<char>(c));
    } else if (wordByte(c)) {
      t.text = word();
    } else {
      return false;
    }
    t.kind = Tok::kVariable;
    return true;
  }
  // "@name", "@'name'", "@@name", "@@scope.name": user variables are the session's
  // own and carry no text; a system variable's first part is given here.
  void variable(Token& t) {
    t.kind = Tok::kVariable;
    t.text = {};
    ++i_;
    if (at(0) != '@') {
      auto c = at(0);
      if (c == '`' || c == '\'' || c == '"') {
        quoted(static_cast<char>(c));
      } else {
        while (i_ < s_.size() && (wordByte(at(0)) || at(0) == '.')) ++i_;
      }
      return;
    }
    ++i_;
    systemVariable_ = part(t);
  }

 public:
  // True right after next() gave the first part of a system variable.
  bool takeSystemVariable() {
    bool was = systemVariable_;
    systemVariable_ = false;
    return was;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  int executable_ = 0;
  bool systemVariable_ = false;
};

bool nameLike(Tok k) { return k == Tok::kWord || k == Tok::kBackquoted || k == Tok::kDoubleQuoted; }

bool oneOf(std::string_view word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text::equalsIgnoreCaseAscii(word, w)) return true;
  }
  return false;
}

// Words of a SET that reach beyond the session or change how the server reads the
// statements after it.
bool beyondSessionWord(std::string_view word) {
  return oneOf(word, {"GLOBAL", "PERSIST", "PERSIST_ONLY", "PASSWORD", "ROLE", "STATEMENT", "NAMES",
                      "CHARSET", "CHARACTER", "SQL_MODE", "CHARACTER_SET_CLIENT"});
}
bool scopeBeyondSession(std::string_view part) {
  return oneOf(part, {"GLOBAL", "PERSIST", "PERSIST_ONLY"});
}
// Reading these is harmless; assigning them changes how later statements are read.
bool readingVariable(std::string_view name) { return oneOf(name, {"SQL_MODE", "CHARACTER_SET_CLIENT"}); }

// One pass over the statement; stops at the first finding.
bool reaches(std::string_view statement, bool qualifiedNames, bool setWords) {
  Lexer lexer(statement);
  Token t{};
  bool afterName = false;  // the last token was a name
  bool dotAfterName = false;
  bool assigningReadingVariable = false;  // "@@sql_mode" just read: is it assigned?
  while (lexer.next(t)) {
    if (assigningReadingVariable && t.kind == Tok::kOther && (t.text == "=" || t.text == ":")) {
      return true;
    }
    assigningReadingVariable = false;
    if (t.kind == Tok::kVariable) {
      if (lexer.takeSystemVariable()) {
        std::string_view last = t.text;
        do {
          if (setWords && scopeBeyondSession(t.text)) return true;
          last = t.text;
        } while (lexer.nextVariablePart(t));
        assigningReadingVariable = setWords && readingVariable(last);
      }
      afterName = dotAfterName = false;
      continue;
    }
    if (qualifiedNames) {
      if (dotAfterName && (nameLike(t.kind) || t.kind == Tok::kNumber || t.kind == Tok::kStar)) {
        return true;
      }
      dotAfterName = afterName && t.kind == Tok::kDot;
      afterName = nameLike(t.kind);
    }
    if (setWords && (t.kind == Tok::kWord || t.kind == Tok::kBackquoted) && beyondSessionWord(t.text)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string DumpStatementPolicy::normalize(std::string_view statement) {
  return normalizeBytes(statement, statement.size());
}

std::string DumpStatementPolicy::normalizedPrefix(std::string_view statement, size_t maxUnits) {
  // A UTF-16 unit takes at most three bytes; a few more never cut the last one short.
  size_t limit = maxUnits > statement.size() ? statement.size() : maxUnits * 3 + 4;
  return text::utf16Prefix(normalizeBytes(statement, limit), maxUnits);
}

DumpStatementKind DumpStatementPolicy::allowedStatement(std::string_view normalized) {
  for (const char* p : {"CREATE DATABASE ", "DROP DATABASE ", "USE "}) {
    if (startsWith(normalized, p)) return DumpStatementKind::kSkip;
  }
  for (const char* p : {"SET ", "DROP TABLE ", "CREATE TABLE ", "LOCK TABLES ", "UNLOCK TABLES",
                        "INSERT INTO ", "ALTER TABLE "}) {
    if (startsWith(normalized, p)) return DumpStatementKind::kRun;
  }
  return DumpStatementKind::kUnsupported;
}

DumpStatementKind DumpStatementPolicy::judge(std::string_view statement) {
  std::string head = normalizedPrefix(statement, kQuotedLength);
  DumpStatementKind kind = allowedStatement(head);
  if (kind != DumpStatementKind::kRun) return kind;
  if (reaches(statement, true, startsWith(head, "SET "))) return DumpStatementKind::kUnsupported;
  return kind;
}

std::string DumpStatementPolicy::unsupportedMessage(std::string_view statement) {
  return kUnsupported + normalizedPrefix(statement, kQuotedLength);
}

bool DumpStatementPolicy::namesAnotherDatabase(std::string_view statement) {
  return reaches(statement, true, false);
}

bool DumpStatementPolicy::setReachesBeyondSession(std::string_view statement) {
  return reaches(statement, false, true);
}

}  // namespace nivra::vaultkeep
