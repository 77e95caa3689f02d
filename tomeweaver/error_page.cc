#include "tomeweaver/error_page.h"

#include "session/base/errors.h"

namespace nivra::tomeweaver {

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string errorKindName(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->kind();
  return "Exception";
}

std::string renderErrorMessage(const std::exception& error, bool devMode) {
  if (devMode) {
    return "<pre style=\"white-space: pre-wrap; word-break: break-word;\">" +
           escapeHtml(describe(error)) + "</pre>";
  }
  std::string message = error.what();
  if (message.empty()) message = errorKindName(error);
  return escapeHtml(message);
}

}  // namespace nivra::tomeweaver
