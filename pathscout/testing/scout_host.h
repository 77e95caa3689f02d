// Test support: the stand-in host (TestHost, real TCP) with a session of pathscout's
// own connected and registered to it, for driving the inspections one at a time.
//
//   ScoutHost h;
//   h.host().services().http().setFixture("http://blog.test/", HttpFixture::text(page));
//   PageCrawlResult r = crawlSitePages(h.session(), ...);
#pragma once

#include <memory>

#include "session/io_session.h"
#include "session/records/plugin.h"
#include "session/testing/connected_session.h"
#include "testhost/test_host.h"

namespace nivra::pathscout::testing {

class ScoutHost {
 public:
  static constexpr const char* kSite = "http://blog.test";

  // The site address is kSite (LOAD_PUBLIC_INFO's homeUrl).
  ScoutHost();

  testhost::TestHost& host() { return host_; }
  testhost::HttpFetcher& http() { return host_.services().http(); }
  IOSession& session() { return connection_->session(); }
  // pathscout's description as the program registers it (shortName "pathscout").
  static Plugin plugin();

 private:
  testhost::TestHost host_;
  std::unique_ptr<nivra::testing::ConnectedSession> connection_;
};

}  // namespace nivra::pathscout::testing
