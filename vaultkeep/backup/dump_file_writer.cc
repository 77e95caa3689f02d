/*
 * Copies a dump to the sink with every line ending turned into "\n" and the completion marker's
 * lines left out, remembering that one was seen. Bytes pass from write through a short line prefix
 * into a buffer, which is pushed on at 256 KiB. The state lives across calls, so input may be cut
 * anywhere, and finish must come last, once.
 */
#include "vaultkeep/backup/dump_file_writer.h"

#include <cstring>

#include "session/base/errors.h"

namespace nivra::vaultkeep {
namespace {

constexpr size_t kMarkerLength = 20;  // strlen("-- Dump completed on")
constexpr size_t kFlushAt = size_t{256} << 10;

// The first "\n" or "\r" in [p, end), or end.
const char* lineEnd(const char* p, const char* end) {
  size_t n = static_cast<size_t>(end - p);
  const void* nl = std::memchr(p, '\n', n);
  size_t upto = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) : n;
  // Searching only as far as the newline finds whichever ending comes first.
  const void* cr = std::memchr(p, '\r', upto);
  if (cr) return static_cast<const char*>(cr);
  return nl ? static_cast<const char*>(nl) : end;
}

}  // namespace

DumpFileWriter::DumpFileWriter(int fd, const AESCrypto* cipher) : sink_(fd, cipher) {
  static_assert(std::char_traits<char>::length(kCompletedMarker) == kMarkerLength);
  plain_.reserve(kFlushAt + 4096);
}

void DumpFileWriter::write(const char* data, size_t size) {
  if (finished_) throw StateError("dump file already finished");
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    // A "\r" has already ended the line, so a "\n" right after it is dropped, even in a later
    // call: "a\r" then "\nb" gives "a\nb".
    if (afterCarriageReturn_) {
      afterCarriageReturn_ = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    const char* stop = lineEnd(p, end);
    switch (mode_) {
      // After "-- Dump" (7 bytes) 13 more are wanted; if the next call brings " completed on", the
      // prefix is whole and the line is skipped.
      case Mode::kLineStart: {
        // Gather the line's first bytes until they tell whether it is the marker.
        size_t want = kMarkerLength - prefix_.size();
        size_t have = static_cast<size_t>(stop - p);
        if (have < want) {
          prefix_.append(p, have);
          p = stop;
          if (stop < end) {  // the line ended shorter than the marker
            emit(prefix_.data(), prefix_.size());
            emit("\n", 1);
            prefix_.clear();
          }
          break;
        }
        prefix_.append(p, want);
        p += want;
        if (prefix_ == kCompletedMarker) {
          mode_ = Mode::kSkip;
          sawCompletion_ = true;
        } else {
          emit(prefix_.data(), prefix_.size());
          mode_ = Mode::kCopy;
        }
        prefix_.clear();
        // The line ending must not be consumed here: a line of exactly 20 bytes still needs its
        // mode to emit or drop it.
        continue;  // the line's end, if any, is handled by its mode
      }
      case Mode::kCopy:
        emit(p, static_cast<size_t>(stop - p));
        p = stop;
        if (stop < end) {
          emit("\n", 1);
          mode_ = Mode::kLineStart;
        }
        break;
      case Mode::kSkip:
        p = stop;
        if (stop < end) mode_ = Mode::kLineStart;
        break;
    }
    if (p < end) {  // at a line end
      afterCarriageReturn_ = *p == '\r';
      ++p;
    }
  }
  if (plain_.size() >= kFlushAt) flush();
}

void DumpFileWriter::emit(const char* data, size_t size) {
  plain_.append(data, size);
  if (plain_.size() >= kFlushAt) flush();
}

void DumpFileWriter::flush() {
  if (plain_.empty()) return;
  sink_.push(plain_);
  if (plain_.capacity() < kFlushAt) plain_.reserve(kFlushAt + 4096);
}

void DumpFileWriter::finish() {
  if (finished_) throw StateError("dump file already finished");
  // A last line without an ending gains "\n", whether it was being copied or still held as a
  // prefix; a skipped one leaves nothing.
  if (mode_ == Mode::kCopy) {
    emit("\n", 1);
  } else if (mode_ == Mode::kLineStart && !prefix_.empty()) {
    emit(prefix_.data(), prefix_.size());
    emit("\n", 1);
  }
  prefix_.clear();
  mode_ = Mode::kLineStart;
  flush();
  // Set before the sink finishes, so a failure there still bars a second finish.
  finished_ = true;
  sink_.finish();
}

}  // namespace nivra::vaultkeep
