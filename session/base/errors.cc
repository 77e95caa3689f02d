/*
 * Renders an exception and its chain of causes as text lines, outermost first. describeOne formats
 * one link and passes back the next as an exception_ptr; describeLines rethrows that pointer to
 * look inside it, since it gives no direct access. The describe overloads join the same lines with
 * line breaks.
 */
#include "session/base/errors.h"

#include <vector>

namespace nivra {

namespace {

// "Kind: message" of one error; `next` receives the error it wraps, if any.
std::string describeOne(const std::exception& error, std::exception_ptr& next) {
  // Cleared first, so an error without a cause ends the caller's loop.
  next = nullptr;
  // Tested before nested_exception: for an Error, only cause() is followed.
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    next = own->cause();
    return std::string(own->kind()) + ": " + own->what();
  }
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
    next = nested->nested_ptr();
  }
  return std::string("Exception: ") + error.what();
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> describeLines(const std::exception& error) {
  std::vector<std::string> lines;
  std::exception_ptr next;
  lines.push_back(describeOne(error, next));
  // A chain longer than this is certainly a mistake; stop rather than loop.
  constexpr int kMaxDepth = 64;
  // Follows at most 64 causes, so the result has no more than 65 lines.
  for (int depth = 0; next && depth < kMaxDepth; ++depth) {
    try {
      std::rethrow_exception(next);
    } catch (const std::exception& cause) {
      // describeOne overwrites `next` while it still reads `cause`; the active handler keeps that
      // exception alive.
      lines.push_back("Caused by: " + describeOne(cause, next));
    } catch (...) {
      // A thrown value of another type offers neither text nor cause, so the chain ends here.
      lines.push_back("Caused by: Exception: unknown");
      next = nullptr;
    }
  }
  return lines;
}

std::vector<std::string> describeLines(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describeLines(e);
  } catch (...) {
    return {"Exception: unknown"};
  }
}

std::string describe(const std::exception& error) { return join(describeLines(error)); }

std::string describe(const std::exception_ptr& error) { return join(describeLines(error)); }

}  // namespace nivra
