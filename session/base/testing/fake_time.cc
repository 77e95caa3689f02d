#include "session/base/testing/fake_time.h"

#include <algorithm>

namespace nivra::testing {

void FakeClock::advance(std::chrono::nanoseconds step) {
  nanos_ += std::max<int64_t>(0, step.count());
}

bool FakeSleeper::park(int64_t nanos) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    parks_.push_back(nanos);
  }
  if (mode_ == Mode::kFrozen) {
    // The system sleeper honours interruption and unpark; the short step keeps the
    // waiter looking at the fake clock.
    return Sleeper::system().park(std::min<int64_t>(std::max<int64_t>(nanos, 0), 1000000));
  }
  if (ThreadInterrupts::takeInterrupted()) return false;
  clock_.advance(std::chrono::nanoseconds(nanos));
  return true;
}

std::vector<int64_t> FakeSleeper::parks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return parks_;
}

}  // namespace nivra::testing
