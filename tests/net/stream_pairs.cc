/*
 * Builds the two connected ends that the shared stream tests run on. One kind is the in-memory
 * pair with a 256 KiB bound. The other is a loopback TCP connection, dialled to a fresh listener
 * and then accepted. Any failing step returns its error unchanged.
 */
#include "stream_pairs.h"


#include "net/dial.h"
#include "support/memory_stream.h"
#include "support/tcp_listener.h"

namespace nettest {

std::string PairKindName(PairKind kind) { return kind == PairKind::kMemory ? "Memory" : "Tcp"; }

base::Result<StreamPair> MakePair(PairKind kind) {
  if (kind == PairKind::kMemory) {
    // Bounded like a socket buffer, so writes can block.
    auto [a, b] = testsupport::MakeStreamPair(256 * 1024);
    return StreamPair{std::move(a), std::move(b)};
  }
  auto listener = testsupport::TcpListener::Listen();
  if (!listener.ok()) return listener.error();
  auto client = net::DialTcp("127.0.0.1", (*listener)->Port(), std::chrono::seconds(10));
  if (!client.ok()) return client.error();
  auto server = (*listener)->Accept(std::chrono::seconds(10));
  if (!server.ok()) return server.error();
  return StreamPair{std::move(*client), std::move(*server)};
}

}  // namespace nettest
