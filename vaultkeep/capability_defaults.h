// Attribute values the capabilities of this program share where a declaration
// names none of its own.
#pragma once

#include <cstdint>

namespace nivra::vaultkeep {

inline constexpr const char* kDefaultTimezone = "Asia/Shanghai";
inline constexpr int32_t kDefaultConcurrency = 1;
inline constexpr bool kDefaultReadOnly = false;
inline constexpr bool kDefaultRequiresConfirmation = false;

}  // namespace nivra::vaultkeep
