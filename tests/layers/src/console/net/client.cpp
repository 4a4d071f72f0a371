// The client speaks the protocol; the server itself is not its to include.
#include "client.h"
#include "server/protocol.h"
#include "../../../server/server.h"
#include "../../app/program.h"
