/*
 * Exercises ConnectionPool against in-memory connections, so no database is needed. Each test
 * creates its own FakeState, gives the pool an opener bound to it, and judges the pool by the
 * counters that the fake connections raise as they are opened, checked and destroyed. The same
 * state also steers the fakes, making an open throw or a validity check fail. The opener and the
 * connections hold references to the state, so a test has to declare it before the pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "dataaccess/connection_pool.h"
#include "dataaccess/db_error.h"

namespace nivra::dao {
namespace {

// Atomic because opens, checks and closes can happen on whichever thread borrows or returns, and
// some tests start threads of their own.
struct FakeState {
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  std::atomic<int> checks{0};
  std::atomic<bool> failOpen{false};
  std::atomic<bool> alive{true};
};

class FakeConnection : public DriverConnection {
 public:
  explicit FakeConnection(FakeState& s) : s_(s) { ++s_.opened; }
  ~FakeConnection() override { ++s_.closed; }
  std::vector<Row> query(const std::string&, const std::vector<Value>&, size_t) override { return {}; }
  void queryEach(const std::string&, const std::vector<Value>&, const RowSink&) override {}
  void execute(const std::string&) override {}
  bool isValid() override {
    ++s_.checks;
    return s_.alive;
  }
  bool isBroken() const override { return broken; }
  // Set directly by a test through a cast, since a lease exposes the base type.
  bool broken = false;

 private:
  FakeState& s_;
};

// The closure holds a reference, so the state must outlive the pool. A refused open throws before
// a connection is built and leaves opened unchanged.
ConnectionPool::Opener opener(FakeState& s) {
  return [&s]() -> std::unique_ptr<DriverConnection> {
    if (s.failOpen) throw DbError("Connection refused");
    return std::make_unique<FakeConnection>(s);
  };
}

TEST(ConnectionPoolTest, OpensLazilyAndReusesMostRecent) {
  FakeState s;
  ConnectionPool pool(PoolSettings{}, opener(s));
  EXPECT_EQ(s.opened, 0);
  DriverConnection* first;
  {
    auto a = pool.borrow();
    // Kept as an address for comparison; it is not dereferenced after the lease ends.
    first = &*a;
  }
  EXPECT_EQ(s.opened, 1);
  {
    auto b = pool.borrow();
    EXPECT_EQ(&*b, first);  // reused, not opened again
  }
  EXPECT_EQ(s.opened, 1);
  EXPECT_EQ(s.checks, 0);  // returned moments ago: no check needed
  EXPECT_EQ(pool.stats().idle, 1);
}

TEST(ConnectionPoolTest, AThreadGetsBackTheConnectionItReturnedLast) {
  FakeState s;
  ConnectionPool pool(PoolSettings{}, opener(s));
  // Held by pointer so that reset() can return the connection at a chosen moment instead of at the
  // end of a scope.
  auto mine = std::make_unique<ConnectionPool::Lease>(pool.borrow());
  DriverConnection* own = &**mine;
  // Another thread, alive to the end (a finished thread's id may be given again).
  std::promise<DriverConnection*> borrowed;
  // These fix the order of the two returns, this thread first and the other second, and then hold
  // the other thread until the checks are done.
  std::promise<void> giveBack, givenBack, finish;
  std::thread other([&] {
    auto lease = std::make_unique<ConnectionPool::Lease>(pool.borrow());
    borrowed.set_value(&**lease);
    giveBack.get_future().wait();
    lease.reset();
    givenBack.set_value();
    finish.get_future().wait();
  });
  DriverConnection* others = borrowed.get_future().get();
  mine.reset();  // returned by this thread
  giveBack.set_value();
  givenBack.get_future().wait();  // then by the other one: the most recent
  {
    auto again = pool.borrow();
    EXPECT_EQ(&*again, own);
  }
  {
    auto again = pool.borrow();  // its own, though it was just returned once more
    EXPECT_EQ(&*again, own);
    // A thread that returned none gets the most recently returned idle one.
    std::thread([&] {
      // The outer thread still has its own connection on loan here, so the other one is the idle
      // one left to hand out.
      auto lease = pool.borrow();
      EXPECT_EQ(&*lease, others);
    }).join();
  }
  finish.set_value();
  other.join();
  EXPECT_NE(own, others);
  EXPECT_EQ(s.opened, 2);
}

TEST(ConnectionPoolTest, AtMostTenAndTheEleventhWaits) {
  FakeState s;
  ConnectionPool pool(PoolSettings{}, opener(s));
  std::vector<ConnectionPool::Lease> held;
  // The default settings allow ten connections. Keeping the leases in the vector stops any from
  // going back early.
  for (int i = 0; i < 10; ++i) held.push_back(pool.borrow());
  EXPECT_EQ(s.opened, 10);
  std::atomic<bool> got{false};
  std::thread eleventh([&] {
    auto lease = pool.borrow();
    got = true;
  });
  while (pool.stats().waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above ends once the pool reports a waiter, so this looks at a thread that is already
  // blocked, not one that has yet to start.
  EXPECT_FALSE(got.load());
  // Destroying one lease returns its connection to the waiter, which is why opened is still ten at
  // the end.
  held.pop_back();
  eleventh.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(s.opened, 10);
}

TEST(ConnectionPoolTest, BoundedWait) {
  FakeState s;
  PoolSettings settings;
  settings.maximumPoolSize = 1;
  settings.connectionTimeoutMs = 20;
  ConnectionPool pool(settings, opener(s));
  // Takes the single slot, so the next borrow can do nothing but wait out its 20 ms.
  auto held = pool.borrow();
  try {
    pool.borrow();
    FAIL();
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Connection is not available, request timed out after 20ms.");
  }
}

TEST(ConnectionPoolTest, IdleConnectionsAreCheckedAndReplaced) {
  FakeState s;
  PoolSettings settings;
  // With a zero window, and the sleep below moving the clock past the return, the next borrow has
  // to check the idle connection.
  settings.aliveBypassMs = 0;
  ConnectionPool pool(settings, opener(s));
  { auto a = pool.borrow(); }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  s.alive = false;
  {
    auto b = pool.borrow();  // the idle one fails its check and a new one opens
    EXPECT_EQ(s.checks, 1);
  }
  EXPECT_EQ(s.opened, 2);
  EXPECT_EQ(s.closed, 1);
  // Two opened less one closed leaves one, so the failed connection no longer counts.
  EXPECT_EQ(pool.stats().total, 1);
}

TEST(ConnectionPoolTest, BrokenConnectionsAreDroppedOnReturn) {
  FakeState s;
  ConnectionPool pool(PoolSettings{}, opener(s));
  {
    auto a = pool.borrow();
    // Marked while on loan; the pool drops the connection when the lease ends at the closing
    // brace.
    static_cast<FakeConnection&>(*a).broken = true;
  }
  EXPECT_EQ(s.closed, 1);
  EXPECT_EQ(pool.stats().total, 0);
}

TEST(ConnectionPoolTest, FailedOpenFreesItsSlot) {
  FakeState s;
  PoolSettings settings;
  // With one slot in all, a slot still held by the failed open would make the last borrow time out
  // instead of succeed.
  settings.maximumPoolSize = 1;
  ConnectionPool pool(settings, opener(s));
  s.failOpen = true;
  EXPECT_THROW(pool.borrow(), DbError);
  EXPECT_EQ(pool.stats().total, 0);
  s.failOpen = false;
  EXPECT_NO_THROW(pool.borrow());
}

TEST(ConnectionPoolTest, CloseRefusesAndClosesIdle) {
  FakeState s;
  ConnectionPool pool(PoolSettings{}, opener(s));
  { auto a = pool.borrow(); }
  pool.close();
  EXPECT_EQ(s.closed, 1);
  EXPECT_THROW(pool.borrow(), DbError);
}

}  // namespace
}  // namespace nivra::dao
