// What the export withholds and says it withholds.
//
// A setting's name is sensitive when, lower-cased (ASCII) and stripped of every
// character but a-z and 0-9, it contains one of "password", "token", "secret",
// "credential", "apikey", "accesskey", "privatekey", "proxy": smtp_password,
// Api-Key and mail.proxy.port are, keyword is not. Sensitive settings are listed
// without their values.
//
// The redaction list (the manifest's `redactions` and "site/redactions.json"), in
// order: each sensitive setting name; each option left false; the AI message
// entries; always last the plug-in runtime state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vaultkeep/export/site_export_records.h"

namespace nivra::vaultkeep {

bool isSensitiveName(std::string_view name);

// `settingNames` in the order of "select name from website order by name" (a NULL
// name as ""); `aiMessageArticles` from the counts.
std::vector<RedactionEntry> buildRedactions(const std::vector<std::string>& settingNames,
                                            int64_t aiMessageArticles,
                                            const SiteExportOptions& options);

}  // namespace nivra::vaultkeep
