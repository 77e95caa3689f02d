// pathscout PORT INSTANCE_ID: connects to the host on 127.0.0.1:PORT and serves it
// until the connection ends.
#include <exception>
#include <iostream>
#include <memory>

#include "embedded_resources.h"
#include "pathscout/application.h"
#include "session/nio_client.h"
#include "session/render.h"

int main(int argc, char** argv) {
  using nivra::pathscout::Application;
  try {
    nivra::installEmbeddedResources();
    nivra::NioClient client(nullptr, std::make_shared<nivra::SimpleTemplateRender>());
    return client.connectServer(nivra::programArguments(argc, argv), Application::controllers(),
                                Application::pluginAction());
  } catch (const std::exception& e) {
    // A start-up failure: nothing was connected.
    std::cerr << "pathscout: " << e.what() << std::endl;
    return 1;
  }
}
