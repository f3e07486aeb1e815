#pragma once
// A proxy's answer to CONNECT, read with the same limits as the WebSocket
// upgrade's response (ReadHttpResponse: a bounded head; the caller's read
// deadline bounds the time). Only the head is read; bytes behind it stay in
// the reader (behind a 2xx they are already the server's).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "ws/buffered_reader.h"

namespace ws {

// One "Proxy-Authenticate" offer.
struct ProxyChallenge {
  std::string scheme;               // "Negotiate", "NTLM", "Basic", ...
  std::vector<std::uint8_t> token;  // the decoded token after the scheme; empty if none
};

struct ProxyAnswer {
  enum class Kind {
    kOpen,          // 2xx: the tunnel is up
    kAuthenticate,  // 407
    kRefused,       // anything else
  };
  Kind kind = Kind::kRefused;
  std::string status;                        // code and reason phrase as received
  std::vector<ProxyChallenge> challenges;    // offers of a 407, in the order received
  bool keep_alive = false;                   // the connection may carry another request
  std::optional<std::uint64_t> body_length;  // Content-Length; none when unknown
};

base::Result<ProxyAnswer> ReadProxyAnswer(BufferedReader& reader);

// Standard Base64 (with padding) to bytes; none when malformed.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace ws
