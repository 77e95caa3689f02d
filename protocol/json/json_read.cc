// The parts of reading values that are not templates.
#include "protocol/json/json_read.h"

#include <algorithm>

namespace nivra::json::detail {

void FieldKeys::checkRepeats() {
  std::vector<std::string_view> sorted = keys_;
  std::sort(sorted.begin(), sorted.end());
  repeats_ = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

}  // namespace nivra::json::detail
