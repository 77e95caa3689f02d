// The system clocks and sleeper, and the per-thread interruption marks they honour.
#include "session/base/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace nivra {

namespace {

// One thread's interruption mark and the condition it parks on.
struct ThreadState {
  std::mutex mu;
  std::condition_variable wake;
  bool interrupted = false;
  bool permit = false;  // an unpark not yet used by a park
};

// States by thread, created on demand. Shared ownership keeps a state alive while a
// parked thread or an interrupter still uses it, even after its entry is dropped.
class Registry {
 public:
  std::shared_ptr<ThreadState> get(std::thread::id id) {
    std::lock_guard<std::mutex> lock(mu_);
    std::shared_ptr<ThreadState>& slot = states_[id];
    if (!slot) slot = std::make_shared<ThreadState>();
    return slot;
  }

  void drop(std::thread::id id) {
    std::lock_guard<std::mutex> lock(mu_);
    states_.erase(id);
  }

 private:
  std::mutex mu_;
  std::map<std::thread::id, std::shared_ptr<ThreadState>> states_;
};

Registry& registry() {
  static Registry* r = new Registry();  // used by thread exits until the very end
  return *r;
}

// The calling thread's state; its entry goes away when the thread ends, so a later
// thread reusing the id starts without a stale mark.
std::shared_ptr<ThreadState> currentState() {
  struct Owner {
    std::shared_ptr<ThreadState> state = registry().get(std::this_thread::get_id());
    ~Owner() { registry().drop(std::this_thread::get_id()); }
  };
  thread_local Owner owner;
  return owner.state;
}

class SystemClock : public Clock {
 public:
  int64_t nanoTime() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t currentTimeMillis() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

class ThreadSleeper : public Sleeper {
 public:
  bool park(int64_t nanos) override {
    std::shared_ptr<ThreadState> state = currentState();
    std::unique_lock<std::mutex> lock(state->mu);
    // Waits in bounded steps so that a huge `nanos` cannot overflow a deadline.
    constexpr int64_t kMaxStep = int64_t{1} << 50;  // about 13 days
    const auto start = std::chrono::steady_clock::now();
    while (!state->interrupted && !state->permit) {
      int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      if (elapsed >= nanos) break;
      auto step = std::chrono::nanoseconds(std::min(nanos - elapsed, kMaxStep));
      state->wake.wait_for(lock, step, [&] { return state->interrupted || state->permit; });
    }
    state->permit = false;
    if (state->interrupted) {
      state->interrupted = false;
      return false;
    }
    return true;
  }
};

}  // namespace

// Never destroyed, so threads still running at exit can keep using them.
Clock& Clock::system() {
  static auto* clock = new SystemClock();
  return *clock;
}

Sleeper& Sleeper::system() {
  static auto* sleeper = new ThreadSleeper();
  return *sleeper;
}

void ThreadInterrupts::interrupt(std::thread::id thread) {
  std::shared_ptr<ThreadState> state = registry().get(thread);
  {
    std::lock_guard<std::mutex> lock(state->mu);
    state->interrupted = true;
  }
  state->wake.notify_all();
}

void ThreadInterrupts::unpark(std::thread::id thread) {
  std::shared_ptr<ThreadState> state = registry().get(thread);
  {
    std::lock_guard<std::mutex> lock(state->mu);
    state->permit = true;
  }
  state->wake.notify_all();
}

bool ThreadInterrupts::takeInterrupted() {
  std::shared_ptr<ThreadState> state = currentState();
  std::lock_guard<std::mutex> lock(state->mu);
  bool was = state->interrupted;
  state->interrupted = false;
  return was;
}

}  // namespace nivra
