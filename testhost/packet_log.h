// The ordered record of every packet the stand-in host received and sent, over all
// its connections. Appending stamps the sequence number and the time; readers get
// copies. Optionally bounded: beyond `maxEntries` the oldest entries are dropped
// (sequence numbers keep counting). Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "testhost/change_signal.h"
#include "testhost/recorded_packet.h"

namespace nivra::testhost {

class PacketLog {
 public:
  explicit PacketLog(ChangeSignal& signal, size_t maxEntries = 0)
      : signal_(signal), maxEntries_(maxEntries) {}

  // Stamps seq and time, stores a copy and returns it.
  RecordedPacket append(RecordedPacket packet);
  std::vector<RecordedPacket> all() const;
  // The entries after sequence number `seq`.
  std::vector<RecordedPacket> since(uint64_t seq) const;
  // The first entry (oldest first) that matches.
  std::optional<RecordedPacket> find(const std::function<bool(const RecordedPacket&)>& match) const;
  size_t count(const std::function<bool(const RecordedPacket&)>& match) const;
  uint64_t lastSeq() const;

 private:
  ChangeSignal& signal_;
  size_t maxEntries_;
  mutable std::mutex mu_;
  std::deque<RecordedPacket> entries_;
  uint64_t nextSeq_ = 1;
};

}  // namespace nivra::testhost
