// Records <-> JSON. Every message record of the system is declared once with
// NIVRA_RECORD and read/written through the functions below; nothing else in the
// code base builds or picks apart JSON for a record by hand.
//
//   struct FileDesc {
//     std::optional<std::string> fileName;
//     std::optional<std::string> filePath;
//   };
//   NIVRA_RECORD(FileDesc, fileName, filePath)
//
//   struct HttpRequestInfo : BaseHttpRequestInfo { ... };
//   NIVRA_RECORD_EXTENDS(HttpRequestInfo, BaseHttpRequestInfo, uri, userName, ...)
//
//   enum class HttpMethod { GET, POST };
//   NIVRA_ENUM(HttpMethod, GET, POST)
//
// The macros go at namespace scope, in the namespace of the record or enum, after
// its definition (the generated functions are found by argument-dependent lookup).
// A member whose JSON key differs from its C++ name is listed as `(member, "key")`,
// in records and enums alike: NIVRA_RECORD(Page, (isDefault, "default"), title).
//
// Field types: std::string, bool, int32_t/int64_t (any integer type but char and
// bool), double, NIVRA_ENUM enums, NIVRA_RECORD records, std::optional<X>,
// std::vector<X>, nivra::Bytes, StringMap<V> (and std::map<std::string, V>), and
// raw Json (passed through untouched).
//
// Writing
//  - members in declaration order; a record's own fields first, then its base's;
//  - an empty std::optional, a null raw Json and a map entry holding either are
//    left out; every other field is always written (an empty vector as []);
//    inside arrays an empty optional is written as null;
//  - Bytes as an array of signed numbers (0xFF -> -1); enums by name;
//  - doubles as Java prints them (7.0, 1.7E12). NaN and the infinities have no
//    JSON form: writing one raises JsonError rather than producing broken text.
//
// Reading is tolerant, in the manner of Gson's reflective reader:
//  - unknown members are ignored; missing members keep what the record holds (its
//    default member initialisers for a fresh record); null empties an optional
//    and leaves any other field alone; a null array element reads as an empty
//    optional or a default value;
//  - integers take a JSON integer, an integral float (12.0) or a string holding a
//    number ("12", "-3", "12.0"); a fraction or a value outside the type's range
//    raises JsonError;
//  - doubles take numbers and numeric strings (finite ones only);
//  - strings take strings, numbers (integers digit for digit, other numbers in
//    the Java form of their value, so 1e3 reads as "1000.0") and booleans;
//  - booleans take true/false and strings ("true" in any ASCII case is true,
//    every other string false);
//  - enums take their exact name; any other name or a number reads as "no value",
//    like null (an empty optional, a field keeping its value, a default element);
//  - Bytes take an array of integers in -128..255 (kept modulo 256);
//  - a value of the wrong shape (an object where a string belongs, a string where
//    an array belongs, ...) raises JsonError naming the JSON path;
//  - an optional is read into a fresh value; a plain nested record is read into
//    the record already there, so its members missing from the JSON stay as they
//    were; vectors and maps are replaced as a whole.
//
// Records the macro cannot name (class templates) provide the function it would
// generate by hand: nivraRecordFields(visit, record), constrained to the record
// type (const or not), calling visit("key", record.member) for each field and,
// for a derived record, ending with nivra::json::visitBase<Base>(visit, record):
//
//   template <class T> struct Page { std::vector<T> items; int32_t total = 0; };
//   template <class Visit, nivra::json::InstanceOf<Page> R>
//   void nivraRecordFields(Visit&& visit, R& page) {
//     visit("items", page.items);
//     visit("total", page.total);
//   }
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/json/record_macros.h"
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

// ---- Text ----------------------------------------------------------------------

// Compact text with HTML-sensitive characters escaped (< > & = ' as \u003c ...);
// the form sent to the host and embedded in pages.
std::string writeHtmlSafe(const Json& value);
// Compact text without the HTML escapes (files).
std::string writePlain(const Json& value);
// Two-space indented text without the HTML escapes (export files).
std::string writePretty(const Json& value);
// Strict JSON (no comments, no trailing commas, one value). Invalid UTF-8 becomes
// U+FFFD, and so does the \u escape of a lone surrogate; raw control characters
// inside strings are taken as they are. Integers keep all 64 bits. Malformed text
// raises JsonError naming where it broke.
Json parse(std::string_view text);

