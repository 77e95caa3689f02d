/*
 * Lets threads wait until a condition on shared state holds, with a version counter that tells
 * waiters something changed.
 */
#include "testhost/change_signal.h"

#include <algorithm>

namespace nivra::testhost {

void ChangeSignal::notify() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++version_;
  }
  cv_.notify_all();
}

bool ChangeSignal::waitFor(const std::function<bool()>& predicate,
                           std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Read before the predicate runs, so that a notify() arriving while it runs makes the wait
      // below return at once.
      seen = version_;
    }
    if (predicate()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto step = std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                              std::chrono::milliseconds(50));
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, step, [&] { return version_ != seen; });
  }
}

}  // namespace nivra::testhost
