#include "vaultkeep/restore/mysql_dump_statements.h"

#include <cstring>

#include "session/base/errors.h"
#include "session/base/stream_blocks.h"

namespace nivra::vaultkeep {
namespace {

// Blank: space, tab, line feed, vertical tab, form feed, carriage return, the
// separator controls 0x1C to 0x1F, and the Unicode spaces other than the no-break ones.
bool asciiBlank(unsigned char c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20);
}

// The three-byte UTF-8 forms of U+1680, U+2000 to U+2006, U+2008 to U+200A, U+2028,
// U+2029, U+205F and U+3000. No longer sequence ends in these bytes (0xE1, 0xE2 and
// 0xE3 only ever lead), so the last three bytes of a buffer decide on their own.
bool unicodeBlank(const unsigned char* p) {
  if (p[0] == 0xe1) return p[1] == 0x9a && p[2] == 0x80;
  if (p[0] == 0xe3) return p[1] == 0x80 && p[2] == 0x80;
  if (p[0] != 0xe2) return false;
  if (p[1] == 0x80) return (p[2] >= 0x80 && p[2] <= 0x8a && p[2] != 0x87) || p[2] == 0xa8 || p[2] == 0xa9;
  return p[1] == 0x81 && p[2] == 0x9f;
}

enum class Tail { kLineEnd, kBlank, kText };

// The class of the character that ends at `end` (> floor), and where it starts.
Tail charBefore(std::string_view b, size_t end, size_t floor, size_t& start) {
  auto c = static_cast<unsigned char>(b[end - 1]);
  start = end - 1;
  if (c == '\n' || c == '\r') return Tail::kLineEnd;
  if (c < 0x80) return asciiBlank(c) ? Tail::kBlank : Tail::kText;
  if (end - floor >= 3 && unicodeBlank(reinterpret_cast<const unsigned char*>(b.data()) + end - 3)) {
    start = end - 3;
    return Tail::kBlank;
  }
  return Tail::kText;  // any other character, or bytes that are not UTF-8
}

// atLineStart over buffer[floor, end); `below` is the answer for the part below floor.
bool lineStartAbove(std::string_view b, size_t floor, bool below) {
  size_t end = b.size();
  while (end > floor) {
    size_t start = 0;
    Tail t = charBefore(b, end, floor, start);
    if (t == Tail::kLineEnd) return true;
    if (t == Tail::kText) return false;
    end = start;
  }
  return below;
}

}  // namespace

MysqlDumpStatements::MysqlDumpStatements(size_t maxStatementBytes)
    : maxStatementBytes_(maxStatementBytes) {}

bool MysqlDumpStatements::atLineStart(std::string_view buffer) {
  return lineStartAbove(buffer, 0, true);
}

bool MysqlDumpStatements::atSqlCommentStart(std::string_view buffer) {
  if (buffer.size() < 2) return true;
  size_t start = 0;
  return charBefore(buffer, buffer.size() - 1, 0, start) != Tail::kText;
}

bool MysqlDumpStatements::lineStartNow() {
  if (scannedUpTo_ > buffer_.size()) {
    scannedUpTo_ = 0;
    scannedLineStart_ = true;
  }
  scannedLineStart_ = lineStartAbove(buffer_, scannedUpTo_, scannedLineStart_);
  scannedUpTo_ = buffer_.size();
  return scannedLineStart_;
}

void MysqlDumpStatements::tooLong() const {
  throw IoError("MySQL dump holds a statement longer than " + std::to_string(maxStatementBytes_) +
                " bytes");
}

void MysqlDumpStatements::append(unsigned char c) {
  // Blanks before a statement's first character would only be trimmed away; leaving
  // them out changes neither comment test (both treat the buffer's start as a blank).
  if (buffer_.empty() && asciiBlank(c)) return;
  if (buffer_.size() >= maxStatementBytes_) tooLong();
  buffer_.push_back(static_cast<char>(c));
}

