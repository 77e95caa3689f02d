// Error kinds shared by every layer. Every error carries a fixed English text and
// optionally the error that caused it; `describe` renders an error and its causes
// the way the log file shows a trace.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace nivra {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const { return cause_; }
  // Short name of the kind, used in traces ("IOException", "ProtocolException", ...).
  virtual const char* kind() const { return "Error"; }

 private:
  std::exception_ptr cause_;
};

#define NIVRA_ERROR_KIND(Name, Base, KindText)                                 \
  class Name : public Base {                                                   \
   public:                                                                     \
    explicit Name(const std::string& message = std::string(),                 \
                  std::exception_ptr cause = nullptr)                          \
        : Base(message, std::move(cause)) {}                                   \
    const char* kind() const override { return KindText; }                     \
  };

// A caller passed a value the operation does not take.
NIVRA_ERROR_KIND(ArgumentError, Error, "IllegalArgumentException")
// An object is not in a state that allows the operation.
NIVRA_ERROR_KIND(StateError, Error, "IllegalStateException")
// A text that should be a number is not one.
NIVRA_ERROR_KIND(NumberFormatError, ArgumentError, "NumberFormatException")
// Reading or writing failed.
NIVRA_ERROR_KIND(IoError, Error, "IOException")
// The peer broke the wire protocol, or a limit of it was reached.
NIVRA_ERROR_KIND(ProtocolError, IoError, "ProtocolException")
// The stream ended where more bytes were required.
NIVRA_ERROR_KIND(EndOfStreamError, IoError, "EOFException")
// An operation ran past its deadline.
NIVRA_ERROR_KIND(TimeoutError, IoError, "InterruptedIOException")
// A thread was interrupted while waiting for I/O progress.
NIVRA_ERROR_KIND(InterruptedIoError, IoError, "InterruptedIOException")
// The connection is closed.
NIVRA_ERROR_KIND(ClosedChannelError, IoError, "ClosedChannelException")
// The readiness selector is closed.
NIVRA_ERROR_KIND(ClosedSelectorError, IoError, "ClosedSelectorException")

#undef NIVRA_ERROR_KIND

// The connection to the host is over; the text is always "connect closed".
class SocketSessionClosedException : public IoError {
 public:
  SocketSessionClosedException() : IoError("connect closed") {}
  const char* kind() const override { return "SocketSessionClosedException"; }
};

// "Kind: message" of the error, then "Caused by: ..." for each cause, one per line.
std::string describe(const std::exception& error);
std::string describe(const std::exception_ptr& error);
// The same lines, one entry each and without the line breaks between them (a null
// pointer gives none); the log escapes each entry on its own.
std::vector<std::string> describeLines(const std::exception& error);
std::vector<std::string> describeLines(const std::exception_ptr& error);

}  // namespace nivra
