// The threads that run answer callbacks. A callback may itself wait for the host, so
// it must never sit behind a busy message handler or another waiting callback: each
// job starts at once on an idle thread or a new one. Threads idle for a while end.
// There can be no more callbacks at once than pending requests (128 a session), so
// the thread count stays bounded; past `maxThreads` jobs wait their turn in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "protocol/codec_session.h"

namespace nivra {

class CallbackExecutor : public Executor {
 public:
  static constexpr int kMaxThreads = 130;

  explicit CallbackExecutor(int maxThreads = kMaxThreads,
                            std::chrono::milliseconds idle = std::chrono::seconds(30));
  // Lets the running and queued jobs finish, then returns.
  ~CallbackExecutor() override;
  CallbackExecutor(const CallbackExecutor&) = delete;
  CallbackExecutor& operator=(const CallbackExecutor&) = delete;

  void execute(std::function<void()> job) override;
  int threads() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace nivra
