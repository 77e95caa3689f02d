/*
 * Moves buffers from the caller's thread through a bounded queue to one storing thread, which
 * hashes, optionally encrypts and writes them in order. mu_ guards the queue, the spare buffers,
 * the flags and the failure, and changed_ signals every change of them to both sides. The digests,
 * cipher and offsets have no lock: they belong to the storing thread until finish() has joined it,
 * so the figures may be read only after that.
 */
#include "vaultkeep/backup/dump_sink.h"

#include <fcntl.h>

#include "session/base/errors.h"
#include "session/base/fd_util.h"

namespace nivra::vaultkeep {
namespace {

constexpr uint64_t kWriteBackEvery = uint64_t{8} << 20;
// With progress in exact 8 MiB steps, the first wait comes at 72 MiB and covers the first 8 MiB;
// at 80 MiB it covers the next 8.
constexpr uint64_t kWriteBackLag = uint64_t{64} << 20;

}  // namespace

DumpSink::DumpSink(int fd, const AESCrypto* cipher) : fd_(fd) {
  if (cipher) cipher_.emplace(cipher->encryptor());
  thread_ = std::thread([this] { run(); });
}

DumpSink::~DumpSink() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
    queue_.clear();  // not finished: what waits is not stored
  }
  changed_.notify_all();
  // Destroying a thread that is still joinable would end the process. After finish() it is already
  // joined and this does nothing.
  if (thread_.joinable()) thread_.join();
}

void DumpSink::rethrow() {
  if (failure_) std::rethrow_exception(failure_);
}

void DumpSink::push(std::string& buffer) {
  std::unique_lock<std::mutex> lock(mu_);
  // A failure must wake the caller too: the storing thread is gone then and nobody would make room
  // in the queue.
  changed_.wait(lock, [&] { return queue_.size() < kQueued || failure_; });
  rethrow();
  if (finished_ || ending_) throw StateError("dump file already finished");
  queue_.push_back(std::move(buffer));
  if (!spare_.empty()) {
    buffer = std::move(spare_.back());
    spare_.pop_back();
  } else {
    buffer = std::string();
  }
  buffer.clear();
  lock.unlock();
  changed_.notify_all();
}

void DumpSink::finish() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_) throw StateError("dump file already finished");
    finished_ = true;
    ending_ = true;
  }
  changed_.notify_all();
  // After the join nothing else touches the cipher and digests, so the rest needs no lock.
  thread_.join();
  rethrow();
  if (cipher_) {
    // The cipher's last bytes must go through writeOut() before the digests are read, or the
    // stored hash and length would miss them.
    cipher_->finish(stored_);
    writeOut(stored_.data(), stored_.size());
    stored_.clear();
  }
  plainMd5_ = md5_.hexDigest();
  storedSha256_ = sha256_.hexDigest();
}

void DumpSink::run() {
  for (;;) {
    std::string plain;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // The queue is looked at before the flag, so finish() lets all waiting buffers be stored,
      // while the destructor empties the queue to skip them.
      changed_.wait(lock, [&] { return !queue_.empty() || ending_; });
      if (queue_.empty()) return;  // ending, and everything stored
      plain = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();
    try {
      // Runs without the lock, so push() can go on queueing during a slow write.
      store(plain);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu_);
      failure_ = std::current_exception();
      queue_.clear();
      changed_.notify_all();
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Keeps the buffer's memory for a later push(), up to kQueued of them.
    if (spare_.size() < kQueued) spare_.push_back(std::move(plain));
  }
}

void DumpSink::store(const std::string& plain) {
  md5_.update(plain.data(), plain.size());
  plainLength_ += plain.size();
  if (cipher_) {
    cipher_->update(plain.data(), plain.size(), stored_);
    writeOut(stored_.data(), stored_.size());
    stored_.clear();
  } else {
    writeOut(plain.data(), plain.size());
  }
}

void DumpSink::writeOut(const char* p, size_t left) {
  // Hashes what goes to the file, hence the ciphertext when there is a cipher.
  sha256_.update(p, left);
  storedLength_ += left;
  writeFully(fd_, std::string_view(p, left), "the dump file");
  if (storedLength_ - writtenBack_ >= kWriteBackEvery) {
    // Start writing the new range to disk. Wait only for what lies well behind (the
    // disk may lag a little without holding the dump up); the final sync then finds
    // at most that much left.
    ::sync_file_range(fd_, static_cast<off_t>(writtenBack_),
                      static_cast<off_t>(storedLength_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = storedLength_;
    if (writtenBack_ > kWriteBackLag && writtenBack_ - kWriteBackLag > settled_) {
      uint64_t upTo = writtenBack_ - kWriteBackLag;
      ::sync_file_range(fd_, static_cast<off_t>(settled_), static_cast<off_t>(upTo - settled_),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
      settled_ = upTo;
    }
  }
}

}  // namespace nivra::vaultkeep
