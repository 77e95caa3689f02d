// The pending-request table: message id -> entry, safe for concurrent use, and the
// process-wide cleaner that expires entries past their deadline once a second.
// Deadlines are monotonic milliseconds of the table's clock (the session's), so
// setting the system time neither expires a request early nor keeps it alive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "session/base/clock.h"
#include "session/pending_request.h"

namespace nivra {

class PendingTable {
 public:
  explicit PendingTable(Clock& clock = Clock::system()) : clock_(clock) {}
  // The clock the table's deadlines are read on.
  Clock& clock() const { return clock_; }
  std::shared_ptr<PipeInfo> get(int32_t msgId) const;
  // Stores the entry; returns the entry it replaced, if any.
  std::shared_ptr<PipeInfo> put(int32_t msgId, std::shared_ptr<PipeInfo> entry);
  // Removes the mapping only while it still names `entry`; true when removed.
  bool removeIf(int32_t msgId, const std::shared_ptr<PipeInfo>& entry);
  bool mapsTo(int32_t msgId, const std::shared_ptr<PipeInfo>& entry) const;
  size_t size() const;
  std::vector<std::pair<int32_t, std::shared_ptr<PipeInfo>>> snapshot() const;

 private:
  Clock& clock_;
  mutable std::mutex mu_;
  std::unordered_map<int32_t, std::shared_ptr<PipeInfo>> entries_;
};

// ClearIdlMsgPacketRunnable: one per process, on its own thread, first run at once and
// then once a second; never stopped.
class ClearIdlMsgPacketRunnable {
 public:
  // The process's cleaner, started on first use.
  static ClearIdlMsgPacketRunnable& instance();

  void addTask(const std::shared_ptr<PendingTable>& table);
  // Unregisters the table; when it was registered, every entry is removed and released.
  // A round under way on another thread ends first, so no round reads the table (or
  // its clock) after this returns.
  void removePipeMap(const std::shared_ptr<PendingTable>& table);
  // One round over every registered table, each against its own clock. Rounds run
  // one at a time: when run() returns (tests call it after stepping a fake clock),
  // every expiry due before the call has been carried out, its action included.
  void run();
  static void clearExpired(PendingTable& table, int64_t nowMillis);
  static void removeCompletedPipe(PendingTable& table, int32_t msgId,
                                  const std::shared_ptr<PipeInfo>& entry);

 private:
  ClearIdlMsgPacketRunnable() = default;
  // Held by a round; recursive because an expiry action may close its session.
  std::recursive_mutex roundMu_;
  std::mutex mu_;
  std::vector<std::shared_ptr<PendingTable>> tables_;
};

}  // namespace nivra
