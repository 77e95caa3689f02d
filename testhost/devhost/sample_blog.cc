/*
 * Turns a fixture folder into a table of ready answers. load reads the manifest and each file it
 * names into memory, and find then only searches that table, so later changes to the folder have
 * no effect. A missing manifest gives an empty blog, while a broken one stops the load with an
 * exception.
 */
#include "testhost/devhost/sample_blog.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/base/errors.h"
#include "testhost/devhost/browser_bridge.h"

namespace nivra::testhost::devhost {
namespace {

// Gives nothing when the file cannot be opened; an empty file gives an empty string, so the two
// can be told apart.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

SampleBlog SampleBlog::load(const std::string& folder) {
  SampleBlog blog;
  std::optional<std::string> manifest = readFile(folder + "/routes.json");
  if (!manifest) return blog;
  json::Json doc;
  try {
    doc = json::parse(*manifest);
  } catch (const std::exception& e) {
    throw IoError("sample blog routes.json is not JSON: " + std::string(e.what()));
  }
  for (const auto& r : doc.value("routes", json::Json::array())) {
    std::string file = r.value("file", std::string());
    std::optional<std::string> body = readFile(folder + "/" + file);
    // Fails at load time, so a wrong name in the manifest does not wait for a request to show up.
    if (!body) throw IoError("sample blog file missing: " + folder + "/" + file);
    Route route;
    route.path = r.value("path", std::string("/"));
    // An absent query and an empty one differ: with "query": "" the route answers only requests
    // without a query.
    if (r.contains("query")) route.query = r["query"].get<std::string>();
    std::string type = r.value("contentType", contentTypeForPath(file));
    route.answer = HttpFixture::text(*body, r.value("status", 200), type);
    blog.routes_.push_back(std::move(route));
  }
  for (const auto& page : doc.value("publicPages", json::Json::array())) {
    // rfind from position 0 can only match at the start, so this is a prefix test; an empty string
    // fails it too.
    if (!page.is_string() || page.get<std::string>().rfind('/', 0) != 0) {
      throw IoError("sample blog routes.json: publicPages holds addresses starting with \"/\"");
    }
    blog.publicPages_.push_back(page.get<std::string>());
  }
  return blog;
}

std::optional<HttpFixture> SampleBlog::find(const std::string& path, const std::string& query) const {
  // Two passes make an exact query win wherever it stands in the manifest. If "/feed" is listed
  // once with "page=2" and once without a query, "page=2" gets the first and "page=3" the second.
  // Among equal routes the first listed wins.
  std::string p = path.empty() ? "/" : path;
  for (const auto& r : routes_) {
    if (r.path == p && r.query && *r.query == query) return r.answer;
  }
  for (const auto& r : routes_) {
    if (r.path == p && !r.query) return r.answer;
  }
  return std::nullopt;
}

}  // namespace nivra::testhost::devhost
