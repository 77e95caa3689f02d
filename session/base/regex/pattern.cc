/*
 * Wraps PCRE2 for UTF-8 text: the constructor compiles the pattern once, and matches(), find() and
 * forEachMatch() each run it with match data of their own. They go through run(), which turns
 * PCRE2's result codes into a count, zero or an exception; split() is built on forEachMatch().
 * Match groups are views into the searched text, which must outlive them.
 */
#include "session/base/regex/pattern.h"

// Must precede the include: it makes the unsuffixed PCRE2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "session/base/errors.h"

namespace nivra {

namespace {

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// Owns one match-data block for the length of a call.
class MatchData {
 public:
  explicit MatchData(const pcre2_code* code) : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data_) throw StateError("Out of memory for a regular expression match");
  }
  ~MatchData() { pcre2_match_data_free(data_); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* get() const { return data_; }

 private:
  pcre2_match_data* data_;
};

}  // namespace

struct Pattern::Compiled {
  pcre2_code* code = nullptr;
  bool jit = false;
  ~Compiled() { pcre2_code_free(code); }
};

Pattern::Pattern(std::string_view pattern, unsigned flags)
    : pattern_(pattern), compiled_(std::make_unique<Compiled>()) {
  // Invalid UTF-8 in the searched text raises no error; those bytes just cannot be matched.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (flags & kMultiLine) options |= PCRE2_MULTILINE;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  if (flags & kCaseless) options |= PCRE2_CASELESS;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (!context) throw StateError("Out of memory for a regular expression");
  // CR, LF and CRLF count as line ends for ^, $ and the dot, and \R matches just these.
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  pcre2_set_bsr(context, PCRE2_BSR_ANYCRLF);
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                  &error, &errorOffset, context);
  pcre2_compile_context_free(context);
  if (!compiled_->code) {
    throw ArgumentError("Invalid regular expression " + pattern_ + " at offset " +
                        std::to_string(errorOffset) + ": " + errorText(error));
  }
  // A failed JIT compile is no error: pcre2_match() then interprets the pattern.
  compiled_->jit = pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_SOFT) == 0;
}

// Defined here because unique_ptr needs the complete Compiled type to delete it.
Pattern::~Pattern() = default;

std::optional<std::string_view> Pattern::Match::group(size_t index) const {
  if (index >= groups_.size()) return std::nullopt;
  return groups_[index];
}

int Pattern::run(std::string_view text, size_t offset, unsigned options, void* matchData) const {
  auto* data = static_cast<pcre2_match_data*>(matchData);
  auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = pcre2_match(compiled_->code, subject, text.size(), offset, options, data, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    // The JIT's own stack is small; the interpreter keeps its backtracking on the heap.
    rc = pcre2_match(compiled_->code, subject, text.size(), offset, options | PCRE2_NO_JIT, data, nullptr);
  }
  // Zero is free to mean no match: the match data is sized from the pattern, so PCRE2 has no cause
  // to return 0 for too few offset slots.
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (rc < 0) throw StateError("Regular expression " + pattern_ + " failed: " + errorText(rc));
  return rc;
}

// Anchoring at both ends makes the matcher backtrack until the whole text fits: `a|ab` matches
// "ab" through its second branch.
bool Pattern::matches(std::string_view text) const {
  MatchData data(compiled_->code);
  // The end anchor disables JIT matching for this call; the interpreter is exact.
  return run(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get()) > 0;
}

bool Pattern::find(std::string_view text) const {
  MatchData data(compiled_->code);
  return run(text, 0, 0, data.get()) > 0;
}

void Pattern::forEachMatch(std::string_view text,
                           const std::function<bool(const Match&)>& onMatch) const {
  MatchData data(compiled_->code);
  uint32_t groupCount = 0;
  pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
  size_t offset = 0;
  // The offset may equal the size, so that an empty match at the very end is found. Passing the
  // whole text with an offset, not a substring, lets lookbehind see what came before.
  while (offset <= text.size()) {
    int rc = run(text, offset, 0, data.get());
    if (rc == 0) return;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match match;
    match.start_ = ovector[0];
    match.end_ = ovector[1];
    match.groups_.resize(groupCount + 1);
    // rc is one more than the highest group that took part. For `(a)|(b)` on "a" it is 2, so group
    // 2 is not visited; on "b" it is 3 and group 1 is unset.
    for (uint32_t g = 0; g <= groupCount && g < static_cast<uint32_t>(rc); ++g) {
      if (ovector[2 * g] == PCRE2_UNSET) continue;
      match.groups_[g] = text.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]);
    }
    if (!onMatch(match)) return;
    if (match.end_ > match.start_) {
      offset = match.end_;
    } else {
      // An empty match: step over one character (all bytes of a UTF-8 sequence).
      offset = match.end_ + 1;
      while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
  }
}

// With a comma pattern, "a,,b,," gives a, an empty part and b, since only trailing empty parts are
// dropped. A lone comma leaves no parts, while an empty text returns one empty part.
std::vector<std::string> Pattern::split(std::string_view text) const {
  std::vector<std::string> parts;
  size_t from = 0;
  forEachMatch(text, [&](const Match& m) {
    if (m.end() == 0) return true;  // an empty match at the start splits nothing
    parts.emplace_back(text.substr(from, m.start() - from));
    from = m.end();
    return true;
  });
  parts.emplace_back(text.substr(from));
  if (text.empty()) return parts;
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() == 1 && parts.back().empty()) parts.clear();
  return parts;
}

}  // namespace nivra
