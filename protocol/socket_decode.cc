#include "protocol/socket_decode.h"

#include <algorithm>

#include "protocol/records/run_type.h"
#include "protocol/socket_limits.h"
#include "session/base/errors.h"
#include "session/base/log.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.protocol.SocketDecode");
  return l;
}

// The plug-in description as far as the decoder reads it.
struct PluginShortName {
  std::optional<std::string> shortName;
};
NIVRA_RECORD(PluginShortName, shortName)

// A new packet with the header fields of `p` and no body.
std::shared_ptr<MsgPacket> headerOf(const MsgPacket& p) {
  auto head = std::make_shared<MsgPacket>();
  head->msgId = p.msgId;
  head->status = p.status;
  head->contentType = p.contentType;
  head->methodStr = p.methodStr;
  head->methodLength = p.methodLength;
  head->dataLength = p.dataLength;
  return head;
}

}  // namespace

// ---- DecodedPacketDispatchTask ----------------------------------------------------

DecodedPacketDispatchTask::DecodedPacketDispatchTask(
    CodecSession& session, std::shared_ptr<MsgPacket> packet,
    std::shared_ptr<SocketPacketMemoryBudget> memoryBudget, int64_t reservedBytes,
    std::shared_ptr<FileBudgetReservation> fileReservation)
    : session_(session),
      packet_(std::move(packet)),
      memoryBudget_(std::move(memoryBudget)),
      reservedBytes_(reservedBytes),
      fileReservation_(std::move(fileReservation)) {}

DecodedPacketDispatchTask::~DecodedPacketDispatchTask() { release(); }

void DecodedPacketDispatchTask::run() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  auto self = shared_from_this();
  try {
    session_.dispatchIfOpen(packet_, [self] { self->release(); });
  } catch (...) {
    release();
    throw;
  }
}

bool DecodedPacketDispatchTask::cancelIfQueued() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return false;
  release();
  return true;
}

void DecodedPacketDispatchTask::release() {
  bool expected = false;
  if (!released_.compare_exchange_strong(expected, true)) return;
  if (packet_) packet_->releaseFilePayload();
  if (fileReservation_) fileReservation_->run();
  std::shared_ptr<SocketPacketMemoryBudget> budget;
  {
    std::lock_guard<std::mutex> lock(budgetMu_);
    budget = memoryBudget_;
  }
  if (budget) budget->release(reservedBytes_);
}

bool DecodedPacketDispatchTask::moveReservation(
    const std::shared_ptr<SocketPacketMemoryBudget>& budget, bool force) {
  std::lock_guard<std::mutex> lock(budgetMu_);
  if (released_.load()) return false;
  if (budget == memoryBudget_) return true;
  if (force) {
    budget->forceReserve(reservedBytes_);
  } else if (!budget->tryReserve(reservedBytes_)) {
    return false;
  }
  if (memoryBudget_) memoryBudget_->release(reservedBytes_);
  memoryBudget_ = budget;
  return true;
}

// ---- SocketDecode -----------------------------------------------------------------

SocketDecode::SocketDecode(Executor& executor,
                           std::shared_ptr<SocketPacketMemoryBudget> memoryBudget)
    : SocketDecode(executor, executor, std::move(memoryBudget)) {}

SocketDecode::SocketDecode(Executor& executor, Executor& controlExecutor,
                           std::shared_ptr<SocketPacketMemoryBudget> memoryBudget)
    : SocketDecode(executor, controlExecutor, std::move(memoryBudget),
                   std::make_shared<SocketPacketFileBudget>(
                       SocketPacketLimits::configuredMaxSessionTempFileBytes()),
                   SocketPacketFileBudget::global()) {}

