/*
 * Draws numbers, hexadecimal digits and UUIDs from one shared 64-bit Mersenne Twister. The
 * engine's state changes with each draw, so callers in different threads take the generator's
 * mutex first. Ranged numbers go through uniform(), while the text forms cut raw 64-bit draws into
 * pieces.
 */
#include "session/base/id_util.h"

#include <array>
#include <mutex>
#include <random>

#include "session/base/errors.h"

namespace nivra {

namespace {

struct Generator {
  std::mutex mu;
  std::mt19937_64 engine;

  Generator() {
    std::random_device device;
    std::array<std::random_device::result_type, 8> seed{};
    for (auto& word : seed) word = device();
    // The seed sequence spreads the eight device words over the engine's much larger state.
    std::seed_seq sequence(seed.begin(), seed.end());
    engine.seed(sequence);
  }
};

Generator& generator() {
  // Never deleted, so it can still be used while other static objects are destroyed at exit. The
  // language makes this first initialisation happen once, even with several threads.
  static Generator* g = new Generator();  // seeded once, kept for the process
  return *g;
}

// Both ends are included. The mutex is not recursive, so this must not be called by code that
// already holds it.
template <typename Int>
Int uniform(Int low, Int high) {
  Generator& g = generator();
  std::uniform_int_distribution<Int> dist(low, high);
  std::lock_guard<std::mutex> lock(g.mu);
  return dist(g.engine);
}

}  // namespace

int32_t IdUtil::getInt() { return uniform<int32_t>(0, 2147483646); }

uint64_t IdUtil::nextBelow(uint64_t bound) {
  // Without this check bound - 1 would wrap to the largest uint64_t. A bound of 1 gives 0.
  if (bound == 0) throw ArgumentError("bound must be positive");
  return uniform<uint64_t>(0, bound - 1);
}

std::string IdUtil::randomHex(size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count);
  Generator& g = generator();
  std::lock_guard<std::mutex> lock(g.mu);
  uint64_t bits = 0;
  for (size_t i = 0; i < count; ++i) {
    // One draw holds 16 digits of 4 bits: a count of 20 draws at i = 0 and i = 16 and drops the 48
    // bits left over.
    if (i % 16 == 0) bits = g.engine();
    out.push_back(kDigits[bits & 0x0F]);
    bits >>= 4;
  }
  return out;
}

std::string IdUtil::randomUuid() {
  std::array<uint8_t, 16> b{};
  {
    Generator& g = generator();
    std::lock_guard<std::mutex> lock(g.mu);
    uint64_t hi = g.engine();
    uint64_t lo = g.engine();
    for (int i = 0; i < 8; ++i) {
      b[static_cast<size_t>(i)] = static_cast<uint8_t>(hi >> (8 * i));
      b[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(lo >> (8 * i));
    }
  }
  // The high half of the byte is replaced: 0xAB becomes 0x4B, so the third group of the text
  // starts with "4". Below, the top two bits become 10, so the fourth group starts with 8, 9, a or
  // b.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // dashes make 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace nivra
