// Reading a value into a field type, in one place for both sources of JSON: a tree
// (fromJson) and a text read straight through without building a tree (readRecord,
// fromText). readValue<T>(source, into, path) holds the rules of json_record.h for
// each field type; the source only walks the JSON and hands out its values:
//
//   bool takeNull(path)                     consumes a null, or returns false
//   Scalar take(path[, std::string* text])  consumes any value (containers by kind
//                                           only); a string lands in *text if given
//   void takeJson(Json&, path)              the value as a tree
//   void skip(path)                         consumes the value
//   bool elements(path, each(Source, elementPath))        false: not an array
//   bool members(path, each(name, Source, memberPath))    false: not an object
//   bool fields(path, keys, each(field, Source, memberPath))  a record's members
//   bool fresh(path, read(Source))          reads a value that starts out fresh
//   void repeated()                         a map key came again after an error
//   size_t sizeHint()                       elements expected (0: unknown)
//
// Errors. A value of the wrong shape raises JsonError only once the source has
// consumed that value; each container holds such an error back until it has read
// its last member, keeping the one the tree walk would report first (its first
// element, its first entry, the record's first field in declaration order), so a
// text that is also malformed further on reports that instead, as parse() would.
//
// Repeated member names. parse() keeps the last value of a repeated name; a text
// read member by member meets the first one first. A record that meets a member
// again, or a map that meets a key again after one of its values failed, throws
// RepeatedMember; the nearest fresh value (the document, an element, an optional's
// or a map entry's value) catches it and reads its text again, each object looked
// over first: a record's fields then read in declaration order and a map's keys in
// the order they first came, each from the last member of its name.
//
// The sources: TreeSource (json_tree_source.h) and TextSource (json_text_source.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/json/json_cursor.h"
#include "protocol/json/json_scalar.h"
#include "protocol/json/json_types.h"

namespace nivra::json::detail {

template <class Source, class T>
bool readValue(Source source, T& into, const Path& path);

// ---- Records' member names -------------------------------------------------------------

// The member names of a record type in declaration order (a record may, wrongly,
// declare a name twice; every field of that name then reads the same member).
class FieldKeys {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  template <class R>
  static const FieldKeys& of(R& record) {
    static const FieldKeys keys = [&] {
      FieldKeys k;
      nivraRecordFields([&](std::string_view key, auto&) { k.keys_.push_back(key); }, record);
      k.checkRepeats();
      return k;
    }();
    return keys;
  }

  size_t size() const { return keys_.size(); }
  std::string_view operator[](size_t i) const { return keys_[i]; }
  bool repeats() const { return repeats_; }
  // The first field named `key`, or kNone.
  size_t find(std::string_view key) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == key) return i;
    }
    return kNone;
  }

 private:
  void checkRepeats();

  std::vector<std::string_view> keys_;
  bool repeats_ = false;
};

// Which fields of a record have been met.
class FieldSet {
 public:
  explicit FieldSet(size_t size) {
    if (size > kInline) more_.resize(size - kInline);
  }
  // False when the field was met before.
  bool insert(size_t i) {
    if (i < kInline) {
      const uint64_t bit = uint64_t{1} << (i % 64);
      if (inline_[i / 64] & bit) return false;
      inline_[i / 64] |= bit;
      return true;
    }
    if (more_[i - kInline]) return false;
    more_[i - kInline] = true;
    return true;
  }

 private:
  static constexpr size_t kInline = 128;
  uint64_t inline_[kInline / 64] = {};
  std::vector<bool> more_;
};

// Reads the field at `index` (declaration order) of `record`.
template <class Source, class R>
void readField(Source source, R& record, size_t index, const Path& at) {
  size_t n = 0;
  nivraRecordFields(
      [&](std::string_view, auto& field) {
        if (n++ == index) readValue(source, field, at);
      },
      record);
}

// ---- Errors held back -------------------------------------------------------------------

// Thrown by a text source to read a value again; see the header comment.
struct RepeatedMember {};

// Runs `read`; a JsonError about a value's shape is kept in `error` (replacing what
// it held) and true returned. Malformed text is thrown on at once.
template <class Read>
bool keepError(std::optional<JsonError>& error, Read&& read) {
  try {
    read();
    return false;
  } catch (const MalformedJson&) {
    throw;
  } catch (JsonError& e) {
    error.emplace(std::move(e));
    return true;
  }
}

// Whether reading a T can meet a record or map, and so a repeated member name.
template <class T>
constexpr bool holdsObjects() {
  if constexpr (Record<T> || IsStringMap<T>::value) {
    return true;
  } else if constexpr (IsOptional<T>::value) {
    return holdsObjects<typename T::value_type>();
  } else if constexpr (IsVector<T>::value && !kIsBytes<T>) {
    return holdsObjects<typename T::value_type>();
  } else {
    return false;
  }
}

