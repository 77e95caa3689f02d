/*
 * Pins the text that describe() gives for the library's own errors, for foreign exceptions and for
 * thrown values that are no exceptions, along with the order of causes. Logs show these texts, so
 * a changed kind name or separator fails here.
 */
#include "session/base/errors.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

TEST(Describe, KindAndMessage) {
  EXPECT_EQ(describe(IoError("disk full")), "IOException: disk full");
  EXPECT_EQ(describe(NumberFormatError("For input string: \"x\"")),
            "NumberFormatException: For input string: \"x\"");
  EXPECT_EQ(describe(SocketSessionClosedException()), "SocketSessionClosedException: connect closed");
  EXPECT_EQ(describe(Error("plain")), "Error: plain");
}

TEST(Describe, ForeignExceptionIsGeneric) {
  EXPECT_EQ(describe(std::runtime_error("boom")), "Exception: boom");
}

TEST(Describe, CausesOnePerLineNoTrailingNewline) {
  // The chain is built from the inside out, because an error receives its cause on construction.
  auto root = std::make_exception_ptr(std::runtime_error("root"));
  auto middle = std::make_exception_ptr(EndOfStreamError("short read", root));
  ProtocolError top("bad frame", middle);
  EXPECT_EQ(describe(top),
            "ProtocolException: bad frame\n"
            "Caused by: EOFException: short read\n"
            "Caused by: Exception: root");
}

TEST(Describe, ExceptionPointer) {
  EXPECT_EQ(describe(std::make_exception_ptr(TimeoutError("late"))), "InterruptedIOException: late");
  EXPECT_EQ(describe(std::exception_ptr()), "");
  // An int is no std::exception, so it reaches the catch-all branch, whereas the null pointer
  // above gives no lines.
  EXPECT_EQ(describe(std::make_exception_ptr(42)), "Exception: unknown");
}

TEST(Describe, StandardNestedExceptionCause) {
  try {
    try {
      throw IoError("inner");
    } catch (...) {
      // Must be called inside the handler, as it captures the exception being handled. The thrown
      // object also derives from std::nested_exception, which is how describeOne finds the inner
      // error.
      std::throw_with_nested(std::runtime_error("outer"));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(describe(e), "Exception: outer\nCaused by: IOException: inner");
  }
}

TEST(ErrorKinds, HierarchyAndKindNames) {
  ClosedChannelError closed("gone");
  // Reading kind() through the base reference checks that the override is reached by virtual
  // dispatch.
  const IoError& asIo = closed;
  EXPECT_STREQ(asIo.kind(), "ClosedChannelException");
  EXPECT_STREQ(ClosedSelectorError().kind(), "ClosedSelectorException");
  EXPECT_STREQ(InterruptedIoError().kind(), "InterruptedIOException");
  EXPECT_STREQ(StateError().kind(), "IllegalStateException");
  // Binding to a const reference keeps the temporary alive until the end of the test.
  const ArgumentError& asArg = NumberFormatError("n");
  EXPECT_STREQ(asArg.kind(), "NumberFormatException");
}

}  // namespace
}  // namespace nivra
