// The host's side of one accepted connection from a program.
//
// Five threads take turns: one of them reads, decoding the program's packets with
// the protocol's SocketDecode (an inline executor: each completed packet is handled
// on the reading thread), waiting with poll() between calls; the others answer
// requests, at most four at a time. Every packet is recorded in the PacketLog as it
// completes, a FILE body as a private copy (the decoder deletes its own file once
// the packet is released). Then:
//   - an answer (RESPONSE_SUCCESS / RESPONSE_ERROR) wakes the request() waiting for
//     its msgId; an answer nobody waits for is only recorded;
//   - a request is answered by the thread that read it, without a hand-off: one
//     the Responder answers at once (Context::answersAtOnce) before it reads on,
//     any other after passing the reading on to an idle thread (while four requests
//     are being answered, it waits in arrival order for the first thread to finish,
//     and the reading goes on). The answer is sent under the request's method name
//     and msgId, at once or after the answer's delay (a timer thread sends delayed
//     answers, so a delay never blocks other requests); silence sends nothing.
// Packets are written with SocketEncode under one send lock and recorded in the
// order they went on the wire. A protocol error, the end of the stream or close()
// ends the connection; waits for answers then end without one.
//
// The class is a CodecSession for the codec (the transport side comes from
// ThreadedCodecSession); those members are not for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/body.h"
#include "testhost/answer_script.h"
#include "testhost/packet_log.h"
#include "testhost/threaded_codec_session.h"

namespace nivra::testhost {

class HostConnection;

// Decides the answer to a program's request: a reply or silence (never standard()).
using Responder = std::function<Answer(HostConnection&, const RecordedPacket&)>;

class HostConnection : public ThreadedCodecSession {
 public:
  struct Context {
    int index = 0;             // 1 for the first connection of a host
    PacketLog* log = nullptr;
    ChangeSignal* signal = nullptr;
    std::string filesDir;      // where received FILE bodies are copied
    Responder responder;
    // True when the responder answers this request at once, without waiting for the
    // network, a file copy or the program: the reading thread then answers it before
    // reading on. Null: never.
    std::function<bool(const RecordedPacket&)> answersAtOnce;
    // Why this connection may not register at all (decided when it was accepted);
    // empty when it may.
    std::string refusal;
    // Why a registration is refused, or nothing; null accepts every description.
    std::function<std::optional<std::string>(const json::Json& description)> checkRegistration;
  };

  // Takes ownership of the connected socket `fd`.
  HostConnection(int fd, Context context);
  ~HostConnection() override;
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  void start();
  int index() const { return ctx_.index; }
  bool isOpen() const { return !closed_.load(); }
  // Why the connection ended ("connect closed", a protocol error, "closed by host").
  std::string closeReason() const;
  // The program's INIT_CONNECT description, once it arrived and was accepted.
  std::optional<json::Json> registration() const;
  // True when the connection may not register, or its registration was refused.
  bool refused() const;

  // Sends a request and waits for the program's answer with the same msgId.
  std::optional<RecordedPacket> request(const std::string& method, ContentType type,
                                        BodyValue body, std::chrono::milliseconds timeout);
  // Sends one packet without waiting; returns its msgId (a fresh one unless given).
  // IoError when the connection is closed or the write fails.
  int32_t send(const std::string& method, ContentType type, BodyValue body,
               MsgPacketStatus status, std::optional<int32_t> msgId);
  // Writes bytes as they are (recorded as a raw entry).
  void sendRaw(const Bytes& bytes);
  // Ends the connection; the program sees the end of the stream.
  void close();
  // Ends the connection with a reset (RST) instead of an orderly end.
  void reset();

  // CodecSession.
  std::string logPrefix(std::string_view message) const override;
  void setPluginLogLabel(const std::optional<std::string>& shortName) override;
  void dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                      std::function<void()> release) override;

 private:
  struct Waiter {
    bool done = false;
    std::optional<RecordedPacket> answer;
  };
  // A request to answer; with `refusal` it gets that error instead of its answer.
  struct Work {
    RecordedPacket request;
    std::optional<std::string> refusal;
  };

  // One thread's life: reading in its turn, answering requests otherwise.
  void serveLoop();
  // What the reading thread takes for itself: a request to answer, and whether it
  // kept the reading (to go on with after the answer).
  struct Turn {
    std::optional<Work> work;
    bool keptReading = false;
  };
  // Reads until this thread takes a request to answer (into `mine`), or the
  // connection ends.
  void readTurn(const Turn& mine);
  void timerLoop();
  void markClosed(const std::string& reason);
  RecordedPacket recordOf(const MsgPacket& packet, Direction direction);
  void copyFile(const MsgPacket& packet, RecordedPacket& rec);
  // Decides (under mu_) whether a request is served; the error message when not.
  // `check` is checkRegistration's verdict on an INIT_CONNECT.
  std::optional<std::string> admitLocked(const RecordedPacket& request,
                                         const std::optional<std::string>& check);
  void handle(const Work& work);
  void sendAnswer(const RecordedPacket& request, const Answer& answer);
  void sendPacket(MsgPacket& packet);
  int32_t freshMsgId();

  Context ctx_;

  mutable std::mutex mu_;  // everything below
  std::condition_variable cv_;
  std::string closeReason_;
  std::optional<std::string> label_;
  std::optional<json::Json> registration_;
  std::string refusal_;
  std::map<int32_t, std::shared_ptr<Waiter>> waiters_;
  std::deque<Work> work_;     // requests waiting while every answering thread is busy
  std::condition_variable turnCv_;  // idle threads wait here for a request or the reading
  bool reading_ = false;      // a thread has the reading turn
  int answering_ = 0;         // threads answering a request (at most kAnswering)
  // Where the reading thread keeps the request it answers itself; null while none
  // reads, or once it has one.
  Turn* turnSlot_ = nullptr;
  std::condition_variable timerCv_;  // the timer thread waits here
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  bool stopping_ = false;

  std::vector<std::thread> threads_;
  std::thread timer_;
};

}  // namespace nivra::testhost
