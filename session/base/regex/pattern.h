// A regular expression compiled once through PCRE2 (never std::regex), shared by
// threads. The texts are UTF-8; invalid bytes never match a character class and
// never fail a match. The meaning is the host's:
//   - "." excludes the line ends \r and \n, and in multi-line mode "^" and "$" also
//     follow and precede a lone \r (PCRE2_NEWLINE_ANYCRLF);
//   - \s is ASCII white space, \x0B included; \d and \w are ASCII;
//   - matches() means the whole text (anchored at both ends), find() any part.
// Matching runs JIT-compiled code where the platform has it, else the interpreter,
// whose backtracking lives on the heap: long inputs cannot exhaust the stack. A
// pattern that does not compile raises ArgumentError "Invalid regular expression
// <pattern> at offset <n>: <reason>"; a match that hits PCRE2's limits raises
// StateError "Regular expression <pattern> failed: <reason>".
//
//   static const Pattern kLink(R"(\[([^\]]*)\]\(([^)]+)\))");
//   kLink.forEachMatch(text, [](const Pattern::Match& m) { use(m.group(2)); return true; });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

class Pattern {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kMultiLine = 1,   // (?m)
    kDotAll = 2,      // (?s)
    kCaseless = 4,    // (?i), ASCII letters
  };

  // One match: group 0 is the whole match; a group that did not take part is none.
  class Match {
   public:
    std::optional<std::string_view> group(size_t index) const;
    size_t groupCount() const { return groups_.size(); }
    size_t start() const { return start_; }
    size_t end() const { return end_; }

   private:
    friend class Pattern;
    std::vector<std::optional<std::string_view>> groups_;
    size_t start_ = 0;
    size_t end_ = 0;
  };

  explicit Pattern(std::string_view pattern, unsigned flags = kNone);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool matches(std::string_view text) const;
  bool find(std::string_view text) const;
  // Every match, left to right, without overlaps; an empty match moves on by one
  // character. Stops when `onMatch` answers false.
  void forEachMatch(std::string_view text, const std::function<bool(const Match&)>& onMatch) const;
  // The parts between matches. Trailing empty parts are dropped, as Java's
  // String.split does; an empty text gives one empty part.
  std::vector<std::string> split(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Compiled;
  // PCRE2's answer for a match from `offset`: > 0 matched, 0 none.
  int run(std::string_view text, size_t offset, unsigned options, void* matchData) const;

  std::string pattern_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace nivra
