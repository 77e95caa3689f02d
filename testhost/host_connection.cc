/*
 * Runs the host's end of one socket to a program. Five threads share the reading and the
 * answering, and a sixth sends delayed answers; start() launches them. A packet read in readTurn
 * is recorded by dispatchIfOpen, which hands a request to a thread for handle, or an answer to the
 * caller waiting in request(). Outgoing packets pass through sendPacket. `mu_` guards the shared
 * state and `sendMu_` the writing, and markClosed, from whichever thread, ends it all.
 */
#include "testhost/host_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <filesystem>

#include "protocol/msg_packet.h"
#include "session/base/errors.h"
#include "session/base/id_util.h"
#include "session/base/log.h"
#include "session/base/temp_files.h"

namespace nivra::testhost {
namespace fs = std::filesystem;

namespace {
// Requests answered at once; one more thread than this takes turns, so that one is
// always left to read.
constexpr int kAnswering = 4;
// Limits the raw write as a whole and is not extended by progress.
constexpr std::chrono::milliseconds kRawWriteDeadline{5000};

Logger& logger() { return LoggerUtil::getLogger("TestHost"); }
}  // namespace

// A refusal given in the context holds from the first packet on. It is read from `ctx_` because
// `context` has been moved from by then.
HostConnection::HostConnection(int fd, Context context)
    : ThreadedCodecSession(std::make_unique<SocketChannel>(fd)),
      ctx_(std::move(context)),
      refusal_(ctx_.refusal) {}

// markClosed wakes the sleeping threads and closes the channel under the reading one, so the joins
// can finish. They must finish before the members go, and the decoder is closed only when nobody
// reads any more. Not to be run on one of the connection's own threads, which cannot join itself.
HostConnection::~HostConnection() {
  markClosed("closed by host");
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  if (timer_.joinable()) timer_.join();
  decoder_->close();
}

// To be called once: assigning to `timer_` while its thread is running would end the process.
void HostConnection::start() {
  for (int i = 0; i < kAnswering + 1; ++i) threads_.emplace_back([this] { serveLoop(); });
  timer_ = std::thread([this] { timerLoop(); });
}

std::string HostConnection::closeReason() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closeReason_;
}

std::optional<json::Json> HostConnection::registration() const {
  std::lock_guard<std::mutex> lock(mu_);
  return registration_;
}

bool HostConnection::refused() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !refusal_.empty();
}

// Takes `mu_`, so it must not be called with that lock held. With the label "pathscout" a message
// starts with "[host:pathscout] ".
std::string HostConnection::logPrefix(std::string_view message) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string prefix = "[host";
  if (label_) prefix += ":" + *label_;
  return prefix + "] " + std::string(message);
}

void HostConnection::setPluginLogLabel(const std::optional<std::string>& shortName) {
  std::lock_guard<std::mutex> lock(mu_);
  label_ = shortName;
}

// ---- Reading ---------------------------------------------------------------------

void HostConnection::readTurn(const Turn& mine) {
  // Comes back either with `mine.work` filled or with the connection closed; serveLoop tells the
  // two apart by looking at the work.
  std::string reason;
  try {
    // `mine` is filled on this thread, by dispatchIfOpen.
    decodeUntil([&mine] { return mine.work.has_value(); });
    if (mine.work) return;
    reason = "closed by host";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  markClosed(reason);
}

void HostConnection::dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                                    std::function<void()> release) {
  bool released = false;
  try {
    // The record takes its own copy of the data and of a received file, so it has to be complete
    // before release() gives the packet up.
    RecordedPacket rec = recordOf(*packet, Direction::kReceived);
    release();
    released = true;
    rec = ctx_.log->append(std::move(rec));
    std::optional<std::string> check;  // asked before locking: it takes the host's lock
    if (rec.isRequest() && rec.method == "INIT_CONNECT" && ctx_.checkRegistration) {
      check = ctx_.checkRegistration(rec.json());
    }
    // Asked before locking: the responder's own judgement.
    const bool atOnce = rec.isRequest() && ctx_.answersAtOnce && ctx_.answersAtOnce(rec);
    std::unique_lock<std::mutex> lock(mu_);
    bool passReading = false;
    bool answered = false;
    if (rec.isRequest()) {
      std::optional<std::string> refusal = admitLocked(rec, check);
      // The reading thread keeps the request only when nothing older is queued, fewer than four
      // are being answered and it has not taken one already. With four busy, a fifth request goes
      // to `work_`, and the first thread to finish picks it up.
      if (work_.empty() && answering_ < kAnswering && turnSlot_ != nullptr) {
        // This thread answers it; unless that is done at once, an idle one takes over
        // the reading meanwhile.
        turnSlot_->work = Work{rec, std::move(refusal)};
        // Nobody reads while a request marked this way is answered, so `answersAtOnce` may be true
        // only where the responder does not wait for another packet from the program.
        turnSlot_->keptReading = atOnce;
        turnSlot_ = nullptr;
        ++answering_;
        if (!atOnce) {
          reading_ = false;
          passReading = true;
        }
      } else {
        work_.push_back(Work{rec, std::move(refusal)});
      }
    } else if (auto it = waiters_.find(rec.msgId); it != waiters_.end() && !it->second->done) {
      // Only the first answer to an id counts. One that comes after request() has timed out finds
      // no waiter and remains in the log alone.
      it->second->answer = rec;
      it->second->done = true;
      answered = true;
    }
    lock.unlock();
    if (passReading) turnCv_.notify_one();
    // Callers of request() share this condition variable, each looking at its own waiter, so
    // waking just one could wake the wrong one.
    if (answered) cv_.notify_all();
    ctx_.signal->notify();
  } catch (const std::exception&) {
    // A packet we could not record is dropped; the connection goes on.
  }
  // Reached without a release when recordOf threw; the packet has to be given up all the same.
  if (!released) release();
}

