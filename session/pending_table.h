// The pending-request table: message id -> entry, safe for concurrent use, and the
// process-wide cleaner that expires entries past their deadline once a second.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "session/pending_request.h"

namespace nivra {

class PendingTable {
 public:
  std::shared_ptr<PipeInfo> get(int32_t msgId) const;
  // Stores the entry; returns the entry it replaced, if any.
  std::shared_ptr<PipeInfo> put(int32_t msgId, std::shared_ptr<PipeInfo> entry);
  // Removes the mapping only while it still names `entry`; true when removed.
  bool removeIf(int32_t msgId, const std::shared_ptr<PipeInfo>& entry);
  bool mapsTo(int32_t msgId, const std::shared_ptr<PipeInfo>& entry) const;
  size_t size() const;
  std::vector<std::pair<int32_t, std::shared_ptr<PipeInfo>>> snapshot() const;

 private:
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
  void removePipeMap(const std::shared_ptr<PendingTable>& table);
  void run();
  static void clearExpired(PendingTable& table, int64_t nowMillis);
  static void removeCompletedPipe(PendingTable& table, int32_t msgId,
                                  const std::shared_ptr<PipeInfo>& entry);

 private:
  ClearIdlMsgPacketRunnable() = default;
  std::mutex mu_;
  std::vector<std::shared_ptr<PendingTable>> tables_;
};

// Milliseconds since the epoch.
int64_t currentTimeMillis();

}  // namespace nivra
