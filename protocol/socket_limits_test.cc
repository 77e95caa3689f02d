/*
 * Checks how a limit is chosen from property, variable and default, and where the length checks
 * draw their lines. The settings live in the process-wide property table and the real environment,
 * so the fixture clears both after each test, and the table test also clears them before each row.
 * Failures are compared as text, which shows the name that was blamed.
 */
#include "protocol/socket_limits.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/system_properties.h"

namespace nivra {
namespace {

// The names are written out again here, so renaming a setting in the code makes these tests fail.
constexpr const char* kDataProp = "nivra.plugin.socket.maxDataLengthBytes";
constexpr const char* kDataEnv = "PLUGIN_SOCKET_MAX_DATA_LENGTH_BYTES";
constexpr const char* kFileProp = "nivra.plugin.socket.maxFileDataLengthBytes";
constexpr const char* kFileEnv = "PLUGIN_SOCKET_MAX_FILE_DATA_LENGTH_BYTES";

class SocketLimitsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* p : {kDataProp, kFileProp}) SystemProperties::clear(p);
    for (const char* e : {kDataEnv, kFileEnv}) ::unsetenv(e);
  }
};

// Runs `read` and returns its error text, or the value as text.
template <typename F>
std::string outcome(F read) {
  // Turning the value into text lets one table compare 32-bit results, 64-bit results and errors
  // alike. Any other kind of exception escapes and fails the test.
  try {
    return std::to_string(read());
  } catch (const ArgumentError& e) {
    return e.what();
  }
}

TEST_F(SocketLimitsTest, SourcesAndValues) {
  // The " 2048 " row shows trimming and that the property wins over the variable. 3000000000
  // appears twice: for the 32-bit data limit it is not a valid integer, while as a file limit it
  // parses and then exceeds the bound.
  struct Case {
    const char* prop;  // nullptr: unset
    const char* env;
    bool file;
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, false, "33554432"},
      {nullptr, nullptr, true, "536870912"},
      {"   ", "1000", false, "1000"},
      {" 2048 ", "1000", false, "2048"},
      {"+77", nullptr, false, "77"},
      {"abc", nullptr, false, std::string(kDataProp) + " must be a valid integer"},
      {"0", nullptr, false, std::string(kDataProp) + " must be greater than zero"},
      {"-5", nullptr, false, std::string(kDataProp) + " must be greater than zero"},
      {"3000000000", nullptr, false, std::string(kDataProp) + " must be a valid integer"},
      {nullptr, "x1", false, std::string(kDataEnv) + " must be a valid integer"},
      {nullptr, "1073741825", true, std::string(kFileProp) + " must be at most 1073741824"},
      {nullptr, "1073741824", true, "1073741824"},
      {"3000000000", nullptr, true, std::string(kFileProp) + " must be at most 1073741824"},
      {nullptr, "-1", true, std::string(kFileEnv) + " must be greater than zero"},
  };
  for (const auto& c : cases) {
    // Without this, a row with nullptr would see the values of the row before it.
    TearDown();
    const char* prop = c.file ? kFileProp : kDataProp;
    const char* env = c.file ? kFileEnv : kDataEnv;
    if (c.prop) SystemProperties::set(prop, c.prop);
    if (c.env) ::setenv(env, c.env, 1);
    std::string got = c.file ? outcome(SocketPacketLimits::configuredMaxFileDataLengthBytes)
                             : outcome(SocketPacketLimits::configuredMaxDataLengthBytes);
    EXPECT_EQ(got, c.expected) << (c.prop ? c.prop : "-") << " / " << (c.env ? c.env : "-");
  }
}

TEST_F(SocketLimitsTest, InvalidIntegerCarriesItsCause) {
  SystemProperties::set(kDataProp, "abc");
  try {
    SocketPacketLimits::configuredMaxDataLengthBytes();
    // FAIL() returns from the test rather than throwing, so the handler below cannot hide it.
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_TRUE(e.cause() != nullptr);
  }
}

TEST_F(SocketLimitsTest, HeaderChecks) {
  EXPECT_NO_THROW(SocketPacketLimits::validateMethodLength(1));
  EXPECT_NO_THROW(SocketPacketLimits::validateMethodLength(127));
  // The nearest values outside 1..127, and a negative one.
  for (int n : {0, 128, -1}) {
    try {
      SocketPacketLimits::validateMethodLength(n);
      FAIL() << n;
    } catch (const ProtocolError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid socket packet method length: " +
                                           std::to_string(n) + ", expected 1..127");
    }
  }
  try {
    SocketPacketLimits::validateDataLength(-1, 100, ContentType::JSON);
    FAIL();
  } catch (const ProtocolError& e) {
    EXPECT_STREQ(e.what(), "Invalid JSON socket packet data length: -1, expected 0..100");
  }
  try {
    SocketPacketLimits::validateDataLength(101, 100, std::nullopt);
    FAIL();
  } catch (const ProtocolError& e) {
    EXPECT_STREQ(e.what(), "Invalid null socket packet data length: 101, expected 0..100");
  }
  // A length equal to the maximum is accepted.
  EXPECT_NO_THROW(SocketPacketLimits::validateDataLength(100, 100, ContentType::FILE));
}

}  // namespace
}  // namespace nivra
