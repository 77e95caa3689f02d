// The message-handler pool: a fixed number of threads and a bounded queue. A job that
// finds the queue full is refused (tryExecute false, execute raises StateError); the
// submitting thread never runs it itself, so the selector thread only ever reads.
// Destroying the pool lets its threads finish the queued jobs, then joins them.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "protocol/codec_session.h"

namespace nivra {

class WorkerPool : public Executor {
 public:
  static constexpr int kThreads = 4;
  static constexpr size_t kQueueCapacity = 8;

  explicit WorkerPool(int threads = kThreads, size_t queueCapacity = kQueueCapacity);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void execute(std::function<void()> job) override;
  bool tryExecute(std::function<void()> job) override;
  size_t queued() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

}  // namespace nivra
