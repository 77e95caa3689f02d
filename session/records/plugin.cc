/*
 * Appends after a linear search, so b, a, b leaves b, a.
 */
#include "session/records/plugin.h"

#include <algorithm>

namespace nivra {

void addUnique(std::vector<std::string>& set, const std::string& value) {
  if (std::find(set.begin(), set.end(), value) == set.end()) set.push_back(value);
}

}  // namespace nivra
