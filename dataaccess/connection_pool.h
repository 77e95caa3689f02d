// A bounded pool of driver connections.
//
// - At most `maximumPoolSize` (10) connections exist at once; they are opened on
//   demand, never ahead of need, outside the pool's lock.
// - A thread gets back the connection it returned last while that one is idle;
//   otherwise idle connections are reused most-recently-returned first. (A thread
//   that keeps to its connection keeps to the same server thread, a pair the system
//   schedules well; handed round between ten busy threads, the connections gave
//   about half the queries per second.) One that sat idle longer than
//   `aliveBypassMs` is checked with a round trip before it is handed out, and
//   dropped (and replaced) when the check fails.
// - When all connections are busy, a borrower waits up to `connectionTimeoutMs`
//   and then gets DbError "Connection is not available, request timed out after
//   <n>ms.".
// - A connection that reported itself broken is closed when it comes back.
// Thread-safe. Leases must be returned (destroyed) before the pool is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dataaccess/driver.h"

namespace nivra::dao {

struct PoolSettings {
  int maximumPoolSize = 10;
  int64_t connectionTimeoutMs = 30000;
  int64_t aliveBypassMs = 500;
};

class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<DriverConnection>()>;

  struct Stats {
    int total = 0;    // open connections, busy or idle, plus those being opened
    int idle = 0;
    int waiting = 0;  // borrowers waiting for a connection
  };

  // A borrowed connection; returns it to the pool when destroyed.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(other.pool_), conn_(std::move(other.conn_)) {
      other.pool_ = nullptr;
    }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    DriverConnection& operator*() const { return *conn_; }
    DriverConnection* operator->() const { return conn_.get(); }

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool* pool, std::unique_ptr<DriverConnection> conn)
        : pool_(pool), conn_(std::move(conn)) {}
    ConnectionPool* pool_;
    std::unique_ptr<DriverConnection> conn_;
  };

  ConnectionPool(PoolSettings settings, Opener opener);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  Lease borrow();
  // Closes idle connections and refuses further borrowing; busy ones close on return.
  void close();
  Stats stats() const;
  const PoolSettings& settings() const { return settings_; }

 private:
  using SteadyClock = std::chrono::steady_clock;
  struct Idle {
    std::unique_ptr<DriverConnection> conn;
    SteadyClock::time_point since;
    std::thread::id returnedBy;
  };

  void giveBack(std::unique_ptr<DriverConnection> conn);

  const PoolSettings settings_;
  const Opener opener_;
  mutable std::mutex mu_;
  std::condition_variable available_;
  std::vector<Idle> idle_;
  int total_ = 0;
  int waiting_ = 0;
  bool closed_ = false;
};

}  // namespace nivra::dao
