// The source of values for reading from a tree (fromJson); see json_read.h.
#pragma once

#include <string>
#include <string_view>

#include "protocol/json/json_read.h"
#include "protocol/json/json_scalar.h"
#include "protocol/json/json_types.h"

namespace nivra::json::detail {

// Points at a node it does not own, so the tree must outlive it. Reading consumes nothing, which
// is why skip() and repeated() have nothing to do.
class TreeSource {
 public:
  explicit TreeSource(const Json& j) : j_(&j) {}

  bool takeNull(const Path&) const { return j_->is_null(); }
  Scalar take(const Path&, std::string* text = nullptr) const {
    Scalar v = scalarOf(*j_);
    if (text != nullptr && v.kind == Kind::String) {
      *text = v.text;
      v.text = *text;
    }
    return v;
  }
  void takeJson(Json& into, const Path&) const { into = *j_; }
  void skip(const Path&) const {}
  template <class Each>
  bool elements(const Path& path, Each&& each) const {
    if (!j_->is_array()) return false;
    size_t i = 0;
    for (const Json& element : *j_) each(TreeSource(element), path.element(i++));
    return true;
  }
  template <class Each>
  bool members(const Path& path, Each&& each) const {
    if (!j_->is_object()) return false;
    for (const auto& [key, value] : j_->get_ref<const Json::object_t&>()) {
      each(std::string_view(key), TreeSource(value), path.member(key));
    }
    return true;
  }
  // Fields in declaration order, each from the first member of its name.
  template <class Each>
  bool fields(const Path& path, const FieldKeys& keys, Each&& each) const {
    if (!j_->is_object()) return false;
    const auto& members = j_->get_ref<const Json::object_t&>();
    // A name missing from the object brings no call for its field. Two fields sharing a key both
    // receive the same member, as each key searches from the start.
    for (size_t i = 0; i < keys.size(); ++i) {
      for (const auto& member : members) {
        if (member.first == keys[i]) {
          each(i, TreeSource(member.second), path.member(keys[i]));
          break;
        }
      }
    }
    return true;
  }
  template <class Read>
  bool fresh(const Path&, Read&& read) const {
    // One pass is enough here: repeated() does not throw, so no second reading is needed.
    return read(*this);
  }
  void repeated() const {}
  // The element count is known in advance only for an array; anything else gives 0.
  size_t sizeHint() const { return j_->is_array() ? j_->size() : 0; }

 private:
  const Json* j_;
};

}  // namespace nivra::json::detail
