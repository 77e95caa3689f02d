// The one place where work that leaves something behind (a temporary file, a child
// process, a secret on disk) registers how to undo it if the process ends first.
//
//   ExitCleanup::Registration r = ExitCleanup::add("dump option file", [path] { unlink(path); });
//   ...                        // the work ends normally: r goes out of scope, nothing runs
//
// runAll() runs every registered action once, newest first, on a thread of its own,
// and returns when they are done or the time limit has passed, whichever comes
// first; an action that raises is logged and the next one runs. After runAll has
// started, add() runs a new action at once (the process is on its way out).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace nivra {

class ExitCleanup {
 public:
  class Registration {
   public:
    Registration() = default;
    explicit Registration(uint64_t id) : id_(id) {}
    Registration(Registration&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    // Unregisters without running the action.
    ~Registration() { release(); }
    void release();
    bool active() const { return id_ != 0; }

   private:
    uint64_t id_ = 0;
  };

  static Registration add(std::string what, std::function<void()> action);
  // Runs the actions still registered; true when all finished within `limit`.
  static bool runAll(std::chrono::milliseconds limit);
  static size_t pendingCount();
  // Tests: forget every registration and allow a new runAll.
  static void resetForTests();
};

}  // namespace nivra
