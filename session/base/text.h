// Text helpers with the host's semantics. Every caller that trims, parses an integer,
// counts characters, compares ASCII words or formats a number uses these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra::text {

// Removes every character up to U+0020 at both ends (U+3000 and other Unicode
// spaces stay).
std::string trim(std::string_view s);
// Empty after trim().
bool isBlank(std::string_view s);
// True when `s` is absent or blank.
bool isBlank(const std::optional<std::string>& s);
// Plain strings and literals would otherwise match both overloads above.
inline bool isBlank(const std::string& s) { return isBlank(std::string_view(s)); }
inline bool isBlank(const char* s) { return isBlank(std::string_view(s)); }

// Whole-text decimal integer: optional '+' or '-', ASCII digits only, no blanks,
// overflow refused. Nothing when the text is not such a number.
std::optional<int32_t> parseInt32(std::string_view s);
std::optional<int64_t> parseInt64(std::string_view s);
// Same, but a failure raises NumberFormatError "For input string: \"<s>\"".
int32_t parseInt32OrThrow(std::string_view s);
int64_t parseInt64OrThrow(std::string_view s);

// ASCII-only case mapping and comparison.
std::string toLowerAscii(std::string_view s);
std::string toUpperAscii(std::string_view s);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool containsIgnoreCaseAscii(std::string_view haystack, std::string_view needle);

// Length in UTF-16 code units (a character outside the BMP counts 2). Invalid UTF-8
// bytes count one unit each.
size_t utf16Length(std::string_view utf8);
// The first `units` UTF-16 code units of the text, never cutting a surrogate pair
// (a pair that would straddle the cut is left out).
std::string utf16Prefix(std::string_view utf8, size_t units);
// Whether `a` sorts before `b` by their UTF-16 code units (Java's String order):
// byte order, except that a character outside the BMP (a surrogate pair) sorts
// before U+E000..U+FFFF.
bool lessInUtf16Order(std::string_view a, std::string_view b);

// Valid UTF-8 with every invalid sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// Replaces every occurrence of `from` (non-empty) with `to`.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
// Splits on every occurrence of `sep` (non-empty); an empty text gives one empty piece.
std::vector<std::string> split(std::string_view s, std::string_view sep);

// A double as Java writes it: shortest digits that read back exactly, always with a
// fraction or an exponent ("7.0", "1.7E12", "1.0E-4", "NaN", "Infinity").
std::string javaDouble(double v);
// The "#.00" pattern: two decimals rounded half to even, no leading zero (".50").
std::string formatHashDot00(double v);

}  // namespace nivra::text