SocketDecode::SocketDecode(Executor& executor, Executor& controlExecutor,
                           std::shared_ptr<SocketPacketMemoryBudget> memoryBudget,
                           std::shared_ptr<SocketPacketFileBudget> sessionFileBudget,
                           std::shared_ptr<SocketPacketFileBudget> globalFileBudget)
    : executor_(executor),
      controlExecutor_(controlExecutor),
      maxDataLength_(SocketPacketLimits::configuredMaxDataLengthBytes()),
      maxFileDataLength_(SocketPacketLimits::configuredMaxFileDataLengthBytes()),
      memoryBudget_(std::move(memoryBudget)),
      workBudget_(std::make_shared<SocketPacketMemoryBudget>(memoryBudget_ ? memoryBudget_->maxBytes() : 1)),
      sessionFileBudget_(std::move(sessionFileBudget)),
      globalFileBudget_(std::move(globalFileBudget)) {
  if (maxDataLength_ < 1) throw ArgumentError("maxDataLength must be greater than zero");
  if (maxFileDataLength_ < 1) throw ArgumentError("maxFileDataLength must be greater than zero");
  if (!memoryBudget_) throw ArgumentError("memoryBudget");
  if (!sessionFileBudget_) throw ArgumentError("sessionTempFileBudget");
  if (!globalFileBudget_) throw StateError("globalTempFileBudget");
  packet_ = std::make_shared<MsgPacket>();
}

SocketDecode::~SocketDecode() { close(); }

long SocketDecode::readOnce(Channel& channel, uint8_t* buffer, size_t size) {
  long n = channel.read(buffer, size);
  if (n < 0) throw SocketSessionClosedException();
  return n;
}

void SocketDecode::parseHeader() {
  if (header_[0] != kPackageVersionV1) throw IoError("Unknown protocol version");
  MsgPacketStatus status = getMsgPacketStatus(static_cast<int8_t>(header_[1]));
  if (status == MsgPacketStatus::UNKNOWN) throw IoError("Unknown package status");
  int n = static_cast<int8_t>(header_[6]);
  SocketPacketLimits::validateMethodLength(n);
  packet_->status = status;
  packet_->methodLength = static_cast<uint8_t>(n);
  packet_->msgId = getInt32LE(header_ + 2);
  methodAndLength_.assign(static_cast<size_t>(n) + 5, 0);
  methodFilled_ = 0;
  haveMethodBuffer_ = true;
}

void SocketDecode::parseMethodAndDataLength() {
  size_t n = methodAndLength_.size() - 5;
  packet_->methodStr.assign(reinterpret_cast<const char*>(methodAndLength_.data()), n);
  int32_t d = getInt32LE(methodAndLength_.data() + n);
  ContentType type = getContentType(static_cast<int8_t>(methodAndLength_[n + 4]));
  int64_t max = type == ContentType::FILE ? maxFileDataLength_ : maxDataLength_;
  packet_->dataLength = d;
  packet_->contentType = type;
  if (d > max) {
    // Too large to keep, but the stream is still in step: read past it, and fail
    // only this packet's own request.
    try {
      SocketPacketLimits::validateDataLength(d, max, type);
    } catch (const std::exception& e) {
      skipReason_ = e.what();
    }
    skipRemaining_ = d;
    return;
  }
  SocketPacketLimits::validateDataLength(d, max, type);
  if (type != ContentType::FILE && d > memoryBudget_->maxBytes()) {
    skipReason_ = "Socket packet memory budget exceeded: requested " + std::to_string(d) +
                  " bytes, available budget " + std::to_string(memoryBudget_->available()) +
                  " bytes";
    skipRemaining_ = d;
    return;
  }
  if (type == ContentType::FILE && d < FilePacketPayload::kFrameOverhead) {
    // Shorter than the fixed fields of an empty frame: its frame fields would have to
    // come out of the next packet.
    throw ProtocolError("Invalid FILE socket packet data length: " + std::to_string(d) +
                        ", expected " + std::to_string(FilePacketPayload::kFrameOverhead) +
                        ".." + std::to_string(max));
  }
}

