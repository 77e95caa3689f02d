/*
 * Turns an error into escaped HTML text, with the whole trace in development and a short message
 * elsewhere.
 */
#include "tomeweaver/error_page.h"

#include "session/base/errors.h"
#include "session/base/html_escape.h"

namespace nivra::tomeweaver {

std::string escapeHtml(std::string_view text) {
  return text::escapeHtml(text, text::HtmlQuotes::kNone);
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
  // An error may carry no text, as IoError("") does; its kind name then keeps the page from
  // showing an empty message.
  if (message.empty()) message = errorKindName(error);
  return escapeHtml(message);
}

}  // namespace nivra::tomeweaver
