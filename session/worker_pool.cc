/*
 * Runs jobs on a fixed set of threads that take them in order from one queue. Pool and threads
 * share a State guarded by its mutex: tryExecute adds a job and wakes one thread, while the
 * destructor sets stopping, wakes them all and joins them.
 */
#include "session/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "session/base/errors.h"
#include "session/base/log.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.WorkerPool");
  return l;
}

// An exception escaping a thread's function would end the program, so it is logged here and the
// thread goes on to its next job.
void runGuarded(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    logger().severe("", e);
  }
}

}  // namespace

struct WorkerPool::State {
  size_t capacity;
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
};

WorkerPool::WorkerPool(int threads, size_t queueCapacity) : state_(std::make_shared<State>()) {
  state_->capacity = queueCapacity;
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([state = state_] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock<std::mutex> lock(state->mu);
          state->ready.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
          // The wait ends with an empty queue only when stopping is set; jobs still queued at that
          // point are run first.
          if (state->queue.empty()) return;
          job = std::move(state->queue.front());
          state->queue.pop_front();
        }
        // Runs outside the lock, so other threads can take jobs and this job can submit new ones.
        runGuarded(job);
      }
    });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
    state_->ready.notify_all();
  }
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkerPool::execute(std::function<void()> job) {
  if (!tryExecute(std::move(job))) throw StateError("message handlers busy");
}

bool WorkerPool::tryExecute(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Only waiting jobs count towards the capacity: with 4 busy threads and a capacity of 8, 12 jobs
  // can be in hand.
  if (state_->stopping || state_->queue.size() >= state_->capacity) return false;
  state_->queue.push_back(std::move(job));
  state_->ready.notify_one();
  return true;
}

size_t WorkerPool::queued() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->queue.size();
}

}  // namespace nivra