// Reads a value into `out`, which starts out as V{}.
template <class Source, class V>
bool readFresh(Source source, V& out, const Path& path) {
  if constexpr (holdsObjects<V>()) {
    return source.fresh(path, [&](Source s) {
      out = V{};
      return readValue(s, out, path);
    });
  } else {
    return readValue(source, out, path);
  }
}

// ---- Containers -----------------------------------------------------------------------

// Replaces `into` with the array's elements, each given by read(Source, elementPath).
template <class Source, class T, class Read>
void readElements(Source source, T& into, const Path& path, std::string_view expected,
                  Read&& read) {
  T items;
  items.reserve(source.sizeHint());
  std::optional<JsonError> error;
  const bool isArray = source.elements(path, [&](Source element, const Path& at) {
    if (error) return element.skip(at);
    keepError(error, [&] { items.push_back(read(element, at)); });
  });
  if (!isArray) throwMismatch(expected, source.take(path), path);
  if (error) throw std::move(*error);
  into = std::move(items);
}

template <class Source, class T>
void readBytes(Source source, T& into, const Path& path) {
  if constexpr (requires(std::vector<uint8_t>& b) { source.takePlainBytes(b); }) {
    std::vector<uint8_t> plain;
    if (source.takePlainBytes(plain)) {
      if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        into = std::move(plain);
      } else {
        into.assign(plain.begin(), plain.end());
      }
      return;
    }
  }
  readElements(source, into, path, "an array of bytes", [](Source element, const Path& at) {
    return static_cast<typename T::value_type>(readByte(element.take(at), at));
  });
}

template <class Source, class T>
void readVector(Source source, T& into, const Path& path) {
  readElements(source, into, path, "an array", [](Source element, const Path& at) {
    typename T::value_type item{};
    readFresh(element, item, at);
    return item;
  });
}

template <class Source, class T>
void readMap(Source source, T& into, const Path& path) {
  T entries;
  std::optional<JsonError> error;
  const bool isObject =
      source.members(path, [&](std::string_view name, Source value, const Path& at) {
        std::string key(name);
        if (error) {
          // The failed value may yet be replaced by a later one of the same key.
          if (entries.find(key) != entries.end()) value.repeated();
          value.skip(at);
          entries[key];
          return;
        }
        if (keepError(error, [&] {
              typename T::mapped_type item{};
              readFresh(value, item, at);
              entries[key] = std::move(item);
            })) {
          entries[key];
        }
      });
  if (!isObject) throwMismatch("an object", source.take(path), path);
  if (error) throw std::move(*error);
  into = std::move(entries);
}

template <class Source, class R>
void readRecordFields(Source source, R& into, const Path& path) {
  const FieldKeys& keys = FieldKeys::of(into);
  std::optional<JsonError> error;
  size_t errorField = FieldKeys::kNone;
  const bool isObject =
      source.fields(path, keys, [&](size_t field, Source value, const Path& at) {
        if (field >= errorField) return value.skip(at);
        if (keepError(error, [&] { readField(value, into, field, at); })) errorField = field;
      });
  if (!isObject) throwMismatch("an object", source.take(path), path);
  if (error) throw std::move(*error);
}

// ---- Any value ----------------------------------------------------------------------------

// Reads the source's value into `into`. Returns false when it holds no value for
// the type (null, or an enum name that is not declared); `into` is then left as
// it was.
template <class Source, class T>
bool readValue(Source source, T& into, const Path& path) {
  if constexpr (std::is_same_v<T, Json>) {
    source.takeJson(into, path);
    return !into.is_null();
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type value{};
    if (readFresh(source, value, path)) {
      into = std::move(value);
    } else {
      into.reset();
    }
    return into.has_value();
  } else {
    if (source.takeNull(path)) return false;
    if constexpr (std::is_same_v<T, std::string>) {
      const Scalar v = source.take(path, &into);
      if (v.kind != Kind::String) readString(v, into, path);
    } else if constexpr (std::is_same_v<T, bool>) {
      into = readBool(source.take(path), path);
    } else if constexpr (kIsInteger<T>) {
      into = readInteger<T>(source.take(path), path);
    } else if constexpr (std::is_same_v<T, double>) {
      into = readDouble(source.take(path), path);
    } else if constexpr (NamedEnum<T>) {
      std::optional<std::string_view> key =
          enumKey(source.take(path), nivraEnumTable(T{}).typeName, path);
      if (!key) return false;
      std::optional<T> value = enumFromName<T>(*key);
      if (!value) return false;
      into = *value;
    } else if constexpr (kIsBytes<T>) {
      readBytes(source, into, path);
    } else if constexpr (IsVector<T>::value) {
      readVector(source, into, path);
    } else if constexpr (IsStringMap<T>::value) {
      readMap(source, into, path);
    } else if constexpr (Record<T>) {
      readRecordFields(source, into, path);
    } else {
      static_assert(kUnsupported<T>, "type has no JSON form; declare it with NIVRA_RECORD or NIVRA_ENUM");
    }
    return true;
  }
}

}  // namespace nivra::json::detail
