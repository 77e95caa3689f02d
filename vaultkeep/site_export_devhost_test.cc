// What a person does with nivra-devhost (scripts/run.sh): the real vaultkeep on the
// sample blog with its media, driven by an HTTP client like a browser: the export
// preview, the package download, its upload to the host and the precheck of it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "session/base/properties.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "testhost/devhost/dev_host.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace nivra::vaultkeep {
namespace {

using testing::ScratchBlogDatabase;

// Runs one continuous scenario in which each step feeds the next. The scratch database's address
// and login go into a properties file, DevHost starts the program with it, and an HTTP client then
// asks for the preview, the package, an upload and a precheck. The downloaded bytes are opened
// with libzip and also posted back, and the address the upload returns becomes the precheck's
// source. ASSERT guards the results that later steps depend on, EXPECT the details.
TEST(SiteExportDevHostTest, PreviewDownloadUploadAndPrecheckThroughTheBrowser) {
  ScratchBlogDatabase db;
  if (!db.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db.skipReason());
  testutil::ScopedTempDir dir;
  std::string props = dir.path() + "/db.properties";
  {
    // The inner block closes the stream, so the file is complete before the host is given its
    // path.
    std::ofstream out(props);
    out << Properties::formatEntry("jdbcUrl", db.jdbcUrl()) << Properties::formatEntry("user", db.user())
        << Properties::formatEntry("password", db.password());
  }
  testhost::devhost::DevHost::Options options;
  // Port 0 lets the system pick a free port; the client takes the real one from dev.port() after
  // start().
  options.port = 0;
  options.programs = {VAULTKEEP_PROGRAM};
  options.fixturesDir = NIVRA_DEVHOST_FIXTURES;
  options.dbProperties = props;
  options.registrationWait = std::chrono::seconds(20);
  options.timeoutSeconds = 60;
  testhost::devhost::DevHost dev(options);
  dev.start();
  ASSERT_EQ(dev.programs().at(0).status, "registered") << dev.programs().at(0).note;
  httplib::Client browser("127.0.0.1", dev.port());
  browser.set_read_timeout(std::chrono::seconds(60));

  auto preview = browser.Get("/vaultkeep/siteExportPreview?includeAiMessages=false");
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->status, 200) << preview->body;
  json::Json p = json::parse(preview->body);
  ASSERT_EQ(p["success"], true) << preview->body;
  EXPECT_EQ(p["data"]["counts"]["mediaFiles"], 3);
  EXPECT_EQ(p["data"]["counts"]["articles"], 5);

  auto download = browser.Get("/vaultkeep/siteExportDownload");
  ASSERT_TRUE(download);
  ASSERT_EQ(download->status, 200);
  EXPECT_NE(download->get_header_value("Content-Disposition").find("nivra-export-"), std::string::npos)
      << download->get_header_value("Content-Disposition");
  std::string zipPath = dir.path() + "/package.zip";
  // The unnamed stream is destroyed at the end of this statement, which flushes the file before
  // zip_open reads it.
  std::ofstream(zipPath, std::ios::binary) << download->body;
  int code = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(z, nullptr) << code;
  // zip_name_locate returns -1 for a missing name, and 0 is a valid index.
  EXPECT_GE(zip_name_locate(z, "media/files/attached/image/hello.png", 0), 0);
  EXPECT_GE(zip_name_locate(z, "media/files/attached/file/release-notes.txt", 0), 0);
  zip_close(z);

  httplib::MultipartFormDataItems items{{"file", download->body, "site.zip", "application/zip"}};
  auto upload = browser.Post("/upload?ext=zip", items);
  ASSERT_TRUE(upload);
  ASSERT_EQ(upload->status, 200) << upload->body;
  std::string url = json::parse(upload->body)["url"];

  httplib::Params form{{"source", url}};
  // The Origin header carries the host's own address, as a browser sends it with a form posted
  // from the same site.
  auto precheck = browser.Post("/vaultkeep/siteImportPreview", httplib::Headers{{"Origin", dev.baseUrl()}}, form);
  ASSERT_TRUE(precheck);
  ASSERT_EQ(precheck->status, 200) << precheck->body;
  json::Json r = json::parse(precheck->body);
  ASSERT_EQ(r["success"], true) << precheck->body;
  EXPECT_EQ(r["data"]["validPackage"], true);
  EXPECT_EQ(r["data"]["articleRows"], 5);
  // The package came from this same blog, so each of its 5 articles meets its own alias.
  EXPECT_EQ(r["data"]["articleAliasConflicts"], 5);
}

}  // namespace
}  // namespace nivra::vaultkeep
