// The optional embedded "/conf.properties", loaded once at first use.
#pragma once

namespace nivra {

class ConfigKit {
 public:
  // "server.port" read as a decimal integer, 9090 when missing; NumberFormatError
  // when it is not one.
  static int getServerPort();
  // Tests only: forget the loaded file so the next use reads it again.
  static void reloadForTests();
};

}  // namespace nivra
