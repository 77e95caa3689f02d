// libzip's own text for one of its error codes (as zip_open gives them).
#pragma once

#include <string>

namespace nivra::vaultkeep {

std::string zipErrorText(int code);

}  // namespace nivra::vaultkeep