// The caller holds `mu_`. Returns the text of the refusal, or nothing when the request may go to
// the responder. The first refusal sticks: once a registration has been refused, a later
// INIT_CONNECT gets the same reason even if its own check passes.
std::optional<std::string> HostConnection::admitLocked(const RecordedPacket& request,
                                                       const std::optional<std::string>& check) {
  if (request.method == "INIT_CONNECT") {
    if (refusal_.empty() && !check) {
      json::Json desc = request.json();
      if (desc.is_object()) registration_ = std::move(desc);
      return std::nullopt;
    }
    if (refusal_.empty()) refusal_ = *check;
    return "registration refused: " + refusal_;
  }
  if (!refusal_.empty()) return "registration refused: " + refusal_;
  if (!registration_) return std::string("not registered: send INIT_CONNECT first");
  return std::nullopt;
}

RecordedPacket HostConnection::recordOf(const MsgPacket& packet, Direction direction) {
  RecordedPacket rec;
  rec.connection = ctx_.index;
  rec.direction = direction;
  rec.method = packet.methodStr;
  rec.msgId = packet.msgId;
  rec.status = packet.status;
  rec.contentType = packet.contentType;
  rec.dataLength = packet.dataLength;
  if (packet.data) rec.body = *packet.data;
  if (packet.filePayload && !packet.filePayload->isReleased()) {
    rec.fileName = packet.filePayload->getFileDesc().fileName;
    rec.fileLength = packet.filePayload->getFileLength();
    rec.fileMd5 = packet.filePayload->getChecksum();
    // A received file is copied because the payload is released right after recording; for a sent
    // one the path of the original is noted.
    if (direction == Direction::kReceived) {
      copyFile(packet, rec);
    } else {
      rec.fileCopy = packet.filePayload->getFile();
    }
  }
  return rec;
}

void HostConnection::copyFile(const MsgPacket& packet, RecordedPacket& rec) {
  rec.fileCopy = "";
  try {
    // A directory for each file lets two files of the same name be kept side by side under their
    // own names.
    std::string dir = TempFiles::createDirectory(ctx_.filesDir, "file-");
    std::string name = rec.fileName.value_or("file");
    fs::path target = fs::path(dir) / name;
    fs::copy_file(packet.filePayload->getFile(), target);
    rec.fileCopy = target.string();
  } catch (const std::exception&) {
    // fileCopy stays "": the record says the copy failed.
  }
}

// May be called repeatedly and from several threads: the exchange lets one caller close the
// channel and signal the host, and the first reason stored is kept. Takes `mu_`, so it must be
// called without it.
void HostConnection::markClosed(const std::string& reason) {
  bool first = !closed_.exchange(true);
  if (first) channel_->close();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closeReason_.empty()) closeReason_ = reason;
    stopping_ = true;
    // Done without an answer makes request() return nothing at once instead of sitting out its
    // time-out.
    for (auto& [id, waiter] : waiters_) waiter->done = true;
  }
  cv_.notify_all();
  turnCv_.notify_all();
  timerCv_.notify_all();
  if (first && ctx_.signal) ctx_.signal->notify();
}

// ---- Answering -----------------------------------------------------------------------

