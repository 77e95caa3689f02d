#include "session/base/errors.h"

namespace nivra {

namespace {

// Appends "Kind: message" of one error and returns the error it wraps, if any.
std::exception_ptr appendOne(std::string& out, const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    out += own->kind();
    out += ": ";
    out += own->what();
    return own->cause();
  }
  out += "Exception: ";
  out += error.what();
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
    return nested->nested_ptr();
  }
  return nullptr;
}

// Appends the cause chain starting at `next`, one "Caused by:" line each.
void appendCauses(std::string& out, std::exception_ptr next) {
  // A chain longer than this is certainly a mistake; stop rather than loop.
  constexpr int kMaxDepth = 64;
  for (int depth = 0; next && depth < kMaxDepth; ++depth) {
    out += "\nCaused by: ";
    try {
      std::rethrow_exception(next);
    } catch (const std::exception& cause) {
      next = appendOne(out, cause);
    } catch (...) {
      out += "Exception: unknown";
      next = nullptr;
    }
  }
}

}  // namespace

std::string describe(const std::exception& error) {
  std::string out;
  appendCauses(out, appendOne(out, error));
  return out;
}

std::string describe(const std::exception_ptr& error) {
  if (!error) return std::string();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe(e);
  } catch (...) {
    return "Exception: unknown";
  }
}

}  // namespace nivra
