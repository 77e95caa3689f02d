// The sample blog the development host serves under "/_blog": its pages and the
// parts of its HTTP API the programs read, from a fixture folder holding
// routes.json ({"routes": [{"path", "query"?, "file", "status"?, "contentType"?}],
// "publicPages": [...]?}) and the files it names. "publicPages" are addresses on the
// development host that a program serving the site root answers for this blog (a
// category's and an article's reading page, say); the start page links those that
// answer. A route with a query answers only that exact query and is
// preferred; one without answers any query. Loaded once; lookups are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testhost/http_fetcher.h"

namespace nivra::testhost::devhost {

class SampleBlog {
 public:
  // An empty blog when the folder has no routes.json; IoError when it is malformed.
  static SampleBlog load(const std::string& folder);

  // The answer for a path below the blog's address and its raw query.
  std::optional<HttpFixture> find(const std::string& path, const std::string& query) const;
  size_t size() const { return routes_.size(); }
  const std::vector<std::string>& publicPages() const { return publicPages_; }

 private:
  struct Route {
    std::string path;
    std::optional<std::string> query;
    HttpFixture answer;
  };
  std::vector<Route> routes_;
  std::vector<std::string> publicPages_;
};

}  // namespace nivra::testhost::devhost
