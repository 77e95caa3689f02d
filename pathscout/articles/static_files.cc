/*
 * Turns links into canonical paths confined to one directory. staticFile() gets the directory from
 * staticRoot() when first needed, keeps its canonical form, and lets isInsideRoot() judge each
 * result. Both cached values last as long as the object, so a later change in the host's answer
 * has no effect.
 */
#include "pathscout/articles/static_files.h"

#include "session/action_type.h"
#include "session/base/path_kit.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/records/host_records.h"

namespace nivra::pathscout {

namespace fs = std::filesystem;

const std::string& StaticFiles::staticRoot() {
  if (!root_) {
    std::optional<BlogRunTime> runTime =
        HostCalls(session_).getResponseSync<BlogRunTime>(BodyValue::json(json::Json::object()), ActionType::BLOG_RUN_TIME);
    std::string path = runTime && runTime->path ? text::trim(*runTime->path) : "";
    root_ = path.empty() ? PathKit::getStaticPath() : path;
  }
  return *root_;
}

bool StaticFiles::isInsideRoot(const fs::path& file, const fs::path& root) {
  std::string f = file.string();
  std::string r = root.string();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (f == r) return true;
  // The slash after the prefix matters: "/srv/blogger/a" starts with "/srv/blog" but is not below
  // it.
  return f.size() > r.size() && f.compare(0, r.size(), r) == 0 && (r == "/" || f[r.size()] == '/');
}

std::optional<fs::path> StaticFiles::staticFile(std::string_view link) {
  std::string rest(link);
  // With its slash kept, the link would count as absolute and replace the root in the join below.
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::error_code ec;
  if (!canonicalRoot_) {
    fs::path root = fs::weakly_canonical(fs::absolute(staticRoot(), ec), ec);
    if (ec) return std::nullopt;
    canonicalRoot_ = root;
  }
  fs::path file = fs::weakly_canonical(*canonicalRoot_ / rest, ec);
  if (ec || !isInsideRoot(file, *canonicalRoot_)) return std::nullopt;
  return file;
}

}  // namespace nivra::pathscout
