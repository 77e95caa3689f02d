// A place in a JSON text, and the grammar of JSON text: the one reader behind
// parse() and behind the records read straight from text.
//
// Strict JSON (RFC 8259 grammar: no comments, no trailing commas) with the host's
// two allowances: raw control characters inside strings, and the \u escape of a
// lone surrogate (read as U+FFFD). Text that is not valid UTF-8 is read as its
// repaired copy (each bad sequence U+FFFD), which the cursor keeps; a leading BOM
// is passed over. Integers keep all 64 bits. Containers nest at most kMaxDepth deep.
// Malformed text raises MalformedJson (a JsonError) naming the line, the column in
// UTF-16 units and the JSON path where the text broke:
//   "Malformed JSON (line 3, column 5): expected a value but found 'x' at $.a[1]".
//
// A value is read in one of three ways: as a Scalar (containers passed over), as
// a tree, or skipped; containers can also be walked element by element or member
// by member, the caller reading each value in one of those ways. Every way checks
// the same grammar and depth and fails with the same message at the same place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/json_scalar.h"
#include "protocol/json/json_types.h"

namespace nivra::json::detail {

// Text that is not JSON. Readers let it through at once, while they may hold back
// an error about a value's shape until the text has been read to its end.
class MalformedJson : public JsonError {
 public:
  using JsonError::JsonError;
};

class Cursor {
 public:
  // `text` must outlive the cursor unless it had to be repaired.
  explicit Cursor(std::string_view text);
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The first character of the next value after blanks; 0 at the end of the text.
  char peek() {
    skipBlanks();
    return p_ < end_ ? *p_ : '\0';
  }
  // The place in the text, to come back to with seek().
  const char* position() const { return p_; }
  void seek(const char* at) { p_ = at; }

  // Consumes a null; false (nothing consumed) when the next value is not null.
  bool takeNull(const Path& path);
  // At a '[': when the whole array is plain integers from -128 to 255 (no fraction,
  // exponent, sign '+' or leading zero), appends them to `out` as bytes (modulo 256),
  // consumes the array and returns true. Otherwise consumes nothing and returns false,
  // and the array is read the general way. The common form of byte arrays, read
  // without a value per element.
  bool takePlainBytes(std::vector<uint8_t>& out);
  // Consumes the next value (which sits `depth` containers deep). A string is
  // decoded into `text`, which the Scalar then views; a container is skipped and
  // given by its kind only.
  Scalar scalar(const Path& path, size_t depth, std::string& text);
  // Consumes the next value, checking it, building nothing.
  void skip(const Path& path, size_t depth);
  // Consumes the next value into a tree. A repeated member name keeps its last
  // value at the place of its first.
  void tree(Json& out, const Path& path, size_t depth);
  // Fails unless only blanks are left.
  void expectEnd(const Path& path);

  // At a '[' (see peek()): calls each(elementPath) for every element, which must
  // consume exactly that element (sitting depth + 1 deep); consumes the ']'.
  template <class Each>
  void elements(const Path& path, size_t depth, Each&& each);
  // At a '{': calls each(std::string& name, const Path& memberPath) for every member
  // after its ':', which must consume exactly the member's value (depth + 1 deep);
  // memberPath views `name`, which the call may move away once done with the path.
  template <class Each>
  void members(const Path& path, size_t depth, Each&& each);

 private:
  void skipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool take(char c) {
    skipBlanks();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  [[noreturn]] void fail(const std::string& what, const Path& path) const;
  // Consumes the opening bracket of a container sitting `depth` deep.
  void enter(size_t depth, const Path& path);
  void literal(std::string_view word, const Path& path);
  bool hex4(const char* at, uint32_t& unit) const;
  // At the opening quote: consumes the string, appending its text to `out` (a
  // std::string, or a sink that keeps nothing).
  template <class Out>
  void string(Out& out, const Path& path);
  void digits(const Path& path);
  Scalar number(const Path& path);
  static bool tooLarge(const char* s, const char* e);

  std::string repaired_;
  const char* begin_;
  const char* p_;
  const char* end_;
};

template <class Each>
void Cursor::elements(const Path& path, size_t depth, Each&& each) {
  enter(depth, path);
  if (take(']')) return;
  for (size_t i = 0;; ++i) {
    each(path.element(i));
    if (take(',')) continue;
    if (take(']')) return;
    fail("',' or ']'", path);
  }
}

template <class Each>
void Cursor::members(const Path& path, size_t depth, Each&& each) {
  enter(depth, path);
  if (take('}')) return;
  std::string name;
  while (true) {
    skipBlanks();
    if (p_ >= end_ || *p_ != '"') fail("a member name", path);
    name.clear();
    string(name, path);
    const Path at = path.member(name);
    if (!take(':')) fail("':'", at);
    each(name, at);
    if (take(',')) continue;
    if (take('}')) return;
    fail("',' or '}'", path);
  }
}

}  // namespace nivra::json::detail
