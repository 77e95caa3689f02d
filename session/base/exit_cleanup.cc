/*
 * Keeps a process-wide table of undo actions and runs those still present when the process ends.
 * add() files an action under a new id, and the Registration holding that id removes it again.
 * runAll() moves the rest out under the lock and runs them on another thread without it, so an
 * action may itself call add() or release(). From then on add() runs its action on the caller's
 * thread.
 */
#include "session/base/exit_cleanup.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "session/base/log.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.base.ExitCleanup");
  return l;
}

struct Entry {
  std::string what;
  std::function<void()> action;
};

struct Registry {
  std::mutex mu;
  // Ordered by id and so by registration, which lets runAll() walk it backwards for newest first.
  std::map<uint64_t, Entry> entries;
  // Starts at 1, because id 0 marks a Registration that holds nothing.
  uint64_t nextId = 1;
  bool running = false;
};

Registry& registry() {
  // Never destroyed: actions may be registered and released from threads that
  // outlive static destruction.
  static Registry* r = new Registry();
  return *r;
}

void runOne(const Entry& entry) {
  // Nothing may escape from here: an exception leaving the cleanup thread would terminate the
  // process.
  try {
    entry.action();
  } catch (const std::exception& e) {
    logger().warning("Unable to clean up " + entry.what, e);
  } catch (...) {
    logger().warning("Unable to clean up " + entry.what);
  }
}

}  // namespace

ExitCleanup::Registration& ExitCleanup::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Drops the action held so far, without running it, before its id is overwritten.
    release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void ExitCleanup::Registration::release() {
  if (id_ == 0) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  // Finds nothing once runAll() has taken the entries; release() does not wait for an action
  // already under way.
  r.entries.erase(id_);
  id_ = 0;
}

ExitCleanup::Registration ExitCleanup::add(std::string what, std::function<void()> action) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    // Checked under the same lock as the insertion, so an action is either seen by runAll() or run
    // below, never lost.
    if (!r.running) {
      uint64_t id = r.nextId++;
      r.entries.emplace(id, Entry{std::move(what), std::move(action)});
      return Registration(id);
    }
  }
  runOne(Entry{std::move(what), std::move(action)});
  return Registration();
}

bool ExitCleanup::runAll(std::chrono::milliseconds limit) {
  Registry& r = registry();
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (r.running) return true;
    r.running = true;
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
      entries.push_back(std::move(it->second));
    }
    r.entries.clear();
  }
  if (entries.empty()) return true;
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
  };
  // Shared with the thread, which may still use it after runAll() has timed out and returned.
  auto done = std::make_shared<Done>();
  // A detached thread: an action that hangs must not hold the process past the limit.
  std::thread([done, list = std::move(entries)] {
    for (const Entry& e : list) runOne(e);
    std::lock_guard<std::mutex> lock(done->mu);
    done->finished = true;
    done->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(done->mu);
  // The predicate covers a thread that finished before the wait began, as well as spurious
  // wake-ups.
  return done->cv.wait_for(lock, limit, [&] { return done->finished; });
}

size_t ExitCleanup::pendingCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.entries.size();
}

void ExitCleanup::resetForTests() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.entries.clear();
  r.running = false;
}

}  // namespace nivra
