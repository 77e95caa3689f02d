/*
 * Keeps embedded resources in one process-wide table behind a reader-writer lock: install replaces
 * the whole content under the exclusive lock, while lookups and listings share it. The table
 * stores views, not copies, so the bytes behind the installed entries must outlive every use of
 * them.
 */
#include "session/base/resources.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace nivra {

namespace {

struct Table {
  std::shared_mutex mu;
  // Keeps the paths in install order, which the hash map does not.
  std::vector<std::string_view> order;
  std::unordered_map<std::string_view, std::string_view> byPath;
};

Table& table() {
  static Table* t = new Table();  // read until the process ends
  return *t;
}

}  // namespace

void Resources::install(const EmbeddedResource* entries, size_t count) {
  Table& t = table();
  std::unique_lock<std::shared_mutex> lock(t.mu);
  t.order.clear();
  t.byPath.clear();
  for (size_t i = 0; i < count; ++i) {
    // The first entry for a path wins.
    if (t.byPath.emplace(entries[i].path, entries[i].data).second) t.order.push_back(entries[i].path);
  }
}

std::optional<std::string_view> Resources::find(std::string_view path) {
  Table& t = table();
  std::shared_lock<std::shared_mutex> lock(t.mu);
  auto it = t.byPath.find(path);
  if (it == t.byPath.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string_view> Resources::paths() {
  Table& t = table();
  std::shared_lock<std::shared_mutex> lock(t.mu);
  return t.order;
}

}  // namespace nivra
