#include "testhost/devhost/index_page.h"

#include "session/base/html_escape.h"

namespace nivra::testhost::devhost {

std::string escapeHtml(const std::string& text) {
  return text::escapeHtml(text, text::HtmlQuotes::kDouble);
}

std::string indexPageHtml(const std::vector<DevHost::ProgramView>& programs) {
  std::string rows;
  for (const auto& p : programs) {
    std::string links;
    if (p.status != "skipped") {
      std::string base = "/" + escapeHtml(p.shortName);
      links = "<a href=\"" + base + "/\">admin page</a>";
      if (p.publicRoot) {
        links += " &middot; public pages: <a href=\"/sort/guide\">/sort/guide</a>, "
                 "<a href=\"/1.html\">/1.html</a>";
      }
      std::string host = "/_host" + base;
      links += "<br><small>";
      for (const char* view : {"packets", "settings", "notifications", "uploads", "fetches",
                               "stdout", "stderr", "process"}) {
        links += "<a href=\"" + host + "/" + view + "\">" + view + "</a> ";
      }
      links += "<a href=\"" + host + "/restart\">restart</a></small>";
    }
    rows += "<tr><td><b>" + escapeHtml(p.shortName) + "</b><br><small>" + escapeHtml(p.version) +
            "</small></td><td>" + escapeHtml(p.status) +
            (p.note.empty() ? "" : "<br><small>" + escapeHtml(p.note) + "</small>") + "</td><td>" +
            links + "</td><td><small>" + escapeHtml(p.workDir) + "</small></td></tr>\n";
  }
  if (rows.empty()) rows = "<tr><td colspan=\"4\">No programs.</td></tr>\n";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Development host</title>"
         "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         "td,th{border:1px solid #ccc;padding:.4em .8em;text-align:left;vertical-align:top}"
         "</style></head><body>\n<h1>Development host</h1>\n"
         "<table><tr><th>program</th><th>status</th><th>pages</th><th>working directory</th></tr>\n" +
         rows +
         "</table>\n<p>Sample blog: <a href=\"/_blog/\">/_blog/</a> (API: "
         "<a href=\"/_blog/api/article?size=50000\">articles</a>, "
         "<a href=\"/_blog/api/cache\">categories</a>) &middot; "
         "<a href=\"/_host/programs\">programs as JSON</a></p>\n"
         "<p><small>Below a program's address: / is its index page (index.action), one "
         "segment such as /json is an admin call (/json.action), paths with a file name "
         "and /static/... are files (HTTP_FILE), longer paths are public pages.</small></p>\n"
         "</body></html>\n";
}

}  // namespace nivra::testhost::devhost
