// Display formats shared by the programs' pages: local times and file sizes.
//
//   formatLocalTime(when, "%Y%m%d%H%M%S")  any strftime pattern, process time zone
//   formatTime(1700000000000)              "2023-11-14 22:13" (local "yyyy-MM-dd HH:mm")
//   formatFileSize(1536)                   "1.50K" ("#.00" half-even, no leading zero,
//                                          then B, K, M, G or T by powers of 1024)
//
// Sizes at or above the largest unit stay in that unit: vaultkeep's backup list
// stops at "G", pathscout's figures go on to "T".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace nivra {

std::string formatLocalTime(std::chrono::system_clock::time_point when, const char* format);

// Epoch milliseconds as local "yyyy-MM-dd HH:mm".
std::string formatTime(int64_t epochMillis);

enum class LargestSizeUnit { GIGA, TERA };

std::string formatFileSize(int64_t bytes, LargestSizeUnit largest = LargestSizeUnit::TERA);

}  // namespace nivra