void MysqlDumpStatements::addStatement(const Sink& sink) {
  size_t end = buffer_.size();
  while (end > 0 && static_cast<unsigned char>(buffer_[end - 1]) <= 0x20) --end;
  size_t begin = 0;
  while (begin < end && static_cast<unsigned char>(buffer_[begin]) <= 0x20) ++begin;
  buffer_.resize(end);
  buffer_.erase(0, begin);
  if (!buffer_.empty()) sink(buffer_);
  buffer_.clear();
  scannedUpTo_ = 0;
  scannedLineStart_ = true;
}

void MysqlDumpStatements::feed(std::string_view bytes, const Sink& sink) {
  const char* p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Inside a quote only its closing quote and (in '...' and "...") a backslash
    // matter: take the run of other bytes at once.
    if ((single_ || double_ || backquote_) && !escape_) {
      size_t j = i;
      if (backquote_) {
        const void* q = std::memchr(p + i, '`', n - i);
        j = q ? static_cast<size_t>(static_cast<const char*>(q) - p) : n;
      } else {
        const char quote = single_ ? '\'' : '"';
        while (j < n && p[j] != quote && p[j] != '\\') ++j;
      }
      if (j > i) {
        if (buffer_.size() + (j - i) > maxStatementBytes_) tooLong();
        buffer_.append(p + i, j - i);
        previous_ = static_cast<unsigned char>(p[j - 1]);
        i = j;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(p[i++]);
    if (lineComment_) {
      if (c == '\n') {
        append(' ');
        lineComment_ = false;
      }
      previous_ = c;
      continue;
    }
    if (blockComment_) {
      if (previous_ == '*' && c == '/') {
        append(' ');
        blockComment_ = false;
        previous_ = kNone;
      } else {
        previous_ = c;
      }
      continue;
    }
    if (!single_ && !double_ && !backquote_) {
      if (previous_ == '/' && c == '*') {
        if (!buffer_.empty()) buffer_.pop_back();
        blockComment_ = true;
        previous_ = kNone;  // the "*" of "/*" never closes the comment
        continue;
      }
      if (c == '#' && lineStartNow()) {
        lineComment_ = true;
        previous_ = c;
        continue;
      }
      if (previous_ == '-' && c == '-' && atSqlCommentStart(buffer_)) {
        if (!buffer_.empty()) buffer_.pop_back();
        lineComment_ = true;
        previous_ = c;
        continue;
      }
    }
    if (escape_) {
      append(c);
      escape_ = false;
    } else if ((single_ || double_) && c == '\\') {
      append(c);
      escape_ = true;
    } else {
      if (c == '\'' && !double_ && !backquote_) {
        single_ = !single_;
      } else if (c == '"' && !single_ && !backquote_) {
        double_ = !double_;
      } else if (c == '`' && !single_ && !double_) {
        backquote_ = !backquote_;
      }
      if (c == ';' && !single_ && !double_ && !backquote_) {
        addStatement(sink);
      } else {
        append(c);
      }
    }
    previous_ = c;
  }
}

void MysqlDumpStatements::finish(const Sink& sink) {
  if (single_ || double_ || backquote_ || blockComment_) throw IoError(kUnterminated);
  addStatement(sink);
}

std::vector<std::string> MysqlDumpStatements::read(std::string_view dump) {
  std::vector<std::string> out;
  Sink sink = [&](const std::string& s) { out.push_back(s); };
  MysqlDumpStatements splitter;
  splitter.feed(dump, sink);
  splitter.finish(sink);
  return out;
}

std::vector<std::string> MysqlDumpStatements::read(std::istream& in) {
  std::vector<std::string> out;
  Sink sink = [&](const std::string& s) { out.push_back(s); };
  MysqlDumpStatements splitter;
  char block[8192];
  stream_internal::readBlocks(in, block, sizeof block, [&](const char* data, size_t size) {
    splitter.feed(std::string_view(data, size), sink);
  });
  splitter.finish(sink);
  return out;
}

}  // namespace nivra::vaultkeep
