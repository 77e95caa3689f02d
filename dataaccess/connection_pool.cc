/*
 * Lends idle connections and opens new ones while `total_` is below the limit. `mu_` guards the
 * idle list, the counters and `closed_`, but is released while a connection is opened, checked or
 * closed, so a slow server does not hold up other threads. `total_` also counts connections that
 * are lent, being checked or being opened, which keeps the limit intact during those gaps.
 */
#include "dataaccess/connection_pool.h"

#include <iterator>

#include "dataaccess/db_error.h"

namespace nivra::dao {

ConnectionPool::Lease::~Lease() {
  if (pool_ && conn_) pool_->giveBack(std::move(conn_));
}

ConnectionPool::ConnectionPool(PoolSettings settings, Opener opener)
    : settings_(settings), opener_(std::move(opener)) {}

ConnectionPool::~ConnectionPool() { close(); }

ConnectionPool::Lease ConnectionPool::borrow() {
  // Fixed once, so waking up without getting a connection does not extend the wait.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(settings_.connectionTimeoutMs);
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (closed_) throw DbError("Connection pool is closed");
    if (!idle_.empty()) {
      // The calling thread's own (the latest it returned), else the latest returned.
      auto pick = std::prev(idle_.end());
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->returnedBy == std::this_thread::get_id()) {
          // base() points one past the element a reverse iterator stands for, hence the step back.
          pick = std::prev(it.base());
          break;
        }
      }
      Idle entry = std::move(*pick);
      idle_.erase(pick);
      bool check = SteadyClock::now() - entry.since > std::chrono::milliseconds(settings_.aliveBypassMs);
      if (!check) return Lease(this, std::move(entry.conn));
      lock.unlock();
      bool alive = entry.conn->isValid();
      if (alive) return Lease(this, std::move(entry.conn));
      entry.conn.reset();
      lock.lock();
      --total_;
      continue;
    }
    if (total_ < settings_.maximumPoolSize) {
      // Reserves the place before unlocking; otherwise several threads could open connections for
      // the same one.
      ++total_;
      lock.unlock();
      try {
        return Lease(this, opener_());
      } catch (...) {
        lock.lock();
        --total_;
        available_.notify_one();
        throw;
      }
    }
    ++waiting_;
    bool timedOut = available_.wait_until(lock, deadline) == std::cv_status::timeout;
    --waiting_;
    // A timeout alone is not enough: if a connection or a place came free meanwhile, the loop goes
    // round and uses it.
    if (timedOut && idle_.empty() && total_ >= settings_.maximumPoolSize && !closed_) {
      throw DbError("Connection is not available, request timed out after " +
                    std::to_string(settings_.connectionTimeoutMs) + "ms.");
    }
  }
}

void ConnectionPool::giveBack(std::unique_ptr<DriverConnection> conn) {
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_ || conn->isBroken()) {
    --total_;
    lock.unlock();
    conn.reset();
    available_.notify_one();
    return;
  }
  idle_.push_back(Idle{std::move(conn), SteadyClock::now(), std::this_thread::get_id()});
  lock.unlock();
  available_.notify_one();
}

void ConnectionPool::close() {
  std::vector<Idle> drop;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    // The idle connections move to `drop`, whose destructor closes them after the lock is
    // released.
    drop.swap(idle_);
    total_ -= static_cast<int>(drop.size());
  }
  available_.notify_all();
}

ConnectionPool::Stats ConnectionPool::stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  return Stats{total_, static_cast<int>(idle_.size()), waiting_};
}

}  // namespace nivra::dao
