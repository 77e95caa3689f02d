/*
 * Pairs requests with answers in a packet log and adds up the time the host had at least one of
 * them in hand. The output of hostAnswers feeds hostBusyTime, which merges overlapping spans
 * before summing.
 */
#include "testhost/answer_timing.h"

#include <algorithm>
#include <utility>

namespace nivra::testhost {

std::chrono::nanoseconds HostAnswer::took() const {
  if (!answer) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(answer->time - request.time);
}

std::vector<HostAnswer> hostAnswers(const std::vector<RecordedPacket>& packets) {
  std::vector<HostAnswer> out;
  for (size_t i = 0; i < packets.size(); ++i) {
    const RecordedPacket& request = packets[i];
    if (!request.received() || !request.isRequest() || request.raw) continue;
    HostAnswer entry{request, std::nullopt};
    for (size_t j = i + 1; j < packets.size(); ++j) {
      const RecordedPacket& p = packets[j];
      if (!p.received() && !p.isRequest() && !p.raw && p.connection == request.connection &&
          p.msgId == request.msgId && p.method == request.method) {
        entry.answer = p;
        break;
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::chrono::nanoseconds hostBusyTime(const std::vector<HostAnswer>& answers) {
  using Time = std::chrono::system_clock::time_point;
  std::vector<std::pair<Time, Time>> spans;
  for (const HostAnswer& a : answers) {
    // The times are wall-clock times, which can step back; a span that ends before it starts would
    // subtract from the sum.
    if (a.answer && a.answer->time >= a.request.time) spans.emplace_back(a.request.time, a.answer->time);
  }
  // Sorted by start, a span can touch just the one still open: {0,10} and {5,20} become {0,20}.
  std::sort(spans.begin(), spans.end());
  std::chrono::nanoseconds busy(0);
  std::optional<std::pair<Time, Time>> open;
  for (const auto& span : spans) {
    if (open && span.first <= open->second) {
      // A nested span ends earlier and must not shorten the open one.
      open->second = std::max(open->second, span.second);
      continue;
    }
    if (open) busy += std::chrono::duration_cast<std::chrono::nanoseconds>(open->second - open->first);
    open = span;
  }
  if (open) busy += std::chrono::duration_cast<std::chrono::nanoseconds>(open->second - open->first);
  return busy;
}

}  // namespace nivra::testhost
