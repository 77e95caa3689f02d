/*
 * Runs jobs on detached threads that are started on demand and end after an idle period. Callers
 * and threads meet in one shared state, whose queue, counters and stop flag are read and changed
 * under its mutex; jobs themselves run with the mutex released.
 */
#include "session/callback_executor.h"

#include <thread>

#include "session/base/log.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.CallbackExecutor");
  return l;
}

}  // namespace

// Held by shared_ptr from each thread too: a thread still unlocks the mutex after its last notify,
// when the executor may already be gone.
struct CallbackExecutor::State {
  int maxThreads;
  std::chrono::milliseconds idle;
  std::mutex mu;
  std::condition_variable ready;
  std::condition_variable finished;
  std::deque<std::function<void()>> queue;
  int threads = 0;
  int idleThreads = 0;
  bool stopping = false;
};

CallbackExecutor::CallbackExecutor(int maxThreads, std::chrono::milliseconds idle)
    : state_(std::make_shared<State>()) {
  state_->maxThreads = maxThreads < 1 ? 1 : maxThreads;
  state_->idle = idle;
}

// Must not run on one of the executor's own threads, because the wait for zero threads would then
// include the waiting thread itself.
CallbackExecutor::~CallbackExecutor() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->stopping = true;
  state_->ready.notify_all();
  state_->finished.wait(lock, [&] { return state_->threads == 0; });
}

int CallbackExecutor::threads() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->threads;
}

void CallbackExecutor::execute(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->queue.push_back(std::move(job));
  // A thread that was notified still counts as idle until it gets the mutex, so the jobs queued
  // ahead are set against the idle count. With 1 idle thread and 1 job ahead, 1 > 1 fails and a
  // new thread is started.
  if (state_->idleThreads > static_cast<int>(state_->queue.size()) - 1) {
    state_->ready.notify_one();
    return;
  }
  if (state_->threads >= state_->maxThreads) return;
  state_->threads++;
  std::thread([state = state_] {
    std::unique_lock<std::mutex> held(state->mu);
    for (;;) {
      if (state->queue.empty()) {
        // Looked at only when the queue is empty, so queued jobs still run during shutdown.
        if (state->stopping) break;
        state->idleThreads++;
        bool woke = state->ready.wait_for(held, state->idle,
                                          [&] { return state->stopping || !state->queue.empty(); });
        state->idleThreads--;
        if (!woke) break;  // idle long enough
        continue;
      }
      std::function<void()> next = std::move(state->queue.front());
      state->queue.pop_front();
      held.unlock();
      try {
        next();
      } catch (const std::exception& e) {
        logger().severe("", e);
      }
      // Destroys what the job captured while the mutex is free; a destructor there that calls
      // execute() would otherwise deadlock.
      next = nullptr;
      held.lock();
    }
    state->threads--;
    state->finished.notify_all();
  }).detach();
}

}  // namespace nivra
