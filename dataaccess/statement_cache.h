// The drivers' per-connection cache of prepared statements (internal to the library).
//
// StatementCache keeps at most `capacity` statements under their key (the exact SQL
// text, plus for PostgreSQL the parameter types), the least recently used pushed out
// first. It owns what it holds: a statement taken out, pushed out or left in the cache
// at its destruction is destroyed, so a statement type that closes itself in its
// destructor is never leaked. A connection and its cache are used by one thread at a
// time, like the connection itself.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nivra::dao {

// Statements cached per connection.
inline constexpr size_t kStatementCacheCapacity = 64;

template <class Stmt>
class StatementCache {
 public:
  explicit StatementCache(size_t capacity = kStatementCacheCapacity) : capacity_(capacity ? capacity : 1) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement under `key`, made the most recently used; null when absent. The
  // pointer stays valid until the entry leaves the cache.
  Stmt* find(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->stmt;
  }

  // Adds `stmt` under `key` as the most recently used, replacing an entry of the same
  // key. Returns what left the cache (the replaced entry, or the least recently used
  // one when the cache was full) for the caller to close.
  std::optional<Stmt> insert(std::string key, Stmt stmt) {
    std::optional<Stmt> out = take(key);
    if (!out && entries_.size() >= capacity_) {
      auto last = std::prev(entries_.end());
      index_.erase(std::string_view(last->key));
      out.emplace(std::move(last->stmt));
      entries_.erase(last);
    }
    entries_.push_front(Entry{std::move(key), std::move(stmt)});
    index_.emplace(std::string_view(entries_.front().key), entries_.begin());
    return out;
  }

  // Removes the entry under `key` and hands its statement to the caller.
  std::optional<Stmt> take(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    auto entry = it->second;
    index_.erase(it);
    std::optional<Stmt> out(std::move(entry->stmt));
    entries_.erase(entry);
    return out;
  }

  // Empties the cache; the statements go to the caller, most recently used first.
  std::vector<Stmt> takeAll() {
    std::vector<Stmt> out;
    out.reserve(entries_.size());
    for (auto& e : entries_) out.push_back(std::move(e.stmt));
    index_.clear();
    entries_.clear();
    return out;
  }

  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }
  bool contains(std::string_view key) const { return index_.count(key) != 0; }

 private:
  struct Entry {
    std::string key;
    Stmt stmt;
  };
  using List = std::list<Entry>;

  const size_t capacity_;
  List entries_;  // most recently used first
  std::unordered_map<std::string_view, typename List::iterator> index_;  // views into entries_
};

// True when a MySQL/MariaDB statement may name its result columns through a wildcard
// ("*" or "t.*" in a select list or RETURNING clause): the server fills such a list
// from the table definitions, and a prepared statement reused after a change of those
// keeps the old column labels, so the MariaDB driver does not cache it. Quoted text
// and comments are skipped (read both with and without backslash escapes); a "*" right
// after "(" ("COUNT(*)") or after a number, a quoted name or ")" is not a wildcard;
// any other "*", an executable comment ("/*!", "/*M!") or an unterminated quote or
// comment counts as one.
bool mayHaveWildcardColumns(std::string_view sql);

}  // namespace nivra::dao
