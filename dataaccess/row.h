// A result row: an ordered map from column label to value, looked up without regard
// to (ASCII) case. Rows of one result share their column set. When two columns of a
// result carry the same label (ignoring case), the later value wins and the label
// keeps the first one's place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/value.h"

namespace nivra::dao {

class Columns {
 public:
  // `labels` in result order, duplicates allowed.
  explicit Columns(std::vector<std::string> labels);
  // Distinct labels in order of first appearance.
  size_t size() const { return labels_.size(); }
  const std::string& label(size_t slot) const { return labels_[slot]; }
  // The slot of the result's column `column` (0-based, as given to the constructor).
  size_t slotOf(size_t column) const { return slots_[column]; }
  size_t columnCount() const { return slots_.size(); }
  std::optional<size_t> find(std::string_view name) const;

 private:
  std::vector<std::string> labels_;
  std::vector<std::string> folded_;
  std::vector<size_t> slots_;
};

class Row {
 public:
  Row(std::shared_ptr<const Columns> columns, std::vector<Value> values);

  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const std::string& label(size_t i) const { return columns_->label(i); }
  const Value& value(size_t i) const { return values_[i]; }
  bool contains(std::string_view name) const { return columns_->find(name).has_value(); }
  // The value under `name`, or null when there is no such column.
  const Value& get(std::string_view name) const;
  const Value* find(std::string_view name) const;
  const Columns& columns() const { return *columns_; }

  bool operator==(const Row& other) const;

 private:
  std::shared_ptr<const Columns> columns_;
  std::vector<Value> values_;
};

// Takes the rows of a statement one at a time, as they are read; answers false when
// it wants no more (the rest of the result is still read, and dropped).
using RowSink = std::function<bool(Row&& row)>;

}  // namespace nivra::dao
