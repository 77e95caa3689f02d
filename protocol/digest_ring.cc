/*
 * Passes buffers from a filler thread to a digest thread by two running counts: submit() raises
 * one, the loop raises the other, and their difference is the number of slots still in use.
 * Without a thread, submit() digests in place and the single slot is reused. A failure in the loop
 * is kept and thrown to the filler by buffer() or finish().
 */
#include "protocol/digest_ring.h"

#include <algorithm>

#include "session/base/errors.h"

namespace nivra {

// A background ring gets at least two slots, since with one the filler could never fill while the
// digest runs.
DigestRing::DigestRing(Digest::Kind kind, size_t slots, size_t slotBytes, bool background)
    : slots_(background ? std::max<size_t>(slots, 2) : 1),
      slotBytes_(std::max<size_t>(slotBytes, 1)),
      memory_(new uint8_t[slots_ * slotBytes_]),
      digest_(kind),
      sizes_(slots_, 0) {
  if (background) thread_ = std::thread([this] { digestLoop(); });
}

DigestRing::~DigestRing() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  submittedCv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint8_t* DigestRing::buffer() {
  if (finished_) throw StateError("digest already finished");
  if (!thread_.joinable()) return memory_.get();
  std::unique_lock<std::mutex> lock(mu_);
  // With 4 slots, 5 submitted and 2 digested, 3 are in use and slot 5 % 4 = 1 is handed out. A
  // failure must end the wait too, because the loop has then stopped freeing slots.
  digestedCv_.wait(lock, [&] { return failure_ || submitted_ - digested_ < slots_; });
  rethrowFailure();
  return memory_.get() + (submitted_ % slots_) * slotBytes_;
}

void DigestRing::submit(size_t size) {
  if (finished_) throw StateError("digest already finished");
  if (size > slotBytes_) throw ArgumentError("more bytes than a slot holds");
  if (!thread_.joinable()) {
    digest_.update(memory_.get(), size);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    sizes_[submitted_ % slots_] = size;
    ++submitted_;
  }
  submittedCv_.notify_one();
}

std::string DigestRing::finish() {
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mu_);
    digestedCv_.wait(lock, [&] { return failure_ || digested_ == submitted_; });
    rethrowFailure();
  }
  finished_ = true;
  return digest_.hexDigest();
}

void DigestRing::rethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void DigestRing::digestLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    submittedCv_.wait(lock, [&] { return stopping_ || digested_ < submitted_; });
    // Stops even with slots pending, so destruction waits for no more than the update in progress.
    if (stopping_) return;
    const size_t slot = digested_ % slots_;
    const size_t size = sizes_[slot];
    // Digesting unlocked lets the filler go on; the slot stays taken because digested_ rises only
    // afterwards.
    lock.unlock();
    std::exception_ptr failure;
    try {
      digest_.update(memory_.get() + slot * slotBytes_, size);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      failure_ = failure;
    } else {
      ++digested_;
    }
    lock.unlock();
    digestedCv_.notify_one();
    if (failure) return;
    lock.lock();
  }
}

}  // namespace nivra
