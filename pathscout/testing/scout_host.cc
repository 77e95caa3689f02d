#include "pathscout/testing/scout_host.h"

namespace nivra::pathscout::testing {

Plugin ScoutHost::plugin() {
  Plugin p;
  p.id = "pathscout-test";
  p.shortName = "pathscout";
  p.name = "pathscout";
  p.version = "4.0.27";
  p.paths = {"surface", "surfaceAction"};
  return p;
}

ScoutHost::ScoutHost() {
  PublicInfo info;
  info.title = "Test blog";
  // homeUrl ends in a slash, kSite does not.
  info.homeUrl = std::string(kSite) + "/";
  host_.services().setPublicInfo(info);
  host_.services().http().setForwarding(false);
  connection_ = std::make_unique<nivra::testing::ConnectedSession>(host_.port(), plugin());
}

}  // namespace nivra::pathscout::testing
