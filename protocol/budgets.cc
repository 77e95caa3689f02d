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
    if (max_ - n < used) return false;
    if (used_.compare_exchange_weak(used, used + n)) return true;
  }
}

void ByteBudget::release(int64_t n) {
  if (n < 1) return;
  int64_t used = used_.load();
  for (;;) {
    int64_t next = std::max<int64_t>(0, used - n);
    if (used_.compare_exchange_weak(used, next)) return;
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