// Nesting deeper than this is refused by parse().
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

// ---- Values ----------------------------------------------------------------------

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

// Non-template pieces, in json_record.cc.
[[noreturn]] void throwMismatch(std::string_view expected, const Json& found, const Path& path);
[[noreturn]] void throwWrite(const std::string& message, const Path& path);
void checkFinite(double value, const Path& path);
int64_t readSigned(const Json& j, int64_t min, int64_t max, std::string_view what,
                   const Path& path);
uint64_t readUnsigned(const Json& j, uint64_t max, std::string_view what, const Path& path);
double readDouble(const Json& j, const Path& path);
bool readBool(const Json& j, const Path& path);
void readString(const Json& j, std::string& into, const Path& path);
void readBytes(const Json& j, uint8_t* into, const Path& path);
Json writeBytes(const uint8_t* data, size_t size);
// The enum's name for a JSON value, or nothing for a number (which never names a
// value); a value of any other shape raises JsonError.
std::optional<std::string_view> enumKey(const Json& j, std::string_view typeName,
                                        const Path& path);

template <class T>
constexpr std::string_view integerWhat() {
  constexpr std::string_view kSigned[] = {"an 8-bit integer", "a 16-bit integer",
                                          "a 32-bit integer", "a 64-bit integer"};
  constexpr std::string_view kUnsigned[] = {"an unsigned 8-bit integer", "an unsigned 16-bit integer",
                                            "an unsigned 32-bit integer", "an unsigned 64-bit integer"};
  constexpr size_t index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  return std::is_signed_v<T> ? kSigned[index] : kUnsigned[index];
}

// Whether a field or map value is left out when writing.
template <class T>
bool isAbsent(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return !value.has_value() || isAbsent(*value);
  } else if constexpr (std::is_same_v<T, Json>) {
    return value.is_null();
  } else {
    return false;
  }
}

template <class T>
Json writeValue(const T& value, const Path& path);

template <class T>
bool readValue(const Json& j, T& into, const Path& path);

template <class T>
Json writeValue(const T& value, const Path& path) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (IsOptional<T>::value) {
    if (!value.has_value()) return Json();
    return writeValue(*value, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Json(value);
  } else if constexpr (kIsInteger<T>) {
    if constexpr (std::is_signed_v<T>) {
      return Json(static_cast<int64_t>(value));
    } else {
      return Json(static_cast<uint64_t>(value));
    }
  } else if constexpr (std::is_same_v<T, double>) {
    checkFinite(value, path);
    return Json(value);
  } else if constexpr (NamedEnum<T>) {
    std::string_view name = enumName(value);
    if (name.empty()) {
      throwWrite("Value " + std::to_string(static_cast<long long>(value)) +
                     " is not a declared " + std::string(nivraEnumTable(T{}).typeName),
                 path);
    }
    return Json(std::string(name));
  } else if constexpr (kIsBytes<T>) {
    return writeBytes(reinterpret_cast<const uint8_t*>(value.data()), value.size());
  } else if constexpr (IsVector<T>::value) {
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(value.size());
    size_t i = 0;
    for (const typename T::value_type& element : value) {
      items.push_back(writeValue(element, path.element(i++)));
    }
    return out;
  } else if constexpr (IsStringMap<T>::value) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(value.size());
    for (const auto& [key, element] : value) {
      if (isAbsent(element)) continue;
      members.emplace_back(key, writeValue(element, path.member(key)));
    }
    return out;
  } else if constexpr (Record<T>) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    nivraRecordFields(
        [&](std::string_view key, const auto& field) {
          if (isAbsent(field)) return;
          Path at = path.member(key);
          if (!members.emplace(std::string(key), writeValue(field, at)).second) {
            throwWrite("Record declares the member name twice", at);
          }
        },
        value);
    return out;
  } else {
    static_assert(kUnsupported<T>, "type has no JSON form; declare it with NIVRA_RECORD or NIVRA_ENUM");
  }
}

