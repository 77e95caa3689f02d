#include "protocol/budgets.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/system_properties.h"

namespace nivra {
namespace {

TEST(BudgetsTest, ReserveAndRelease) {
  ByteBudget b(100);
  EXPECT_FALSE(b.tryReserve(-1));
  EXPECT_TRUE(b.tryReserve(100));  // exactly what is left
  EXPECT_TRUE(b.tryReserve(0));    // zero always fits, even when exhausted
  EXPECT_FALSE(b.tryReserve(1));
  b.release(30);
  EXPECT_EQ(b.inUse(), 70);
  b.release(0);
  b.release(-5);
  EXPECT_EQ(b.inUse(), 70);
  b.release(1000);  // more than in use
  EXPECT_EQ(b.inUse(), 0);
}

TEST(BudgetsTest, MaximumMustBePositive) {
  try {
    SocketPacketFileBudget bad(0);
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "maxBytes must be greater than zero");
  }
}

TEST(BudgetsTest, ReservationGivesBackOnce) {
  auto session = std::make_shared<SocketPacketFileBudget>(1000);
  auto process = std::make_shared<SocketPacketFileBudget>(1000);
  ASSERT_TRUE(session->tryReserve(600));
  ASSERT_TRUE(process->tryReserve(700));
  FileBudgetReservation r(session, process, 600);
  r.run();
  r.run();
  EXPECT_EQ(session->inUse(), 0);
  EXPECT_EQ(process->inUse(), 100);
}

TEST(BudgetsTest, ConnectionBudgetCoversTheConfiguredDataMaximum) {
  EXPECT_EQ(SocketPacketMemoryBudget::forConnection()->maxBytes(), 32LL * 1024 * 1024);
  SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "100000000");
  EXPECT_EQ(SocketPacketMemoryBudget::forConnection()->maxBytes(), 100000000);
  SystemProperties::clear("nivra.plugin.socket.maxDataLengthBytes");
}

}  // namespace
}  // namespace nivra
