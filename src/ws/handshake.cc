/*
 * Builds the client's upgrade request and computes the accept value expected back for its key, in
 * the way RFC 6455 defines them.
 */
#include "ws/handshake.h"

#include <array>
#include <cstdint>

#include "crypto/crypto.h"

namespace ws {

std::string MakeKey() {
  std::array<std::uint8_t, 16> nonce{};
  crypto::RandomBytes(nonce);
  return crypto::Base64Encode(nonce);
}

std::string AcceptKey(std::string_view key) {
  std::string text(key);
  // This is the fixed GUID of RFC 6455, and the server applies the same step, so the values match
  // only for this request's key.
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  return crypto::Base64Encode(crypto::Sha1(crypto::AsBytes(text)));
}

std::string UpgradeRequest(const Url& url, std::string_view key) {
  std::string request = "GET ";
  request += url.RequestUri();
  request += " HTTP/1.1\r\nHost: ";
  request += url.host;
  request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  request += "Sec-WebSocket-Key: ";
  request += key;
  request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return request;
}

}  // namespace ws