// Reads `j` into `into`. Returns false when `j` holds no value for the type (null,
// or an enum name that is not declared); `into` is then left as it was.
template <class T>
bool readValue(const Json& j, T& into, const Path& path) {
  if constexpr (std::is_same_v<T, Json>) {
    into = j;
    return !j.is_null();
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type fresh{};
    if (readValue(j, fresh, path)) {
      into = std::move(fresh);
    } else {
      into.reset();
    }
    return into.has_value();
  } else {
    if (j.is_null()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
      readString(j, into, path);
    } else if constexpr (std::is_same_v<T, bool>) {
      into = readBool(j, path);
    } else if constexpr (kIsInteger<T>) {
      if constexpr (std::is_signed_v<T>) {
        into = static_cast<T>(readSigned(j, std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max(), integerWhat<T>(), path));
      } else {
        into = static_cast<T>(
            readUnsigned(j, std::numeric_limits<T>::max(), integerWhat<T>(), path));
      }
    } else if constexpr (std::is_same_v<T, double>) {
      into = readDouble(j, path);
    } else if constexpr (NamedEnum<T>) {
      std::optional<std::string_view> key = enumKey(j, nivraEnumTable(T{}).typeName, path);
      if (!key) return false;
      std::optional<T> value = enumFromName<T>(*key);
      if (!value) return false;
      into = *value;
    } else if constexpr (kIsBytes<T>) {
      if (!j.is_array()) throwMismatch("an array of bytes", j, path);
      into.resize(j.size());
      readBytes(j, reinterpret_cast<uint8_t*>(into.data()), path);
    } else if constexpr (IsVector<T>::value) {
      if (!j.is_array()) throwMismatch("an array", j, path);
      T items;
      items.reserve(j.size());
      size_t i = 0;
      for (const Json& element : j) {
        typename T::value_type item{};
        readValue(element, item, path.element(i++));
        items.push_back(std::move(item));
      }
      into = std::move(items);
    } else if constexpr (IsStringMap<T>::value) {
      if (!j.is_object()) throwMismatch("an object", j, path);
      T entries;
      for (const auto& [key, element] : j.get_ref<const Json::object_t&>()) {
        typename T::mapped_type item{};
        readValue(element, item, path.member(key));
        entries[key] = std::move(item);
      }
      into = std::move(entries);
    } else if constexpr (Record<T>) {
      if (!j.is_object()) throwMismatch("an object", j, path);
      const auto& members = j.get_ref<const Json::object_t&>();
      nivraRecordFields(
          [&](std::string_view key, auto& field) {
            for (const auto& member : members) {
              if (member.first == key) {
                readValue(member.second, field, path.member(key));
                return;
              }
            }
          },
          into);
    } else {
      static_assert(kUnsupported<T>, "type has no JSON form; declare it with NIVRA_RECORD or NIVRA_ENUM");
    }
    return true;
  }
}

}  // namespace detail

// ---- Public conversions -------------------------------------------------------------

// The JSON tree of a record (or of any supported value). JsonError for a value that
// has no JSON form (a NaN, an undeclared enum value).
template <class T>
Json toJson(const T& value) {
  return detail::writeValue(value, detail::Path{});
}

// Reads `j` into `into`, keeping whatever `j` does not mention. JsonError when a
// value has the wrong shape.
template <class T>
void fromJson(const Json& j, T& into) {
  detail::readValue(j, into, detail::Path{});
}

template <class T>
T fromJson(const Json& j) {
  T value{};
  fromJson(j, value);
  return value;
}

// The HTML-safe compact text of a value: what goes to the host.
template <class T>
std::string toText(const T& value) {
  return writeHtmlSafe(toJson(value));
}

namespace detail {
bool isBlankText(std::string_view text);
}  // namespace detail