bool SocketDecode::doDecode(CodecSession& session) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Channel* channel = session.channel();
  if (channel == nullptr || !channel->isOpen()) throw SocketSessionClosedException();

  if (!haveMethodBuffer_) {
    headerFilled_ += static_cast<size_t>(
        readOnce(*channel, header_ + headerFilled_, sizeof header_ - headerFilled_));
    if (headerFilled_ < sizeof header_) return false;
    parseHeader();
  }
  if (!methodDone_) {
    methodFilled_ += static_cast<size_t>(readOnce(
        *channel, methodAndLength_.data() + methodFilled_, methodAndLength_.size() - methodFilled_));
    if (methodFilled_ < methodAndLength_.size()) return false;
    parseMethodAndDataLength();
    if (skipRemaining_ >= 0) {
      methodDone_ = true;
      return skipBody(session);
    }
    bool file = packet_->contentType == ContentType::FILE;
    int64_t reserve = file ? std::min<int64_t>(packet_->dataLength, kFileBodyMemoryBytes)
                           : packet_->dataLength;
    reservePending(reserve);
    try {
      if (file) {
        fileReceiver_ = std::make_unique<FileReceiveState>(*this, packet_->dataLength);
      } else {
        packet_->data = std::make_shared<Bytes>(static_cast<size_t>(packet_->dataLength));
        bodyFilled_ = 0;
      }
    } catch (...) {
      releasePendingReservation();
      throw;
    }
    methodDone_ = true;
  }
  if (skipRemaining_ >= 0) return skipBody(session);
  if (packet_->contentType == ContentType::FILE) {
    bool done;
    try {
      done = fileReceiver_->read(*channel);
      if (done) {
        packet_->filePayload = fileReceiver_->detachPayload();
        packet_->data.reset();
        fileReceiver_.reset();
      }
    } catch (...) {
      abortPendingFile();
      releasePendingReservation();
      throw;
    }
    if (!done) return false;
  } else if (bodyFilled_ < packet_->data->size()) {
    bodyFilled_ += static_cast<size_t>(readOnce(*channel, packet_->data->data() + bodyFilled_,
                                                packet_->data->size() - bodyFilled_));
    if (bodyFilled_ < packet_->data->size()) return false;
  }
  return completePacket(session);
}

bool SocketDecode::skipBody(CodecSession& session) {
  uint8_t scratch[16384];
  Channel* channel = session.channel();
  while (skipRemaining_ > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(skipRemaining_, sizeof scratch));
    long n = readOnce(*channel, scratch, want);
    if (n == 0) return false;
    skipRemaining_ -= n;
  }
  ++session.receivedPacketCounter();
  std::shared_ptr<MsgPacket> head = headerOf(*packet_);
  std::string reason = std::move(skipReason_);
  reset();
  logger().severe(session.logPrefix("Refused " + head->methodStr + " packet " +
                                    std::to_string(head->msgId) + ": " + reason));
  session.packetRefused(*head, reason);
  return true;
}

bool SocketDecode::completePacket(CodecSession& session) {
  MsgPacket& p = *packet_;
  if (p.methodStr == "INIT_CONNECT" && p.contentType == ContentType::JSON && p.data) {
    try {
      auto desc = json::readRecord<PluginShortName>(p.getDataStr());
      if (desc) session.setPluginLogLabel(desc->shortName);
    } catch (const std::exception&) {
      // A description that is not JSON leaves the label alone.
    }
  }
  int64_t count = ++session.receivedPacketCounter();
  if (RunConstants::isDev()) {
    logger().info(session.logPrefix("receive <<< " + std::to_string(count) + " " + p.toString()));
  }
  std::shared_ptr<MsgPacket> copy = headerOf(p);
  copy->data = std::move(p.data);
  copy->filePayload = std::move(p.filePayload);

  int64_t reserved = detachPendingReservation();
  std::shared_ptr<FileBudgetReservation> fileReservation = detachPendingFileReservation();
  reset();

  if (copy->dataLength >= 1 && reserved == 0 && copy->contentType != ContentType::FILE) {
    // The decoder was closed while this packet arrived: drop it.
    copy->releaseFilePayload();
    if (fileReservation) fileReservation->run();
    return true;
  }
  std::shared_ptr<DecodedPacketDispatchTask> task;
  try {
    task = std::make_shared<DecodedPacketDispatchTask>(session, copy, memoryBudget_, reserved,
                                                       fileReservation);
  } catch (...) {
    memoryBudget_->release(reserved);
    copy->releaseFilePayload();
    if (fileReservation) fileReservation->run();
    throw;
  }
  if (copy->status != MsgPacketStatus::SEND_REQUEST && session.deliverAnswerNow(task)) {
    return true;
  }
  Executor& target = isControlPacket(*copy) ? controlExecutor_ : executor_;
  bool taken;
  try {
    taken = (!session.limitsWorkInHand() || task->moveReservation(workBudget_, false)) &&
            target.tryExecute([task] { task->run(); });
  } catch (...) {
    task->cancelIfQueued();
    throw;
  }
  if (!taken) {
    task->cancelIfQueued();
    session.answerBusy(*copy);
  }
  return true;
}

