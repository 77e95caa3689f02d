// A counting gate that admits waiters in arrival order (first come, first served).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nivra::dao {

class PermitGate {
 public:
  explicit PermitGate(int permits) : free_(permits > 0 ? permits : 1) {}

  void acquire() {
    std::unique_lock<std::mutex> lock(mu_);
    uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && free_ > 0; });
    ++serving_;
    --free_;
    changed_.notify_all();
  }

  void release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++free_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int free_;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
};

}  // namespace nivra::dao
