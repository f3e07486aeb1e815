#pragma once
// "/auto/ws/device" (a device whose server is configured as ".../auto"): a
// relay that admits the device by itself and opens one technician session
// through it, for the Windows tests that run agents under the service:
//   hello        -> welcome with kDeviceId, then set_fixed with kFixedKey
//   fixed_result -> request for session kSessionId by kOperator
//   challenge    -> auth with the proof made with kFixedKey
//   binary       -> ack (the stream keeps going)
// Everything else is read and ignored until the connection ends.

#include <string_view>

#include "relay/relay.h"

namespace relay {

inline constexpr std::string_view kDeviceId = "100200300";
inline constexpr std::string_view kSessionId = "s-1";
inline constexpr std::string_view kOperator = "Pr\xC3\xBC" "fer";
// The unattended-access key the relay hands the device (64 hex characters).
inline constexpr std::string_view kFixedKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

void ServeDevice(ws::Conn& conn);

}  // namespace relay