void HostConnection::serveLoop() {
  // A thread here waits, reads or answers. `reading_` says that some thread has the reading turn,
  // while the local `reading` says that this one kept it through an answer.
  std::unique_lock<std::mutex> lock(mu_);
  bool reading = false;  // this thread has the reading turn
  for (;;) {
    if (!reading) {
      turnCv_.wait(lock, [&] {
        return stopping_ || !reading_ || (!work_.empty() && answering_ < kAnswering);
      });
    }
    if (stopping_) return;
    Turn turn;
    // Queued requests come before reading, unless this thread still holds the reading turn, which
    // it must then use or nobody would read.
    if (!reading && !work_.empty() && answering_ < kAnswering) {
      turn.work = std::move(work_.front());
      work_.pop_front();
      ++answering_;
    } else {
      reading_ = true;
      turnSlot_ = &turn;
      lock.unlock();
      readTurn(turn);  // counted in answering_ when it comes back with one
      lock.lock();
      // The slot points at a local of this loop, so it must not outlive the pass. The comparison
      // is needed because dispatchIfOpen may have cleared it and the next reader may have put its
      // own turn there.
      if (turnSlot_ == &turn) turnSlot_ = nullptr;
      if (!turn.work) return;  // the connection ended
    }
    // If the turn was kept, the next pass skips the wait and reads on; `reading_` stayed true
    // throughout, so no second reader came in.
    reading = turn.keptReading;
    lock.unlock();
    // Runs without the lock, because the responder may take long and logPrefix, markClosed and the
    // timers take `mu_` themselves.
    handle(*turn.work);
    lock.lock();
    --answering_;
  }
}

void HostConnection::handle(const Work& work) {
  const RecordedPacket& request = work.request;
  if (work.refusal) {
    logger().warning(logPrefix("Refused " + request.method + " " + std::to_string(request.msgId) +
                               " on connection " + std::to_string(ctx_.index) + ": " +
                               *work.refusal));
    sendAnswer(request, Answer::error(json::Json{{"message", *work.refusal}}));
    // Closing comes after the error is sent, so that the program can learn the reason. Other
    // refused requests leave the connection open.
    if (request.method == "INIT_CONNECT") markClosed(*work.refusal);
    return;
  }
  Answer answer;
  try {
    answer = ctx_.responder(*this, request);
  } catch (const std::exception& e) {
    answer = Answer::error(json::Json{{"message", std::string("host failed: ") + e.what()}});
  }
  if (answer.kind == Answer::Kind::kSilence) return;
  if (answer.delay.count() > 0) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The job holds copies, since `request` belongs to a turn that ends before the job is due.
      // Handing it to the timer also frees this thread for the next request during the delay.
      timers_.emplace(std::chrono::steady_clock::now() + answer.delay,
                      [this, request, answer] { sendAnswer(request, answer); });
    }
    // The new answer may be due before the one the timer sleeps for, say in 100 ms against 500, so
    // the timer has to look again.
    timerCv_.notify_all();
    return;
  }
  sendAnswer(request, answer);
}

// Sends delayed answers in order of their due times. Those still pending when the connection stops
// are dropped.
void HostConnection::timerLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (timers_.empty()) {
      timerCv_.wait(lock, [&] { return stopping_ || !timers_.empty(); });
      continue;
    }
    auto due = timers_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      // A wake-up proves nothing by itself, so the loop starts over and looks at the earliest
      // entry and the clock again.
      timerCv_.wait_until(lock, due);
      continue;
    }
    auto job = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    // The job ends in sendPacket, which may call markClosed and so take `mu_`; holding it here
    // would deadlock.
    lock.unlock();
    job();
    lock.lock();
  }
}

void HostConnection::sendAnswer(const RecordedPacket& request, const Answer& answer) {
  // Repeats the request's id and method, by which the program matches the answer; the error sent
  // in place of an oversized answer is built the same way.
  auto packetOf = [&](const Answer& a) {
    MsgPacket packet;
    packet.status = a.status;
    packet.contentType = a.contentType;
    packet.methodStr = request.method;
    packet.methodLength = static_cast<uint8_t>(request.method.size());
    packet.msgId = request.msgId;
    packet.data = std::make_shared<Bytes>(a.body);
    packet.dataLength = static_cast<int32_t>(a.body.size());
    return packet;
  };
  try {
    MsgPacket packet = packetOf(answer);
    try {
      sendPacket(packet);
    } catch (const SendRefusedError& e) {
      // Too large to send (the protocol's data limit): the program gets an error
      // answer saying so, not silence until its time-out.
      logger().warning(logPrefix("Unable to send the answer to " + request.method + " " +
                                 std::to_string(request.msgId) + ": " + e.what()));
      MsgPacket refusal = packetOf(Answer::error(
          json::Json{{"message", std::string("The host could not send its answer: ") + e.what()}}));
      sendPacket(refusal);
    }
  } catch (const std::exception&) {
    // The connection is gone or broke while writing; nothing more to answer.
  }
}

