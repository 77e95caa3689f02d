// Random numbers from one process-wide, properly seeded generator (never reseeded).
#pragma once

#include <cstdint>
#include <string>

namespace nivra {

class IdUtil {
 public:
  // A message id: uniformly random in 0..2147483646.
  static int32_t getInt();
  // Uniform in [0, bound) for bound >= 1.
  static uint64_t nextBelow(uint64_t bound);
  // `count` random lower-case hexadecimal digits.
  static std::string randomHex(size_t count);
  // A random (version 4) UUID in its 36-character lower-case text form.
  static std::string randomUuid();
};

}  // namespace nivra
