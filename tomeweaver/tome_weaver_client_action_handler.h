// The program's dispatcher: takes over embedded-file and web requests from the
// framework's name-based dispatch; every other host request keeps the framework's
// handling. Routes, tried in this order:
//
//   HTTP_FILE   uri ending ".html"                       widget
//   HTTP_FILE   any other uri                            the embedded file (framework)
//   HTTP_METHOD uri exactly "index.action"               index
//   HTTP_METHOD uri exactly "/update.action"             update
//   HTTP_METHOD uri without "/" and ".action" is "json"  json
//   HTTP_METHOD any other uri                            widget
//
// So everything public under the plug-in's address is a reading page.
#pragma once

#include <string>

#include "session/action_handler.h"

namespace nivra::tomeweaver {

class TomeWeaverClientActionHandler : public ClientActionHandler {
 public:
  enum class Route { kWidget, kFile, kIndex, kUpdate, kJson };

  void getFile(IOSession& session, const Packet& packet) override;
  void httpMethod(IOSession& session, const Packet& packet) override;

  static Route fileRoute(const std::string& uri);
  static Route methodRoute(const std::string& uri);
};

}  // namespace nivra::tomeweaver
