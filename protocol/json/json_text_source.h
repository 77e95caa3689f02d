// The source of values for reading straight from text (readRecord, fromText), over
// a Cursor; see json_read.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/json/json_cursor.h"
#include "protocol/json/json_read.h"
#include "protocol/json/json_scalar.h"
#include "protocol/json/json_types.h"

namespace nivra::json::detail {

// One document read straight from its text.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : cursor_(text) {}

  // Calls read(TextSource) for the document's value, holding back an error about
  // its shape until the rest of the text is known to be blank.
  template <class Read>
  void document(Read&& read);

 private:
  friend class TextSource;
  Cursor cursor_;
  std::string scratch_;  // strings that are read for their value only
  bool ordered_ = false;  // objects read in declaration order, see the header comment
};

class TextSource {
 public:
  TextSource(TextReader& reader, size_t depth) : reader_(&reader), depth_(depth) {}

  bool takeNull(const Path& path) const { return cursor().takeNull(path); }
  Scalar take(const Path& path, std::string* text = nullptr) const {
    return cursor().scalar(path, depth_, text != nullptr ? *text : reader_->scratch_);
  }
  void takeJson(Json& into, const Path& path) const { cursor().tree(into, path, depth_); }
  // A plain array of byte values, read in one pass (see Cursor::takePlainBytes).
  bool takePlainBytes(std::vector<uint8_t>& out) const {
    // Deep down the general way gives the nesting error exactly as it would.
    if (depth_ + 2 >= kMaxDepth) return false;
    return cursor().peek() == '[' && cursor().takePlainBytes(out);
  }
  void skip(const Path& path) const { cursor().skip(path, depth_); }

  template <class Each>
  bool elements(const Path& path, Each&& each) const {
    if (cursor().peek() != '[') return false;
    cursor().elements(path, depth_, [&](const Path& at) { each(inner(), at); });
    return true;
  }

  template <class Each>
  bool members(const Path& path, Each&& each) const {
    if (cursor().peek() != '{') return false;
    if (!reader_->ordered_) {
      cursor().members(path, depth_,
                       [&](std::string& name, const Path& at) { each(name, inner(), at); });
      return true;
    }
    // Each name once, at its first place, with its last value.
    std::vector<std::pair<std::string, const char*>> entries;
    std::unordered_map<std::string, size_t> index;
    cursor().members(path, depth_, [&](std::string& name, const Path& at) {
      auto [it, added] = index.try_emplace(name, entries.size());
      if (added) entries.emplace_back(name, nullptr);
      entries[it->second].second = cursor().position();
      inner().skip(at);
    });
    const char* end = cursor().position();
    for (const auto& [name, value] : entries) {
      cursor().seek(value);
      each(std::string_view(name), inner(), path.member(name));
    }
    cursor().seek(end);
    return true;
  }

  template <class Each>
  bool fields(const Path& path, const FieldKeys& keys, Each&& each) const {
    if (cursor().peek() != '{') return false;
    if (!reader_->ordered_ && !keys.repeats()) {
      FieldSet seen(keys.size());
      cursor().members(path, depth_, [&](std::string& name, const Path& at) {
        const size_t field = keys.find(name);
        if (field == FieldKeys::kNone) return inner().skip(at);
        if (!seen.insert(field)) throw RepeatedMember{};
        each(field, inner(), at);
      });
      return true;
    }
    // Fields in declaration order, each from the last member of its name.
    std::vector<const char*> values(keys.size(), nullptr);
    cursor().members(path, depth_, [&](std::string& name, const Path& at) {
      for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == name) values[i] = cursor().position();
      }
      inner().skip(at);
    });
    const char* end = cursor().position();
    for (size_t i = 0; i < keys.size(); ++i) {
      if (values[i] == nullptr) continue;
      cursor().seek(values[i]);
      each(i, inner(), path.member(keys[i]));
    }
    cursor().seek(end);
    return true;
  }

  template <class Read>
  bool fresh(const Path&, Read&& read) const {
    struct Restore {
      TextReader* reader;
      bool ordered;
      ~Restore() { reader->ordered_ = ordered; }
    } restore{reader_, reader_->ordered_};
    const char* start = cursor().position();
    reader_->ordered_ = false;
    try {
      return read(*this);
    } catch (const RepeatedMember&) {
      cursor().seek(start);
      reader_->ordered_ = true;
    }
    return read(*this);
  }

  void repeated() const {
    if (!reader_->ordered_) throw RepeatedMember{};
  }
  size_t sizeHint() const { return 0; }

 private:
  Cursor& cursor() const { return reader_->cursor_; }
  TextSource inner() const { return TextSource(*reader_, depth_ + 1); }

  TextReader* reader_;
  size_t depth_;
};

template <class Read>
void TextReader::document(Read&& read) {
  const Path root;
  std::optional<JsonError> error;
  keepError(error, [&] { TextSource(*this, 0).fresh(root, read); });
  cursor_.expectEnd(root);
  if (error) throw std::move(*error);
}

}  // namespace nivra::json::detail
