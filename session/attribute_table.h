// A table of named attributes of any type, safe for concurrent use.
#pragma once

#include <any>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

class AttributeTable {
 public:
  void put(const std::string& name, std::any value) {
    std::lock_guard<std::mutex> lock(mu_);
    values_[name] = std::move(value);
  }
  void remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    values_.erase(name);
  }
  bool contains(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mu_);
    return values_.count(name) != 0;
  }
  // The value when it is present and of type T.
  template <typename T>
  std::optional<T> get(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    if (const T* v = std::any_cast<T>(&it->second)) return *v;
    return std::nullopt;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::any, std::less<>> values_;
};

}  // namespace nivra
