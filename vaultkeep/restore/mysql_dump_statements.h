// Splits the text of a MySQL dump into its statements, as bytes, one pass with no
// look-ahead: every comment is dropped (MySQL's versioned "/*!...*/" ones too, which
// is where mysqldump keeps its session settings), and a ";" outside '...', "..." and
// `...` ends a statement. A backslash escapes the next byte inside '...' and "...",
// a doubled quote stays text. "#" starts a comment only when everything collected
// since the last line end is blank, "--" only after a blank (or at a statement's
// start); a comment's end leaves one blank behind. Statements come out trimmed (bytes
// up to 0x20 at both ends), non-empty and without their ";". The splitter never
// decodes text, so bytes that are not UTF-8 pass through unchanged.
//
// Streaming use: feed() the dump block by block and finish() at its end; the sink
// gets each statement as soon as its ";" is read, so memory stays bounded by the
// largest statement. IoError kUnterminated from finish() when the dump ends inside a
// quote or a block comment (not a line comment); IoError when a statement grows past
// the limit given at construction. An error from the sink passes through.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace nivra::vaultkeep {

class MysqlDumpStatements {
 public:
  static constexpr const char* kUnterminated =
      "MySQL dump contains an unterminated quote or comment";

  // `statement` is the splitter's own buffer; it is emptied once the sink returns.
  using Sink = std::function<void(const std::string& statement)>;

  explicit MysqlDumpStatements(size_t maxStatementBytes = std::numeric_limits<size_t>::max());

  void feed(std::string_view bytes, const Sink& sink);
  void finish(const Sink& sink);

  // The whole list at once; errors of the stream pass through.
  static std::vector<std::string> read(std::istream& in);
  static std::vector<std::string> read(std::string_view dump);

  // The test for a "#" comment: scanning back from the end, a line end before any
  // non-blank character (or the beginning) means the "#" starts a line.
  static bool atLineStart(std::string_view buffer);
  // The test for a "--" comment, the buffer ending in the first "-": fewer than two
  // characters, or a blank before that "-".
  static bool atSqlCommentStart(std::string_view buffer);

 private:
  static constexpr int kNone = -1;

  void append(unsigned char c);
  [[noreturn]] void tooLong() const;
  void addStatement(const Sink& sink);
  bool lineStartNow();

  size_t maxStatementBytes_;
  std::string buffer_;
  int previous_ = kNone;
  bool single_ = false;
  bool double_ = false;
  bool backquote_ = false;
  bool escape_ = false;
  bool lineComment_ = false;
  bool blockComment_ = false;
  // What atLineStart() gave for the first `scannedUpTo_` bytes of the buffer, so that
  // a later "#" scans only what was added since (blank runs stay linear).
  size_t scannedUpTo_ = 0;
  bool scannedLineStart_ = true;
};

}  // namespace nivra::vaultkeep
