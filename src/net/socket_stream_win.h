#pragma once
// A net::Stream over a connected Winsock socket, for dialled and accepted
// connections alike.
//
// Reads and writes are overlapped operations, each direction with its own
// completion event; a blocked call waits on that event, the stream's close
// event and a wake event that deadline changes set, so Close and new
// deadlines take effect at once without polling. Writers are serialised
// internally; one reader may run alongside them. Close waits until blocked
// calls have left (they are cancelled at once), then closes the socket.

#include <memory>
#include <string>

#include "base/error.h"
#include "net/handles_win.h"
#include "net/stream.h"

namespace net::win {

// Takes ownership of `socket`; `peer` ("host:port") names the connection in
// error messages. Clears any event selection and non-blocking mode the
// socket inherited (e.g. from a listening socket).
base::Result<std::unique_ptr<Stream>> MakeSocketStream(UniqueSocket socket, std::string peer);

// "address:port" of the socket's peer, or "?" if unknown.
std::string PeerName(SOCKET socket);

}  // namespace net::win
