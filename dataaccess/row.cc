/*
 * Maps each result column to a slot, folding labels to ASCII lower case so that duplicates share
 * one, and looks up and compares rows through those slots.
 */
#include "dataaccess/row.h"

#include "session/base/text.h"

namespace nivra::dao {

Columns::Columns(std::vector<std::string> labels) {
  slots_.reserve(labels.size());
  for (auto& label : labels) {
    std::string folded = text::toLowerAscii(label);
    size_t slot = folded_.size();
    for (size_t i = 0; i < folded_.size(); ++i) {
      if (folded_[i] == folded) {
        slot = i;
        break;
      }
    }
    // Labels a, B, A give slots 0, 1, 0: two labels, three columns. Values written in column order
    // then leave the later one.
    if (slot == folded_.size()) {
      folded_.push_back(std::move(folded));
      labels_.push_back(std::move(label));
    }
    slots_.push_back(slot);
  }
}

std::optional<size_t> Columns::find(std::string_view name) const {
  for (size_t i = 0; i < folded_.size(); ++i) {
    if (text::equalsIgnoreCaseAscii(folded_[i], name)) return i;
  }
  return std::nullopt;
}

Row::Row(std::shared_ptr<const Columns> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const Value* Row::find(std::string_view name) const {
  auto slot = columns_->find(name);
  // Points into this row's own values, so values_ needs one entry per distinct label and the row
  // must outlive the pointer.
  return slot ? &values_[*slot] : nullptr;
}

const Value& Row::get(std::string_view name) const {
  static const Value null;
  const Value* v = find(name);
  return v ? *v : null;
}

bool Row::operator==(const Row& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if (label(i) != other.label(i) || value(i) != other.value(i)) return false;
  }
  return true;
}

}  // namespace nivra::dao
