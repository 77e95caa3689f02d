// How long the stand-in host took over a program's requests, read from its packet
// log. Each request the program sent is paired with the host's answer to it (the
// first later packet the host wrote on the same connection under the same method
// and msgId that is not itself a request); the time taken runs from the request's
// record (made once it was read whole) to the answer's (made once it was written).
// The host's own requests to the program and the program's answers to them are not
// program requests and are left out.
//
//   uint64_t before = host.lastSeq();
//   auto page = host.get("/7.html", 10s);
//   auto answers = hostAnswers(host.packetsSince(before));
//   auto hostPart = hostBusyTime(answers);   // page time minus this: the program's part
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "testhost/recorded_packet.h"

namespace nivra::testhost {

struct HostAnswer {
  RecordedPacket request;                // as the host received it
  std::optional<RecordedPacket> answer;  // as the host wrote it; nothing when not among the records

  // From the request's arrival to the answer's writing; zero without an answer.
  std::chrono::nanoseconds took() const;
};

// The program's requests among `packets` (in log order), each with its answer when
// that is among `packets` too.
std::vector<HostAnswer> hostAnswers(const std::vector<RecordedPacket>& packets);

// The time during which at least one of the answered requests was waiting for the
// host: overlapping waits count once, unanswered requests not at all.
std::chrono::nanoseconds hostBusyTime(const std::vector<HostAnswer>& answers);

}  // namespace nivra::testhost
