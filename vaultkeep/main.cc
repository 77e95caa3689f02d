// vaultkeep PORT INSTANCE_ID: connects to the host on 127.0.0.1:PORT and serves it
// until the connection ends. Before that it checks its own settings and removes what
// earlier runs that were killed left in tmp/.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/dao_log.h"
#include "embedded_resources.h"
#include "session/base/path_kit.h"
#include "session/nio_client.h"
#include "session/render.h"
#include "vaultkeep/application.h"
#include "vaultkeep/backup/dump_stall.h"
#include "vaultkeep/backup/leftovers.h"

int main(int argc, char** argv) {
  using nivra::vaultkeep::Application;
  try {
    nivra::installEmbeddedResources();
    // The data-access library writes into the web-server library's log.
    nivra::dao::useDaoLoggerSource(nivra::dao::webLoggerUtilSource());
    std::vector<std::string> args = nivra::programArguments(argc, argv);
    nivra::vaultkeep::DumpStall::configuredSeconds();  // a wrong value stops us here
    nivra::vaultkeep::Leftovers::sweepTmp(nivra::PathKit::getTmpPath());
    nivra::NioClient client(nullptr, std::make_shared<nivra::SimpleTemplateRender>());
    return client.connectServer(args, Application::controllers(), Application::pluginAction(),
                                Application::services());
  } catch (const std::exception& e) {
    // A start-up failure: nothing was connected.
    std::cerr << "vaultkeep: " << e.what() << std::endl;
    return 1;
  }
}
