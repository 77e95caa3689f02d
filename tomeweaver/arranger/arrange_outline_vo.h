// One entry of the public page's outline. The page template reads `title`, `url`
// and `active` by name.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::tomeweaver {

struct ArrangeOutlineVO {
  // The entry's number, ". " and the article title ("3. Intro").
  std::optional<std::string> title;
  std::optional<std::string> url;
  bool active = false;

  const std::optional<std::string>& getTitle() const { return title; }
  const std::optional<std::string>& getUrl() const { return url; }
  bool getActive() const { return active; }
};
NIVRA_RECORD(ArrangeOutlineVO, title, url, active)

}  // namespace nivra::tomeweaver
