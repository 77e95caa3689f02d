// Turns the byte stream from the host into packets, incrementally: each doDecode
// call reads what the socket has for the current stage (7-byte header, method and
// length, body) and returns true once a packet is complete and handed on. Memory for
// a body is reserved against the connection's budget before it is allocated; a FILE
// body streams into a temporary file reserved against the session and process
// temporary-file budgets. A completed packet travels in a DecodedPacketDispatchTask
// that gives every reservation back exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "protocol/budgets.h"
#include "protocol/codec_session.h"
#include "protocol/file_receive.h"
#include "protocol/msg_packet.h"

namespace nivra {

class DecodedPacketDispatchTask : public std::enable_shared_from_this<DecodedPacketDispatchTask> {
 public:
  DecodedPacketDispatchTask(CodecSession& session, std::shared_ptr<MsgPacket> packet,
                            std::shared_ptr<SocketPacketMemoryBudget> memoryBudget,
                            int64_t reservedBytes,
                            std::shared_ptr<FileBudgetReservation> fileReservation);
  ~DecodedPacketDispatchTask();
  // Hands the packet to the session, unless cancelIfQueued came first.
  void run();
  // True when it released a task that had not started.
  bool cancelIfQueued();
  // Gives back the FILE payload, the temporary-file and the memory reservations; once.
  void release();
  // Moves the memory reservation to `budget` (the packet's bytes are then charged
  // there): with `force` always, else only when they fit. False when they did not
  // fit or the task was already released.
  bool moveReservation(const std::shared_ptr<SocketPacketMemoryBudget>& budget, bool force);
  const std::shared_ptr<MsgPacket>& packet() const { return packet_; }

 private:
  CodecSession& session_;
  std::shared_ptr<MsgPacket> packet_;
  std::shared_ptr<SocketPacketMemoryBudget> memoryBudget_;
  int64_t reservedBytes_;
  std::shared_ptr<FileBudgetReservation> fileReservation_;
  std::mutex budgetMu_;
  std::atomic<bool> started_{false};
  std::atomic<bool> released_{false};
};

// Memory: the connection's budget (`memoryBudget`) holds the body being read and
// the answers waiting to be taken: bytes that come back without any further reading.
// When a body does not fit, reading pauses until bytes come back (back-pressure),
// never failing. Work that may itself wait for the host (requests handed to the
// executor, answers handed to a callback thread by the session) is moved to the
// budget of work in hand (`workBudget`), which reading never waits on; a request
// that does not fit there is answered busy. A body larger than the whole budget or
// than the configured maximum is read past without being kept, and only its own
// request fails (CodecSession::packetRefused).
class SocketDecode : public FileReceiveHost {
 public:
  // What a FILE body keeps in memory while it is received: the receiver's ring of
  // buffers (its description, at most 64 KiB + 40, is let go before the ring is made).
  static constexpr int64_t kFileBodyMemoryBytes =
      static_cast<int64_t>(FileReceiveState::kRingSlots * FileReceiveState::kRingSlotBytes);

  // Reads the configured maxima and budgets (ArgumentError on bad settings).
  SocketDecode(Executor& executor, std::shared_ptr<SocketPacketMemoryBudget> memoryBudget);
  SocketDecode(Executor& executor, Executor& controlExecutor,
               std::shared_ptr<SocketPacketMemoryBudget> memoryBudget);
  // With explicit temporary-file budgets instead of the configured ones.
  SocketDecode(Executor& executor, Executor& controlExecutor,
               std::shared_ptr<SocketPacketMemoryBudget> memoryBudget,
               std::shared_ptr<SocketPacketFileBudget> sessionFileBudget,
               std::shared_ptr<SocketPacketFileBudget> globalFileBudget);
  ~SocketDecode() override;

  bool doDecode(CodecSession& session);
  // Ends a reservation that is waiting for budget, then closes: safe from any thread.
  void close();

  // Reservation operations (public for the budget rules' tests).
  void reservePending(int64_t bytes);
  void reservePendingFile(int64_t bytes) override;
  void releasePendingReservation();
  int64_t detachPendingReservation();
  std::shared_ptr<FileBudgetReservation> detachPendingFileReservation();

  const std::shared_ptr<SocketPacketFileBudget>& sessionFileBudget() const {
    return sessionFileBudget_;
  }
  const std::shared_ptr<SocketPacketMemoryBudget>& memoryBudget() const { return memoryBudget_; }
  const std::shared_ptr<SocketPacketMemoryBudget>& workBudget() const { return workBudget_; }
  // Packets for the control executor: INIT_CONNECT, the probe, PLUGIN_PROCESS_QUERY.
  static bool isControlPacket(const MsgPacket& packet);

 private:
  long readOnce(Channel& channel, uint8_t* buffer, size_t size) override;
  void parseHeader();
  void parseMethodAndDataLength();
  bool completePacket(CodecSession& session);
  bool skipBody(CodecSession& session);
  void abortPendingFile();
  void reset();

  // Recursive: a packet run on the selector thread (pool queue full) may close the
  // session, and with it this decoder, from inside doDecode.
  std::recursive_mutex mu_;
  Executor& executor_;
  Executor& controlExecutor_;
  int32_t maxDataLength_;
  int64_t maxFileDataLength_;
  std::shared_ptr<SocketPacketMemoryBudget> memoryBudget_;
  std::shared_ptr<SocketPacketMemoryBudget> workBudget_;
  std::shared_ptr<SocketPacketFileBudget> sessionFileBudget_;
  std::shared_ptr<SocketPacketFileBudget> globalFileBudget_;

  std::shared_ptr<MsgPacket> packet_;
  uint8_t header_[7] = {};
  size_t headerFilled_ = 0;
  Bytes methodAndLength_;
  bool haveMethodBuffer_ = false;
  size_t methodFilled_ = 0;
  bool methodDone_ = false;
  size_t bodyFilled_ = 0;
  std::unique_ptr<FileReceiveState> fileReceiver_;
  // A body read past without being kept: bytes still to skip, and why.
  int64_t skipRemaining_ = -1;
  std::string skipReason_;
  std::atomic<bool> closing_{false};

  std::mutex reservationMu_;
  int64_t pendingMemory_ = 0;
  std::shared_ptr<FileBudgetReservation> pendingFile_;
  bool closed_ = false;
};

}  // namespace nivra
