#pragma once
// The connection settings and the identity kept across runs. File formats
// live in src/config; the client changes State only through its save callback.

#include <string>

namespace core {

struct Config {
  std::string Server;       // ws:// or wss:// URL, or host[:port]
  std::string Fingerprint;  // optional pin: hex prefix of the certificate's SHA-256
  std::string Enroll;       // enrollment code, sent with every login

  bool operator==(const Config&) const = default;
};

struct State {
  std::string DeviceID;   // assigned by the server at the first "welcome"
  std::string DeviceKey;  // 64 lowercase hex characters, made by the client
  std::string FixedKey;   // unattended-access key: empty or 64 characters

  bool operator==(const State&) const = default;
};

}  // namespace core
