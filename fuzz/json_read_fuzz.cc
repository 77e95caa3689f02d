// libFuzzer target: arbitrary text read into records by the text reader and by the
// tree walk (parse, then fromJson). The two must give the same value or fail with
// the same error text; the target stops on any difference, and on any exception
// that is not a JsonError.
//
// Input layout: byte 0 picks the record type (modulo the number of types), the
// remaining bytes are the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/json/json_read_compare.h"

namespace {

using namespace nivra::json;

template <class T>
void check(const std::string& text) {
  for (const testing::Outcomes& o :
       {testing::documentBothWays<T>(text), testing::recordBothWays<T>(text)}) {
    if (o.viaText != o.viaTree) {
      std::fprintf(stderr, "text reader: %s\ntree walk:   %s\n", o.viaText.c_str(), o.viaTree.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: check<sample::Everything>(text); break;
    case 1: check<sample::Outer>(text); break;
    case 2: check<sample::Category>(text); break;
    case 3: check<sample::Twice>(text); break;
    default: check<std::vector<std::optional<int32_t>>>(text); break;
  }
  return 0;
}
