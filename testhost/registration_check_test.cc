// Who may register with the stand-in host.
#include "testhost/registration_check.h"

#include <gtest/gtest.h>

namespace nivra::testhost {
namespace {

// Covers a match, a mismatch and an unknown peer. User 0 gets no exception: it is accepted only by
// a host that itself runs as user 0.
TEST(RegistrationCheckTest, OnlyTheHostsOwnUserIsServed) {
  EXPECT_EQ(peerRefusal(1000, 1000), std::nullopt);
  EXPECT_EQ(peerRefusal(0, 0), std::nullopt);
  EXPECT_EQ(peerRefusal(1001, 1000), "the connection comes from user 1001, the host runs as user 1000");
  EXPECT_EQ(peerRefusal(0, 1000), "the connection comes from user 0, the host runs as user 1000");
  EXPECT_EQ(peerRefusal(std::nullopt, 1000), "the user behind the connection could not be found");
}

// Runs a table of descriptions through registrationRefusal() and compares the full message, so a
// change of wording in the refusals breaks this test too.
TEST(RegistrationCheckTest, TheInstanceIdMustBeTheOneTheHostStarted) {
  struct Case {
    const char* description;
    // Empty when no particular id is demanded, so any id passes.
    std::optional<std::string> expected;
    std::optional<std::string> refusal;
  };
  // The comparison is case-sensitive ("VK-1" differs from "vk-1"), a numeric id counts as missing,
  // and null is refused even when no id is expected.
  const Case cases[] = {
      {R"({"id":"vk-1","shortName":"vaultkeep"})", "vk-1", std::nullopt},
      {R"({"id":"anything"})", std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt},
      {R"({"id":"vk-2"})", "vk-1", R"(instance id "vk-2" is not the one this host started ("vk-1"))"},
      {R"({"id":"VK-1"})", "vk-1", R"(instance id "VK-1" is not the one this host started ("vk-1"))"},
      {R"({"shortName":"vaultkeep"})", "vk-1", R"(the description has no instance id (expected "vk-1"))"},
      {R"({"id":1})", "vk-1", R"(the description has no instance id (expected "vk-1"))"},
      {R"(["vk-1"])", "vk-1", "the description is not a JSON object"},
      {R"(null)", std::nullopt, "the description is not a JSON object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registrationRefusal(json::parse(c.description), c.expected), c.refusal) << c.description;
  }
}

}  // namespace
}  // namespace nivra::testhost
