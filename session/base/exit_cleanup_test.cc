/*
 * Covers the life of a registration: released, run at exit, failing, hanging, added late and
 * moved. The registry is process-wide, so the fixture resets it around each test; otherwise one
 * runAll() would make add() run actions at once in the next test.
 */
#include "session/base/exit_cleanup.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace nivra {
namespace {

using namespace std::chrono_literals;

class ExitCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override { ExitCleanup::resetForTests(); }
  void TearDown() override { ExitCleanup::resetForTests(); }
};

TEST_F(ExitCleanupTest, RunsWhatIsStillRegisteredNewestFirstOnce) {
  // Filled on the cleanup thread without a lock; a true result from runAll() means those writes
  // are finished and visible here.
  std::vector<int> order;
  auto a = ExitCleanup::add("a", [&] { order.push_back(1); });
  auto b = ExitCleanup::add("b", [&] { order.push_back(2); });
  auto c = ExitCleanup::add("c", [&] { order.push_back(3); });
  b.release();  // that work ended normally
  EXPECT_EQ(ExitCleanup::pendingCount(), 2u);
  EXPECT_TRUE(ExitCleanup::runAll(5s));
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  EXPECT_TRUE(ExitCleanup::runAll(5s));  // a second call runs nothing again
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(ExitCleanupTest, AFailingActionDoesNotStopTheOthers) {
  std::atomic<int> ran{0};
  auto a = ExitCleanup::add("first", [&] { ran++; });
  // Registered last and so run first: the count of 1 shows that the older action still ran after
  // the failure.
  auto b = ExitCleanup::add("broken", [] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(ExitCleanup::runAll(5s));
  EXPECT_EQ(ran.load(), 1);
}

TEST_F(ExitCleanupTest, AHangingActionIsLeftBehindAfterTheLimit) {
  // Shared ownership, because the action goes on reading the flag after runAll() has given up and
  // the test may have returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto a = ExitCleanup::add("hang", [release] {
    while (!release->load()) std::this_thread::sleep_for(1ms);
  });
  EXPECT_FALSE(ExitCleanup::runAll(50ms));
  // Lets the thread left behind leave its loop.
  release->store(true);
}

TEST_F(ExitCleanupTest, WorkRegisteredDuringTheExitIsUndoneAtOnce) {
  auto a = ExitCleanup::add("a", [] {});
  ASSERT_TRUE(ExitCleanup::runAll(5s));
  bool ran = false;
  // The action runs on this thread before add() returns, so a plain bool is enough.
  auto late = ExitCleanup::add("late", [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(late.active());
}

TEST_F(ExitCleanupTest, MovingARegistrationKeepsOneOwner) {
  int ran = 0;
  ExitCleanup::Registration outer;
  {
    auto inner = ExitCleanup::add("moved", [&] { ran++; });
    // The move leaves `inner` with id 0, so its destructor at the end of the block unregisters
    // nothing.
    outer = std::move(inner);
  }
  EXPECT_EQ(ExitCleanup::pendingCount(), 1u);
  ExitCleanup::runAll(5s);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace nivra
