// The readiness selector of the one connection: poll() on its socket, level-
// triggered, so bytes the decoder leaves unread wake the next wait at once.
#pragma once

#include <atomic>

#include "protocol/channel.h"

namespace nivra {

class PollSelector : public Selector {
 public:
  explicit PollSelector(int fd) : fd_(fd) {}
  bool isOpen() const override { return open_.load(); }
  void registerRead(Channel&) override {}
  void close() { open_ = false; }
  // Waits until the socket is readable or hung up, at most `timeoutMs` (-1: no
  // limit). True when it is.
  bool waitReadable(int timeoutMs);

 private:
  int fd_;
  std::atomic<bool> open_{true};
};

}  // namespace nivra
