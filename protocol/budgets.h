// Byte budgets: lock-free counters of bytes in use against a maximum, and the
// temporary-file reservation that gives its bytes back to the session and the
// process budgets exactly once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace nivra {

class ByteBudget {
 public:
  // ArgumentError "maxBytes must be greater than zero" when below 1.
  explicit ByteBudget(int64_t maxBytes);
  // Never blocks: false when n < 0 or n does not fit; true for n == 0.
  bool tryReserve(int64_t n);
  // Blocks until n bytes fit, then reserves them: true; false at once when n can
  // never fit (n < 0 or n > the maximum), or when `cancelled` turns true (it is
  // looked at whenever bytes come back, when wakeWaiters() runs, and every `poll`).
  bool reserveWaiting(int64_t n, const std::function<bool()>& cancelled,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(100));
  // Reserves n bytes even beyond the maximum (n < 1: nothing). For bytes that are
  // already in memory and must be accounted for, never refused.
  void forceReserve(int64_t n);
  // Gives n bytes back (nothing for n < 1); never goes below 0. Wakes waiters.
  void release(int64_t n);
  // Makes blocked reserveWaiting calls look at their cancel condition now.
  void wakeWaiters();
  int64_t maxBytes() const { return max_; }
  int64_t inUse() const { return used_.load(); }
  // What a reservation could take now: the maximum less what is in use (never < 0).
  int64_t available() const;

 private:
  int64_t max_;
  std::atomic<int64_t> used_{0};
  std::atomic<int> waiters_{0};
  std::mutex waitMu_;
  std::condition_variable waitCv_;
};

// Bodies held in memory: one per connection, also used by the session's pending
// requests.
class SocketPacketMemoryBudget : public ByteBudget {
 public:
  static constexpr int64_t kPerConnectionBytes = 32LL * 1024 * 1024;
  using ByteBudget::ByteBudget;
  // A connection's budget: 32 MiB, but never less than the configured data maximum,
  // so every body the limits allow can be received.
  static std::shared_ptr<SocketPacketMemoryBudget> forConnection();
};

// Temporary-file bytes of FILE bodies: per connection and per process.
class SocketPacketFileBudget : public ByteBudget {
 public:
  using ByteBudget::ByteBudget;
  // The process-wide budget, sized once by the configured global maximum.
  static std::shared_ptr<SocketPacketFileBudget> global();
};

class FileBudgetReservation {
 public:
  FileBudgetReservation(std::shared_ptr<SocketPacketFileBudget> session,
                        std::shared_ptr<SocketPacketFileBudget> process, int64_t bytes)
      : session_(std::move(session)), process_(std::move(process)), bytes_(bytes) {}
  // Gives the bytes back to the session budget, then the process budget; once.
  void run();
  int64_t bytes() const { return bytes_; }

 private:
  std::shared_ptr<SocketPacketFileBudget> session_;
  std::shared_ptr<SocketPacketFileBudget> process_;
  int64_t bytes_;
  std::atomic<bool> released_{false};
};

}  // namespace nivra