// The value in a JSON text; nothing for an empty or blank text or a JSON null.
// JsonError for malformed text or a value of the wrong shape.
template <class T>
std::optional<T> readRecord(std::string_view text) {
  if (detail::isBlankText(text)) return std::nullopt;
  Json j = parse(text);
  if (j.is_null()) return std::nullopt;
  T value{};
  fromJson(j, value);
  return value;
}

}  // namespace nivra::json

// ---- Declaration macros -----------------------------------------------------------------

// NIVRA_RECORD(Type, field, (member, "key"), ...): the fields of Type, in order.
#define NIVRA_RECORD(Type, ...)                                                   \
  template <class NivraVisit, class NivraRecord>                                  \
    requires std::is_same_v<std::remove_const_t<NivraRecord>, Type>               \
  void nivraRecordFields([[maybe_unused]] NivraVisit&& nivraVisit,                \
                         [[maybe_unused]] NivraRecord& nivraRecord) {             \
    __VA_OPT__(NIVRA_JSON_PP_FOR_EACH(NIVRA_JSON_RECORD_FIELD_, ~, __VA_ARGS__))  \
  }

// NIVRA_RECORD_EXTENDS(Type, Base, field, ...): Type's own fields, then Base's.
#define NIVRA_RECORD_EXTENDS(Type, Base, ...)                                     \
  template <class NivraVisit, class NivraRecord>                                  \
    requires std::is_same_v<std::remove_const_t<NivraRecord>, Type>               \
  void nivraRecordFields(NivraVisit&& nivraVisit, NivraRecord& nivraRecord) {     \
    __VA_OPT__(NIVRA_JSON_PP_FOR_EACH(NIVRA_JSON_RECORD_FIELD_, ~, __VA_ARGS__))  \
    ::nivra::json::visitBase<Base>(nivraVisit, nivraRecord);                      \
  }

// NIVRA_ENUM(Type, VALUE, (VALUE2, "wire-name"), ...): the names of an enum's values.
#define NIVRA_ENUM(Type, ...)                                                     \
  inline ::nivra::json::detail::EnumTable<Type> nivraEnumTable(Type) {            \
    static constexpr ::nivra::json::detail::EnumEntry<Type> nivraEntries[] = {    \
        NIVRA_JSON_PP_FOR_EACH(NIVRA_JSON_ENUM_ENTRY_, Type, __VA_ARGS__)};       \
    return {#Type, nivraEntries};                                                 \
  }

#define NIVRA_JSON_RECORD_FIELD_(unused, f) \
  NIVRA_JSON_PP_IF_PAREN(f, NIVRA_JSON_RECORD_FIELD_NAMED_, NIVRA_JSON_RECORD_FIELD_PLAIN_)(f)
#define NIVRA_JSON_RECORD_FIELD_PLAIN_(f) nivraVisit(#f, nivraRecord.f);
#define NIVRA_JSON_RECORD_FIELD_NAMED_(f) NIVRA_JSON_RECORD_FIELD_NAMED2_ f
#define NIVRA_JSON_RECORD_FIELD_NAMED2_(member, key) nivraVisit(key, nivraRecord.member);

#define NIVRA_JSON_ENUM_ENTRY_(Type, v) \
  NIVRA_JSON_PP_IF_PAREN(v, NIVRA_JSON_ENUM_ENTRY_NAMED_, NIVRA_JSON_ENUM_ENTRY_PLAIN_)(Type, v)
#define NIVRA_JSON_ENUM_ENTRY_PLAIN_(Type, v) {Type::v, #v},
#define NIVRA_JSON_ENUM_ENTRY_NAMED_(Type, v) NIVRA_JSON_ENUM_ENTRY_NAMED2_(Type, NIVRA_JSON_PP_UNPAREN_ v)
#define NIVRA_JSON_ENUM_ENTRY_NAMED2_(...) NIVRA_JSON_ENUM_ENTRY_NAMED3_(__VA_ARGS__)
#define NIVRA_JSON_ENUM_ENTRY_NAMED3_(Type, member, key) {Type::member, key},
#define NIVRA_JSON_PP_UNPAREN_(...) __VA_ARGS__
