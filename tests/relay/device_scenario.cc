/*
 * Plays a relay that walks one device through unattended setup: each recognised text message is
 * answered with the next step, binary frames get an ack, and the loop returns on the first failed
 * read or write.
 */
#include "relay/device_scenario.h"

#include <string>

#include "proto/credentials.h"
#include "proto/msg.h"

namespace relay {

void ServeDevice(ws::Conn& conn) {
  for (;;) {
    base::Result<ws::Message> message = conn.Read();
    if (!message.ok()) return;
    if (message->opcode == ws::kBinary) {
      if (conn.WriteText(R"({"t":"ack"})")) return;
      continue;
    }
    if (message->opcode != ws::kText) continue;
    proto::Msg in;
    // Text that does not decode is skipped without an answer.
    if (proto::DecodeMsg(std::string(message->payload.begin(), message->payload.end()), in)) continue;
    proto::Msg out;
    if (in.T == "hello") {
      out.T = "welcome";
      out.ID = std::string(kDeviceId);
      if (conn.WriteText(proto::EncodeMsg(out))) return;
      // Reset so that set_fixed does not carry the welcome's ID.
      out = {};
      out.T = "set_fixed";
      out.Key = std::string(kFixedKey);
      out.Nonce = "fixed-1";
    } else if (in.T == "fixed_result") {
      out.T = "request";
      out.Sid = std::string(kSessionId);
      out.Operator = std::string(kOperator);
    } else if (in.T == "challenge") {
      out.T = "auth";
      out.Sid = in.Sid;
      out.Proof = proto::Proof(kFixedKey, in.Nonce, kDeviceId);
    } else {
      continue;
    }
    if (conn.WriteText(proto::EncodeMsg(out))) return;
  }
}

}  // namespace relay
