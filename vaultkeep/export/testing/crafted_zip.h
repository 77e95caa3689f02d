// Test support: a zip archive written byte by byte, for archives that lie about
// their entries (a zip bomb declaring gigabytes, an entry inflating beyond what it
// declares), which no zip writer makes.
#pragma once

#include <cstdint>
#include <string>

namespace nivra::vaultkeep::testing {

// One entry, `content` deflated, whose headers declare `declaredSize` uncompressed
// bytes (and the true CRC).
std::string lyingZip(const std::string& name, const std::string& content, uint32_t declaredSize);

}  // namespace nivra::vaultkeep::testing
