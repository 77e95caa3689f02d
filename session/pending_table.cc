/*
 * Keeps the entries by message id and, once a second, ends those whose deadline has passed. A
 * round copies the list of tables, then a snapshot of each table, and works on the copies, so
 * expiry actions run with neither a table's lock nor the cleaner's mu_ held. roundMu_ is held for
 * the whole round and is taken before mu_. Whoever ends an entry removes it with removeIf, which
 * leaves a newer entry under the same id alone.
 */
#include "session/pending_table.h"

#include <algorithm>
#include <thread>

#include "session/base/log.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.ClearIdlMsgPacketRunnable");
  return l;
}

}  // namespace

std::shared_ptr<PipeInfo> PendingTable::get(int32_t msgId) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(msgId);
  return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<PipeInfo> PendingTable::put(int32_t msgId, std::shared_ptr<PipeInfo> entry) {
  std::lock_guard<std::mutex> lock(mu_);
  // A new id gets an empty slot here, so null is returned for it. A replaced entry is handed back
  // unreleased; ending it is up to the caller.
  auto& slot = entries_[msgId];
  std::shared_ptr<PipeInfo> previous = std::move(slot);
  slot = std::move(entry);
  return previous;
}

bool PendingTable::removeIf(int32_t msgId, const std::shared_ptr<PipeInfo>& entry) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(msgId);
  // Compares the pointer, not just the id: if id 7 was put again meanwhile, a late removal for the
  // old entry returns false and the new one stays.
  if (it == entries_.end() || it->second != entry) return false;
  entries_.erase(it);
  return true;
}

bool PendingTable::mapsTo(int32_t msgId, const std::shared_ptr<PipeInfo>& entry) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(msgId);
  return it != entries_.end() && it->second == entry;
}

size_t PendingTable::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

std::vector<std::pair<int32_t, std::shared_ptr<PipeInfo>>> PendingTable::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {entries_.begin(), entries_.end()};
}

ClearIdlMsgPacketRunnable& ClearIdlMsgPacketRunnable::instance() {
  // Made once, never destroyed: its thread runs until the process ends.
  static ClearIdlMsgPacketRunnable* cleaner = [] {
    auto* c = new ClearIdlMsgPacketRunnable();
    // The thread uses c and not instance(), because the static may still be initialising when the
    // first round starts.
    std::thread([c] {
      constexpr int64_t kPeriodNanos = 1000000000;
      Clock& clock = Clock::system();
      int64_t next = clock.nanoTime();
      for (;;) {
        c->run();
        // A round of 0.3 s is followed by a wait of 0.7 s; after one of 1.2 s the next starts at
        // once. The wait is a loop because park may return before the time is up.
        next += kPeriodNanos;
        // At a fixed rate: a late round does not shift the later ones.
        for (int64_t left; (left = next - clock.nanoTime()) > 0;) Sleeper::system().park(left);
      }
    }).detach();
    return c;
  }();
  return *cleaner;
}

void ClearIdlMsgPacketRunnable::addTask(const std::shared_ptr<PendingTable>& table) {
  std::lock_guard<std::mutex> lock(mu_);
  // The cleaner shares ownership of the table until removePipeMap. A table added during a round is
  // first visited in the next one.
  tables_.push_back(table);
}

void ClearIdlMsgPacketRunnable::removePipeMap(const std::shared_ptr<PendingTable>& table) {
  bool found = false;
  {
    std::lock_guard<std::recursive_mutex> round(roundMu_);
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find(tables_.begin(), tables_.end(), table);
    if (it != tables_.end()) {
      tables_.erase(it);
      found = true;
    }
  }
  if (!found) return;
  for (auto& [msgId, entry] : table->snapshot()) {
    // Only the caller whose removal succeeds releases the entry, so one that finished in the
    // meantime is left to its own path.
    if (table->removeIf(msgId, entry)) entry->releaseResponse();
  }
}

void ClearIdlMsgPacketRunnable::run() {
  std::lock_guard<std::recursive_mutex> round(roundMu_);
  std::vector<std::shared_ptr<PendingTable>> tables;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The copy keeps each table alive for this round and lets an action add or remove tables
    // without blocking on mu_.
    tables = tables_;
  }
  for (auto& table : tables) {
    try {
      clearExpired(*table, table->clock().monotonicMillis());
    } catch (const std::exception& e) {
      logger().warning("Unable to clear expired plugin messages", e);
    }
  }
}

void ClearIdlMsgPacketRunnable::clearExpired(PendingTable& table, int64_t nowMillis) {
  for (auto& [msgId, entry] : table.snapshot()) {
    try {
      // A deadline of 5000 is due at 5000, not at 4999. An entry whose callback is running returns
      // false, stays mapped and is tried again next round.
      if (nowMillis >= entry->getExpireAt() && entry->releaseExpiredResponse()) {
        // Unmapped before its action runs, so an action that closes the session does not meet this
        // entry again; the snapshot still holds it.
        table.removeIf(msgId, entry);
        runTerminalAction(entry->takeExpiredAction(), "Unable to report an expired plugin message");
      }
    } catch (const std::exception& e) {
      logger().warning("Unable to clear an expired plugin message", e);
    }
  }
}

void ClearIdlMsgPacketRunnable::removeCompletedPipe(PendingTable& table, int32_t msgId,
                                                    const std::shared_ptr<PipeInfo>& entry) {
  try {
    table.removeIf(msgId, entry);
  } catch (const std::exception& e) {
    logger().warning("Unable to remove completed plugin message " + std::to_string(msgId), e);
  }
  // Runs even when the removal failed. A callback must have been finished first, or terminate
  // keeps the answer.
  entry->completeResponse();
}

}  // namespace nivra
