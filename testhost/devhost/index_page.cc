/*
 * Builds the HTML of the host's two overview pages, the start page and the scheduler page, as
 * complete strings from the data handed in. Both functions gather table rows first, put a
 * placeholder row in when there are none, and then wrap the rows in a fixed frame. Neither asks a
 * program or the host for anything, so the caller has to collect statuses, links and schedules
 * beforehand. Links are used for what is only read and small posted forms for what changes
 * something, in line with the methods the host accepts. Text from outside goes through escapeHtml
 * on its way into the page.
 */
#include "testhost/devhost/index_page.h"

#include "session/base/html_escape.h"

namespace nivra::testhost::devhost {
namespace {

// A button that posts to `action`, with hidden fields.
std::string postButton(const std::string& action, const std::string& label,
                       const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  // A form and not a link, because the host answers a GET of these addresses with 405. The caller
  // passes plain text; action, names, values and label are escaped here and must not be escaped
  // beforehand.
  std::string out = "<form method=\"post\" action=\"" + escapeHtml(action) + "\">";
  for (const auto& [name, value] : fields) {
    out += "<input type=\"hidden\" name=\"" + escapeHtml(name) + "\" value=\"" + escapeHtml(value) + "\">";
  }
  return out + "<button type=\"submit\">" + escapeHtml(label) + "</button></form>";
}

// Escapes both arguments itself, so callers pass the plain address and label.
std::string link(const std::string& href, const std::string& label) {
  return "<a href=\"" + escapeHtml(href) + "\">" + escapeHtml(label) + "</a>";
}

}  // namespace

// The attributes on these pages stand in double quotes, and that is the kind asked for here. New
// markup should keep to double quotes.
std::string escapeHtml(const std::string& text) {
  return text::escapeHtml(text, text::HtmlQuotes::kDouble);
}

std::string indexPageHtml(const std::vector<DevHost::ProgramView>& programs,
                          const std::vector<std::pair<std::string, std::string>>& blogLinks) {
  std::string rows;
  for (const auto& p : programs) {
    std::string links;
    // A skipped program was never started, so its row gets no links and no buttons, only its
    // status and note.
    if (p.status != "skipped") {
      std::string base = "/" + p.shortName;
      // A program that is not connected answers no page.
      bool answers = p.status == "registered";
      if (answers && p.adminPage) links = link(base + "/", "admin page");
      if (answers && !p.publicPages.empty()) {
        if (!links.empty()) links += " &middot; ";
        links += "public pages:";
        for (const auto& page : p.publicPages) links += " " + link(page, page);
      }
      // Tells a registered program without pages to link from one that is not connected and so
      // cannot answer.
      if (links.empty()) links = answers ? "<small>no admin page</small>" : "<small>no pages</small>";
      std::string host = "/_host" + base;
      links += "<br><small>";
      // These names are also the last part of the address, so each must be a view the host serves;
      // otherwise the page links to a 404.
      for (const char* view : {"packets", "settings", "notifications", "uploads", "fetches",
                               "stdout", "stderr", "process"}) {
        links += link(host + "/" + view, view) + " ";
      }
      // Offered whatever the status, so that a program that has exited can be started again from
      // here.
      links += "</small><div class=\"actions\">" + postButton(host + "/restart", "restart");
      for (const auto& key : p.capabilities) {
        // The key goes into a hidden field and not into the address, so it needs no
        // percent-encoding.
        links += postButton(host + "/capability", "run " + key, {{"key", key}});
      }
      links += "</div>";
    }
    rows += "<tr><td><b>" + escapeHtml(p.shortName) + "</b><br><small>" + escapeHtml(p.version) +
            "</small></td><td>" + escapeHtml(p.status) +
            (p.note.empty() ? "" : "<br><small>" + escapeHtml(p.note) + "</small>") + "</td><td>" +
            links + "</td><td><small>" + escapeHtml(p.workDir) + "</small></td></tr>\n";
  }
  // The colspan has to match the four headings of the table below.
  if (rows.empty()) rows = "<tr><td colspan=\"4\">No programs.</td></tr>\n";
  std::string blog;
  for (const auto& [href, label] : blogLinks) blog += (blog.empty() ? "" : " &middot; ") + link(href, label);
  if (!blog.empty()) blog += " &middot; ";
  blog += link("/_host/programs", "programs as JSON") + " &middot; " +
          link("/runtime-scheduler", "the scheduler");
  // On narrow screens the style stacks the cells and hides the first row, so the headings have to
  // remain the first row of the table.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>Development host</title>"
         "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         "td,th{border:1px solid #ccc;padding:.4em .8em;text-align:left;vertical-align:top}"
         ".actions form{display:inline-block;margin:.3em .3em 0 0}"
         "@media (max-width:40em){body{margin:.5em}table,tr,td,th{display:block}"
         "tr:first-child{display:none}td{border:0;padding:.2em 0}tr{border-top:1px solid #ccc;"
         "padding:.5em 0}}"
         "</style></head><body>\n<h1>Development host</h1>\n"
         "<table><tr><th>program</th><th>status</th><th>pages</th><th>working directory</th></tr>\n" +
         rows + "</table>\n<p>" + blog + "</p>\n" +
         "<p><small>Below a program's address: / is its index page (index.action), one "
         "segment such as /json is an admin call (/json.action), paths with a file name "
         "and /static/... are files (HTTP_FILE), longer paths are public pages.</small></p>\n"
         "</body></html>\n";
}

std::string schedulerPageHtml(const std::vector<ScheduleRow>& rows) {
  // Gives a schedule's field as text: "-" when it is absent or null, a string without its quotes,
  // and other values as JSON, so the number 5 becomes "5".
  auto text = [](const json::Json& schedule, const char* key) {
    auto it = schedule.find(key);
    if (it == schedule.end() || it->is_null()) return std::string("-");
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  std::string body;
  for (const auto& row : rows) {
    const json::Json& s = row.schedule;
    bool found = s.value("success", false);
    // A schedule without success counts as not found and shows its error message, or "-" if it has
    // none. One that was found but does not say whether it is enabled counts as enabled.
    std::string state = !found ? "not scheduled: " + text(s, "errorMessage")
                        : s.value("enabled", true) ? "enabled" : "disabled";
    body += "<tr><td>" + escapeHtml(row.shortName) + "</td><td><b>" + escapeHtml(row.key) +
            "</b><br><small>" + escapeHtml(row.label) + "</small></td><td><code>" +
            escapeHtml(text(s, "cron")) + "</code></td><td>" + escapeHtml(text(s, "timezone")) +
            "</td><td>" + escapeHtml(state) + "</td><td>" + escapeHtml(text(s, "nextRunAt")) +
            "</td><td>" + escapeHtml(text(s, "lastRunAt")) + "</td><td>" +
            postButton("/_host/" + row.shortName + "/capability", "run now", {{"key", row.key}}) +
            "</td></tr>\n";
  }
  // Eight columns, including the unnamed last one that holds the button.
  if (body.empty()) body = "<tr><td colspan=\"8\">No program declares a scheduled capability.</td></tr>\n";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>Scheduler - development host</title>"
         "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         "td,th{border:1px solid #ccc;padding:.4em .8em;text-align:left;vertical-align:top}"
         "form{margin:0}@media (max-width:40em){body{margin:.5em}table,tr,td,th{display:block}"
         "tr:first-child{display:none}td{border:0;padding:.2em 0}tr{border-top:1px solid #ccc;"
         "padding:.5em 0}}</style></head><body>\n<h1>Scheduler</h1>\n"
         "<p>The schedules the host keeps for the programs' scheduled capabilities, as it "
         "answers their SCHEDULER_QUERY. The development host runs nothing by itself: "
         "\"run now\" invokes a capability once.</p>\n"
         "<table><tr><th>program</th><th>capability</th><th>cron</th><th>time zone</th>"
         "<th>state</th><th>next run</th><th>last run</th><th></th></tr>\n" +
         body + "</table>\n<p>" + link("/", "Programs") + "</p>\n</body></html>\n";
}

}  // namespace nivra::testhost::devhost
