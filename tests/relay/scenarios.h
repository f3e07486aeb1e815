#pragma once
// Named behaviours of the relay, chosen by the request path. The native
// velmora_relay serves them for the Windows tests under Wine; the in-process
// tests use the same ones.
//   /echo       101, then every message back
//   /headers    101, then one text message describing the request (request
//               line, header lines, "sni=<TLS server name>"), then echo
//   /greet      101 with the text message "willkommen" behind the head in
//               the same write, then echo
//   /close      101 with a close frame behind the head; waits for the reply
//   /drop       101, then the connection is closed at once
//   /reject     403 Forbidden
//   /noaccept   101 without Sec-WebSocket-Accept
//   /badaccept  101 with a wrong Sec-WebSocket-Accept
//   /ws/device  101; a device connection, bridged to the test's /control
//   /control    101; the test plays the relay server through it: every
//               message of the latest device connection is passed to the
//               latest control connection and back, unchanged (text as
//               text, binary as binary). Messages for a side that is not
//               connected wait until it is. This lets a test that cannot
//               serve TLS itself (the Windows tests under Wine) speak to a
//               device over wss.
//   /auto/ws/device  101; the relay itself logs every device in and opens one
//               technician session (device_scenario.h): for tests whose
//               device comes and goes on its own (agents under the service)
//   /hub/ws/device  a device logs in at a small relay of its own (device_hub.h)
//   /hub/tech   a test plays the technician for one such device (device_hub.h)
//   anything else: 404 Not Found

#include <string>

#include "relay/relay.h"

namespace relay {

Options ScenarioOptions();

// The text that /headers sends.
std::string DescribeRequest(const Request& request);

}  // namespace relay
