// Java-style properties files: "=", ":" or blanks separate key and value (the first
// one only), "#" and "!" start comment lines, a trailing backslash continues the
// line (leading blanks of the next line dropped), and the escapes \uXXXX, \t, \n,
// \r, \f and "\<any>" (that character itself). A later key replaces an earlier one
// but keeps its place. Malformed \u escapes raise ArgumentError
// "Malformed \\uxxxx encoding.".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nivra {

class Properties {
 public:
  static Properties parse(std::string_view text);
  // Reads and parses a file; IoError "Unable to read <path>" when it cannot be read.
  static Properties load(const std::string& path);

  std::optional<std::string> get(std::string_view key) const;
  // The value, or `fallback` when the key is missing.
  std::string getOr(std::string_view key, std::string_view fallback) const;
  void set(std::string_view key, std::string_view value);
  bool contains(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  // "key=value\n" with the escapes that make parse() give both back unchanged
  // (separators, comment marks, backslashes, line ends, a value's leading blanks).
  static std::string formatEntry(std::string_view key, std::string_view value);

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace nivra
