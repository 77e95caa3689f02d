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
// Reading is tolerant, in the manner of Gson's reflective reader, and the same
// whether a record is read from a tree (fromJson) or straight from its text
// (readRecord, fromText: no tree is built, unknown members are only checked and
// passed over, byte arrays go straight into bytes; see json_read.h):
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
//    were; vectors and maps are replaced as a whole;
//  - a member name repeated in an object counts with its last value (as parse()
//    keeps it);
//  - where a text is both malformed and holds values of the wrong shape, the error
//    is that it is malformed; of several misfits, the one reported is the first
//    in declaration order (of fields), then text order (of elements and entries).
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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/json/json_read.h"
#include "protocol/json/json_text_source.h"
#include "protocol/json/json_tree_source.h"
#include "protocol/json/json_scalar.h"
#include "protocol/json/json_types.h"
#include "protocol/json/record_macros.h"
#include "session/base/hex.h"

namespace nivra::json {

// ---- Text ----------------------------------------------------------------------

// Compact text with HTML-sensitive characters escaped (< > & = ' as \u003c ...);
// the form sent to the host and embedded in pages.
std::string writeHtmlSafe(const Json& value);
// Compact text without the HTML escapes (files).
std::string writePlain(const Json& value);
// Two-space indented text without the HTML escapes (export files).
std::string writePretty(const Json& value);
// The tree of a JSON text (see json_cursor.h for the grammar and its allowances):
// invalid UTF-8 becomes U+FFFD, and so does the \u escape of a lone surrogate; raw
// control characters inside strings are taken as they are; integers keep all 64
// bits; a repeated member name keeps its last value at the place of its first.
// Malformed text, or nesting deeper than kMaxDepth, raises JsonError naming where
// it broke.
Json parse(std::string_view text);

// ---- Writing values ---------------------------------------------------------------

namespace detail {

// Defined in json_record.cc.
[[noreturn]] void throwWrite(const std::string& message, const Path& path);
void checkFinite(double value, const Path& path);
Json writeBytes(const uint8_t* data, size_t size);
bool isBlankText(std::string_view text);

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

// The name an enum value is written under; JsonError for a value not declared.
template <NamedEnum E>
std::string_view writtenEnumName(E value, const Path& path) {
  std::string_view name = enumName(value);
  if (name.empty()) {
    throwWrite("Value " + std::to_string(static_cast<long long>(value)) + " is not a declared " +
                   std::string(nivraEnumTable(E{}).typeName),
               path);
  }
  return name;
}

template <class T>
Json writeValue(const T& value, const Path& path);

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
    return Json(std::string(writtenEnumName(value, path)));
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

// Compact JSON text written straight from values, without a tree in between: the
// same text the tree writers give (writeHtmlSafe / writePlain of toJson).
class TextSink {
 public:
  TextSink(std::string& out, bool htmlSafe) : out_(out), htmlSafe_(htmlSafe) {}
  void put(char c) { out_ += c; }
  void raw(std::string_view s) { out_.append(s); }
  // Escaped as the writers escape; invalid UTF-8 becomes U+FFFD.
  void string(std::string_view s);
  void integer(int64_t v);
  void unsignedInteger(uint64_t v);
  // Java's form; JsonError for a value that is not finite.
  void number(double v, const Path& path);
  // An array of signed numbers.
  void bytes(const uint8_t* data, size_t size);
  // A tree, as the tree writers write it.
  void json(const Json& j, const Path& path);

 private:
  std::string& out_;
  const bool htmlSafe_;
};

template <class T>
void writeText(const T& value, TextSink& out, const Path& path) {
  if constexpr (std::is_same_v<T, Json>) {
    out.json(value, path);
  } else if constexpr (IsOptional<T>::value) {
    if (!value.has_value()) {
      out.raw("null");
    } else {
      writeText(*value, out, path);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.raw(value ? "true" : "false");
  } else if constexpr (kIsInteger<T>) {
    if constexpr (std::is_signed_v<T>) {
      out.integer(static_cast<int64_t>(value));
    } else {
      out.unsignedInteger(static_cast<uint64_t>(value));
    }
  } else if constexpr (std::is_same_v<T, double>) {
    out.number(value, path);
  } else if constexpr (NamedEnum<T>) {
    out.string(writtenEnumName(value, path));
  } else if constexpr (kIsBytes<T>) {
    out.bytes(reinterpret_cast<const uint8_t*>(value.data()), value.size());
  } else if constexpr (IsVector<T>::value) {
    out.put('[');
    size_t i = 0;
    for (const typename T::value_type& element : value) {
      if (i > 0) out.put(',');
      writeText(element, out, path.element(i++));
    }
    out.put(']');
  } else if constexpr (IsStringMap<T>::value) {
    out.put('{');
    bool first = true;
    for (const auto& [key, element] : value) {
      if (isAbsent(element)) continue;
      if (!first) out.put(',');
      first = false;
      out.string(key);
      out.put(':');
      writeText(element, out, path.member(key));
    }
    out.put('}');
  } else if constexpr (Record<T>) {
    out.put('{');
    // Member names seen so far: a record that declares one twice is refused, as
    // the tree writer refuses it.
    std::vector<std::string_view> seen;
    nivraRecordFields(
        [&](std::string_view key, const auto& field) {
          if (isAbsent(field)) return;
          Path at = path.member(key);
          for (std::string_view k : seen) {
            if (k == key) throwWrite("Record declares the member name twice", at);
          }
          if (!seen.empty()) out.put(',');
          seen.push_back(key);
          out.string(key);
          out.put(':');
          writeText(field, out, at);
        },
        value);
    out.put('}');
  } else {
    static_assert(kUnsupported<T>, "type has no JSON form; declare it with NIVRA_RECORD or NIVRA_ENUM");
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
// value has the wrong shape (`into` may then be partly read).
template <class T>
void fromJson(const Json& j, T& into) {
  detail::readValue(detail::TreeSource(j), into, detail::Path{});
}

template <class T>
T fromJson(const Json& j) {
  T value{};
  fromJson(j, value);
  return value;
}

// The HTML-safe compact text of a value: what goes to the host. Written straight
// from the value (byte arrays too), with no tree in between.
template <class T>
std::string toText(const T& value) {
  std::string out;
  detail::TextSink sink(out, true);
  detail::writeText(value, sink, detail::Path{});
  return out;
}

// The value in a JSON text, read straight from the text: what fromJson<T>(parse(text))
// gives, without the tree. JsonError for malformed text (an empty one too) or a value
// of the wrong shape.
template <class T>
T fromText(std::string_view text) {
  detail::TextReader reader(text);
  T value{};
  reader.document([&](detail::TextSource source) {
    value = T{};
    detail::readValue(source, value, detail::Path{});
    return true;
  });
  return value;
}

// The value in a JSON text, read straight from the text; nothing for an empty or
// blank text or a JSON null. JsonError for malformed text or a value of the wrong
// shape.
template <class T>
std::optional<T> readRecord(std::string_view text) {
  if (detail::isBlankText(text)) return std::nullopt;
  detail::TextReader reader(text);
  std::optional<T> value;
  reader.document([&](detail::TextSource source) {
    value.reset();
    if (source.takeNull(detail::Path{})) return false;
    value.emplace();
    detail::readValue(source, *value, detail::Path{});
    return true;
  });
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
