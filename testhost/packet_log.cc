/*
 * Keeps packets in the order they were appended. One mutex guards the entries and the counter, so
 * numbering and storing happen as one step and numbers rise along the deque.
 */
#include "testhost/packet_log.h"

namespace nivra::testhost {

RecordedPacket PacketLog::append(RecordedPacket packet) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    packet.seq = nextSeq_++;
    packet.time = std::chrono::system_clock::now();
    entries_.push_back(packet);
    if (maxEntries_ > 0) {
      while (entries_.size() > maxEntries_) entries_.pop_front();
    }
  }
  // Called after the lock is released, so a woken reader need not wait for mu_.
  signal_.notify();
  return packet;
}

std::vector<RecordedPacket> PacketLog::all() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {entries_.begin(), entries_.end()};
}

std::vector<RecordedPacket> PacketLog::since(uint64_t seq) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<RecordedPacket> out;
  for (const auto& e : entries_) {
    if (e.seq > seq) out.push_back(e);
  }
  return out;
}

std::optional<RecordedPacket> PacketLog::find(
    const std::function<bool(const RecordedPacket&)>& match) const {
  // `match` runs under the mutex, here and in count(), so it must not call back into this log.
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& e : entries_) {
    if (match(e)) return e;
  }
  return std::nullopt;
}

size_t PacketLog::count(const std::function<bool(const RecordedPacket&)>& match) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& e : entries_) {
    if (match(e)) ++n;
  }
  return n;
}

uint64_t PacketLog::lastSeq() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Numbering starts at 1, so this is 0 before the first append.
  return nextSeq_ - 1;
}

}  // namespace nivra::testhost
