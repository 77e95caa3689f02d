// A wake-up for waits on the stand-in host's state. Whatever changes something a
// test may wait for (a packet recorded, a connection opened or closed, a program
// registered or exited) calls notify(); waitFor() re-checks its predicate after
// every change and at least every 50 ms, without holding any lock while it runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace nivra::testhost {

class ChangeSignal {
 public:
  void notify();
  // True as soon as `predicate` holds; false when `timeout` passed first.
  bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t version_ = 0;
};

}  // namespace nivra::testhost