void HostConnection::sendPacket(MsgPacket& packet) {
  // Held across recording and writing, so packets from different threads do not mix on the wire.
  // markClosed takes `mu_` below while this is held, so nobody may come here holding `mu_`.
  std::lock_guard<std::mutex> lock(sendMu_);
  if (closed_.load()) throw ClosedChannelError();
  // Recorded before the bytes go out, in the order they go out: whoever sees the
  // program react to the packet finds it in the log. A packet whose write fails (or
  // that the encoder refuses) stays recorded as tried.
  ctx_.log->append(recordOf(packet, Direction::kSent));
  try {
    encoder_.doEncode(*this, packet);
  } catch (const SendRefusedError&) {
    // Passed on without closing, since sendAnswer still uses the connection to send its error.
    throw;
  } catch (const std::exception& e) {
    // Part of the packet may already be out, and the program could not find the start of the next
    // one, so the connection ends here.
    markClosed(std::string("write failed: ") + e.what());
    throw;
  }
}

// ---- Requests from the host -----------------------------------------------------------

int32_t HostConnection::freshMsgId() {
  // The caller holds `mu_`. Draws again while the id belongs to a waiting request, whose answer
  // could not be told apart otherwise.
  for (;;) {
    int32_t id = IdUtil::getInt();
    if (waiters_.count(id) == 0) return id;
  }
}

std::optional<RecordedPacket> HostConnection::request(const std::string& method, ContentType type,
                                                      BodyValue body,
                                                      std::chrono::milliseconds timeout) {
  auto waiter = std::make_shared<Waiter>();
  int32_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Checked under `mu_` because markClosed sets `closed_` before it takes that lock: a waiter
    // added after this check is still found and woken by it.
    if (closed_.load()) return std::nullopt;
    id = freshMsgId();
    // Entered before the packet is sent, as the answer can arrive on the reading thread before
    // sendPacket returns.
    waiters_[id] = waiter;
  }
  auto forget = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    waiters_.erase(id);
  };
  try {
    MsgPacket packet(std::move(body), type, MsgPacketStatus::SEND_REQUEST, id, method);
    sendPacket(packet);
  } catch (const IoError&) {
    // A closed connection or failed write counts as no answer, the same result as a time-out;
    // exceptions of other kinds reach the caller.
    forget();
    return std::nullopt;
  } catch (...) {
    forget();
    throw;
  }
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return waiter->done; });
  // The waiter is forgotten whether or not the answer came, and `answer` is still empty after a
  // time-out.
  waiters_.erase(id);
  return waiter->answer;
}

// Does not wait and registers no waiter, so an answer to this packet only shows up in the log. A
// given `msgId` is used unchecked, which lets the caller answer a request or repeat an id.
int32_t HostConnection::send(const std::string& method, ContentType type, BodyValue body,
                             MsgPacketStatus status, std::optional<int32_t> msgId) {
  int32_t id;
  if (msgId) {
    id = *msgId;
  } else {
    std::lock_guard<std::mutex> lock(mu_);
    id = freshMsgId();
  }
  MsgPacket packet(std::move(body), type, status, id, method);
  sendPacket(packet);
  return id;
}

// Writes the bytes as they are, past the encoder, but under the same lock, so they do not land
// inside another packet.
void HostConnection::sendRaw(const Bytes& bytes) {
  {
    std::lock_guard<std::mutex> lock(sendMu_);
    if (closed_.load()) throw ClosedChannelError();
    // Recorded before the bytes go out, as sendPacket does.
    RecordedPacket rec;
    rec.connection = ctx_.index;
    rec.direction = Direction::kSent;
    rec.raw = true;
    rec.method = "(raw)";
    rec.dataLength = static_cast<int32_t>(bytes.size());
    rec.body = bytes;
    ctx_.log->append(std::move(rec));
    auto deadline = std::chrono::steady_clock::now() + kRawWriteDeadline;
    size_t off = 0;
    while (off < bytes.size()) {
      long n = channel_->write(bytes.data() + off, bytes.size() - off);
      if (n < 0) throw EndOfStreamError("peer gone during a raw write");
      // Zero means the socket takes nothing at the moment. The poll waits at most 50 ms before the
      // deadline is looked at again.
      if (n == 0) {
        if (std::chrono::steady_clock::now() >= deadline) throw TimeoutError("raw write timed out");
        pollfd p{channel_->fd(), POLLOUT, 0};
        ::poll(&p, 1, 50);
        continue;
      }
      off += static_cast<size_t>(n);
    }
  }
}

void HostConnection::close() { markClosed("closed by host"); }

void HostConnection::reset() {
  linger l{1, 0};  // closing now sends a reset
  ::setsockopt(channel_->fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  // The socket is closed by putting /dev/null in its place: the number stays taken
  // until the channel closes it, so no other descriptor can take it meanwhile.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, channel_->fd());
    ::close(null);
  }
  // Has to come last: markClosed closes the channel, and after that its descriptor number would no
  // longer stand for this socket.
  markClosed("reset by host");
}

}  // namespace nivra::testhost
