// Internal: reading a stream to its end block by block.
#pragma once

#include <istream>

#include "session/base/errors.h"

namespace nivra::stream_internal {

// Hands each block read from `in` (at most `size` bytes) to `consume` until the end
// of the stream. Bytes already buffered are handed over before the source is asked
// for more, so a failing source loses nothing that was read before it failed. A
// read failure raises IoError (or whatever error the stream is set to throw).
template <typename Consume>
void readBlocks(std::istream& in, char* buf, std::streamsize size, Consume consume) {
  while (in) {
    std::streamsize n = in.readsome(buf, size);
    if (n > 0) {
      consume(buf, static_cast<size_t>(n));
      continue;
    }
    if (!in || std::istream::traits_type::eq_int_type(in.peek(), std::istream::traits_type::eof())) {
      break;
    }
  }
  if (in.bad()) throw IoError("stream read failed");
}

}  // namespace nivra::stream_internal
