#include "protocol/digest_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "session/base/errors.h"

namespace nivra {
namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Feeds `input` through the ring in pieces of at most `piece` bytes, overwriting each
// buffer it is handed first, so a slot still being digested would show in the result.
std::string ringDigest(const std::string& input, size_t slots, size_t slotBytes, size_t piece,
                       bool background) {
  DigestRing ring(Digest::Kind::MD5, slots, slotBytes, background);
  size_t at = 0;
  while (at < input.size()) {
    uint8_t* b = ring.buffer();
    std::memset(b, 0xAB, ring.slotBytes());
    size_t n = std::min({piece, ring.slotBytes(), input.size() - at});
    std::memcpy(b, input.data() + at, n);
    ring.submit(n);
    at += n;
  }
  return ring.finish();
}

TEST(DigestRingTest, DigestIsTheOneOfTheWholeInput) {
  struct Case {
    size_t size, slots, slotBytes, piece;
    bool background;
  } cases[] = {
      {0, 4, 1024, 1024, true},        {0, 1, 1, 1, false},
      {1, 4, 1024, 1024, true},        {5000, 1, 5000, 5000, false},
      {5000, 1, 700, 300, false},      {1 << 20, 2, 4096, 4096, true},
      {1 << 20, 4, 65536, 1000, true}, {3000001, 4, 262144, 262144, true},
  };
  for (const Case& c : cases) {
    std::string input = pattern(c.size);
    EXPECT_EQ(ringDigest(input, c.slots, c.slotBytes, c.piece, c.background),
              SecurityUtils::md5(input))
        << c.size << " bytes, " << c.slots << " x " << c.slotBytes << ", pieces " << c.piece
        << (c.background ? ", background" : "");
  }
}

TEST(DigestRingTest, MisuseIsRefused) {
  DigestRing ring(Digest::Kind::MD5, 2, 16, true);
  ring.buffer();
  EXPECT_THROW(ring.submit(17), ArgumentError);
  ring.submit(16);
  ring.finish();
  EXPECT_THROW(ring.buffer(), StateError);
  EXPECT_THROW(ring.submit(1), StateError);
}

TEST(DigestRingTest, DestroyedWithWorkInHandStopsItsThread) {
  for (int i = 0; i < 20; ++i) {
    DigestRing ring(Digest::Kind::MD5, 4, 1 << 20, true);
    for (int s = 0; s < 4; ++s) {
      std::memset(ring.buffer(), s, 1 << 20);
      ring.submit(1 << 20);
    }
  }  // never finished: the destructor ends the digest thread and waits for it
}

}  // namespace
}  // namespace nivra
