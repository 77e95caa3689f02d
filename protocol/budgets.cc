/*
 * Counts bytes in use against a fixed maximum with an atomic counter, so the mutex is taken only
 * when a caller has to wait or be woken. Waiters sleep on a condition variable, and a release
 * notifies them only when the waiter count is above zero. Each connection's memory budget is a new
 * object, while the process file budget is one shared object.
 */
#include "protocol/budgets.h"

#include <algorithm>

#include "protocol/socket_limits.h"
#include "session/base/errors.h"

namespace nivra {

ByteBudget::ByteBudget(int64_t maxBytes) : max_(maxBytes) {
  if (maxBytes < 1) throw ArgumentError("maxBytes must be greater than zero");
}

bool ByteBudget::tryReserve(int64_t n) {
  if (n < 0) return false;
  if (n == 0) return true;
  int64_t used = used_.load();
  for (;;) {
    // Subtracting from the maximum, rather than adding to `used`, cannot overflow for a huge n.
    // With a maximum of 100 and 80 in use, n = 50 gives 50 < 80 and is refused.
    if (max_ - n < used) return false;
    if (used_.compare_exchange_weak(used, used + n)) return true;
  }
}

void ByteBudget::release(int64_t n) {
  if (n < 1) return;
  int64_t used = used_.load();
  for (;;) {
    int64_t next = std::max<int64_t>(0, used - n);
    if (used_.compare_exchange_weak(used, next)) break;
  }
  if (waiters_.load() > 0) wakeWaiters();
}

void ByteBudget::wakeWaiters() {
  std::lock_guard<std::mutex> lock(waitMu_);
  waitCv_.notify_all();
}

void ByteBudget::forceReserve(int64_t n) {
  if (n > 0) used_.fetch_add(n);
}

int64_t ByteBudget::available() const { return std::max<int64_t>(0, max_ - used_.load()); }

bool ByteBudget::reserveWaiting(int64_t n, const std::function<bool()>& cancelled,
                                std::chrono::milliseconds poll) {
  if (n < 0 || n > max_) return false;
  for (;;) {
    if (tryReserve(n)) return true;
    std::unique_lock<std::mutex> lock(waitMu_);
    // Counted before used_ is read again, while release() lowers used_ before it reads the count,
    // so at least one side sees the other.
    waiters_.fetch_add(1);
    // Looked at again under the lock: a release between the failed try and the wait
    // notifies under this same lock, so it cannot be missed.
    bool fits = max_ - n >= used_.load();
    // `cancelled` runs here with waitMu_ held, so it must not call wakeWaiters() itself.
    if (!fits && !(cancelled && cancelled())) waitCv_.wait_for(lock, poll);
    waiters_.fetch_sub(1);
    lock.unlock();
    if (cancelled && cancelled()) return false;
  }
}

std::shared_ptr<SocketPacketMemoryBudget> SocketPacketMemoryBudget::forConnection() {
  int64_t max = std::max<int64_t>(kPerConnectionBytes,
                                  SocketPacketLimits::configuredMaxDataLengthBytes());
  return std::make_shared<SocketPacketMemoryBudget>(max);
}

std::shared_ptr<SocketPacketFileBudget> SocketPacketFileBudget::global() {
  static const std::shared_ptr<SocketPacketFileBudget> budget =
      std::make_shared<SocketPacketFileBudget>(
          SocketPacketLimits::configuredMaxGlobalTempFileBytes());
  return budget;
}

void FileBudgetReservation::run() {
  bool expected = false;
  if (!released_.compare_exchange_strong(expected, true)) return;
  if (session_) session_->release(bytes_);
  if (process_) process_->release(bytes_);
}

}  // namespace nivra
