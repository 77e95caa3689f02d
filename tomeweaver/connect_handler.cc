#include "tomeweaver/connect_handler.h"

namespace nivra::tomeweaver {

void ConnectHandler::handler(IOSession& /*session*/) {}

}  // namespace nivra::tomeweaver
