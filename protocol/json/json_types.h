// The vocabulary of the record <-> JSON mechanism (see json_record.h for the rules):
// the JSON tree, StringMap, JsonError, named enums, the Record concept, the JSON path
// kept while walking a value, and the traits that tell field types apart.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "session/base/errors.h"
#include "session/base/hex.h"

namespace nivra::json {

// The JSON tree; objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

// A string-keyed map that keeps insertion order, written as a JSON object. It is
// nlohmann's ordered_map (a vector of pairs, so lookups are linear; meant for
// headers, parameters and similar small maps) made copy-assignable, which the
// plain ordered_map is not.
template <class V>
class StringMap : public nlohmann::ordered_map<std::string, V> {
  using Base = nlohmann::ordered_map<std::string, V>;

 public:
  using Base::Base;
  StringMap() = default;
  StringMap(const StringMap&) = default;
  StringMap(StringMap&&) noexcept = default;
  StringMap& operator=(StringMap&&) noexcept = default;
  StringMap& operator=(const StringMap& other) {
    if (this != &other) {
      StringMap copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  ~StringMap() = default;
};

// A JSON value did not fit (reading), a value has no JSON form (writing), or a text
// is not JSON. The text names what was expected, what was found and the JSON path:
// "Expected a 32-bit integer but found 1.5 at $.statusCode". Its kind in traces is
// JsonSyntaxException for reading and parsing, IllegalArgumentException for writing.
class JsonError : public ArgumentError {
 public:
  explicit JsonError(const std::string& message, std::string path = "$",
                     const char* kind = "JsonSyntaxException")
      : ArgumentError(message + " at " + path), path_(std::move(path)), kind_(kind) {}
  // "$", "$.header.Host", "$.items[3]".
  const std::string& path() const { return path_; }
  const char* kind() const override { return kind_; }

 private:
  std::string path_;
  const char* kind_;
};

// Nesting deeper than this is refused by every reader of JSON text.
inline constexpr size_t kMaxDepth = 512;

// ---- Enums -----------------------------------------------------------------------

namespace detail {

template <class E>
struct EnumEntry {
  E value;
  std::string_view name;
};

template <class E>
struct EnumTable {
  std::string_view typeName;
  std::span<const EnumEntry<E>> entries;
};

}  // namespace detail

// An enum declared with NIVRA_ENUM.
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { nivraEnumTable(e) } -> std::same_as<detail::EnumTable<E>>;
};

// The name of the value; empty for a value that was not declared.
template <NamedEnum E>
std::string_view enumName(E value) {
  for (const auto& entry : nivraEnumTable(E{}).entries) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

// The value with exactly this name.
template <NamedEnum E>
std::optional<E> enumFromName(std::string_view name) {
  for (const auto& entry : nivraEnumTable(E{}).entries) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// All declared values in declaration order.
template <NamedEnum E>
const std::vector<E>& enumValues() {
  static const std::vector<E> values = [] {
    std::vector<E> all;
    for (const auto& entry : nivraEnumTable(E{}).entries) all.push_back(entry.value);
    return all;
  }();
  return values;
}

// ---- Records ---------------------------------------------------------------------

namespace detail {

// Accepts any field; used to detect records.
struct AnyFieldVisitor {
  template <class F>
  void operator()(std::string_view, F&) const {}
};

}  // namespace detail

// A record declared with NIVRA_RECORD / NIVRA_RECORD_EXTENDS.
template <class T>
concept Record = std::is_class_v<T> && requires(const T& c, T& m) {
  nivraRecordFields(detail::AnyFieldVisitor{}, c);
  nivraRecordFields(detail::AnyFieldVisitor{}, m);
};

namespace detail {
template <class T, template <class...> class Template>
struct IsInstanceOf : std::false_type {};
template <template <class...> class Template, class... Args>
struct IsInstanceOf<Template<Args...>, Template> : std::true_type {};
}  // namespace detail

// R is (a possibly const) Template<...>; for hand-written field lists of templates.
template <class R, template <class...> class Template>
concept InstanceOf = detail::IsInstanceOf<std::remove_const_t<R>, Template>::value;

// Visits the fields of `Base` inside `record` (const-ness kept); the last step of
// a derived record's field list.
template <class Base, class Visit, class R>
void visitBase(Visit&& visit, R& record) {
  using B = std::conditional_t<std::is_const_v<R>, const Base, Base>;
  nivraRecordFields(visit, static_cast<B&>(record));
}

// ---- Paths and field types ---------------------------------------------------------

namespace detail {

// A position in a JSON document, kept on the stack while walking it and turned
// into text only for an error message.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  size_t index = 0;
  bool isIndex = false;

  Path member(std::string_view k) const { return Path{this, k, 0, false}; }
  Path element(size_t i) const { return Path{this, {}, i, true}; }
  std::string text() const;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class V>
struct IsStringMap<StringMap<V>> : std::true_type {};
template <class V, class L, class A>
struct IsStringMap<nlohmann::ordered_map<std::string, V, L, A>> : std::true_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
inline constexpr bool kIsInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T>
inline constexpr bool kIsBytes =
    std::is_same_v<T, Bytes> || std::is_same_v<T, std::vector<int8_t>>;

template <class T>
inline constexpr bool kUnsupported = false;

}  // namespace detail

}  // namespace nivra::json