bool SocketDecode::isControlPacket(const MsgPacket& p) {
  // Registration, the liveness probe and the process query: quick, never waiting for
  // the host, and answered even while every message handler is busy.
  if (p.methodStr == "INIT_CONNECT" || p.methodStr == "PLUGIN_PROCESS_QUERY") return true;
  return p.methodStr == "HTTP_METHOD" && p.contentType == ContentType::BYTE && p.dataLength == 0;
}

void SocketDecode::reset() {
  headerFilled_ = 0;
  haveMethodBuffer_ = false;
  methodAndLength_.clear();
  methodFilled_ = 0;
  methodDone_ = false;
  bodyFilled_ = 0;
  packet_ = std::make_shared<MsgPacket>();
  fileReceiver_.reset();
  skipRemaining_ = -1;
  skipReason_.clear();
}

void SocketDecode::close() {
  // The reading thread may be inside doDecode, waiting for budget: end that wait
  // before taking the decoder's lock.
  closing_ = true;
  memoryBudget_->wakeWaiters();
  std::lock_guard<std::recursive_mutex> lock(mu_);
  abortPendingFile();
  releasePendingReservation();
}

void SocketDecode::abortPendingFile() {
  if (fileReceiver_) {
    fileReceiver_->close();
    fileReceiver_.reset();
  }
  if (packet_) packet_->releaseFilePayload();
  if (auto pending = detachPendingFileReservation()) pending->run();
}

void SocketDecode::reservePending(int64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(reservationMu_);
    if (closed_) throw ProtocolError("Socket decoder is closed");
    if (bytes > memoryBudget_->maxBytes()) {
      throw ProtocolError("Socket packet memory budget exceeded: requested " +
                          std::to_string(bytes) + " bytes, available budget " +
                          std::to_string(memoryBudget_->available()) + " bytes");
    }
  }
  // Back-pressure: the body waits (and with it all reading) until the bytes of
  // earlier packets come back.
  if (!memoryBudget_->reserveWaiting(bytes, [this] { return closing_.load(); })) {
    throw ProtocolError("Socket decoder is closed");
  }
  std::lock_guard<std::mutex> lock(reservationMu_);
  if (closed_) {
    memoryBudget_->release(bytes);
    throw ProtocolError("Socket decoder is closed");
  }
  pendingMemory_ = bytes;
}

void SocketDecode::reservePendingFile(int64_t bytes) {
  std::lock_guard<std::mutex> lock(reservationMu_);
  if (closed_) throw ProtocolError("Socket decoder is closed");
  if (pendingFile_) throw ProtocolError("Socket decoder already owns a temporary FILE reservation");
  if (!sessionFileBudget_->tryReserve(bytes)) {
    throw ProtocolError("Socket session temporary FILE budget exceeded: requested " +
                        std::to_string(bytes) + " bytes, available budget " +
                        std::to_string(sessionFileBudget_->maxBytes()) + " bytes");
  }
  if (!globalFileBudget_->tryReserve(bytes)) {
    sessionFileBudget_->release(bytes);
    throw ProtocolError("Global temporary FILE budget exceeded: requested " +
                        std::to_string(bytes) + " bytes, available budget " +
                        std::to_string(globalFileBudget_->maxBytes()) + " bytes");
  }
  pendingFile_ = std::make_shared<FileBudgetReservation>(sessionFileBudget_, globalFileBudget_,
                                                         bytes);
}

void SocketDecode::releasePendingReservation() {
  int64_t bytes;
  {
    std::lock_guard<std::mutex> lock(reservationMu_);
    closed_ = true;
    bytes = pendingMemory_;
    pendingMemory_ = 0;
  }
  memoryBudget_->release(bytes);
}

int64_t SocketDecode::detachPendingReservation() {
  std::lock_guard<std::mutex> lock(reservationMu_);
  int64_t bytes = pendingMemory_;
  pendingMemory_ = 0;
  return bytes;
}

std::shared_ptr<FileBudgetReservation> SocketDecode::detachPendingFileReservation() {
  std::lock_guard<std::mutex> lock(reservationMu_);
  auto r = std::move(pendingFile_);
  pendingFile_.reset();
  return r;
}

}  // namespace nivra
