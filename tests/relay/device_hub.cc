/*
 * Runs the hub's two kinds of connection, each on its own relay thread. ServeDevice logs a device
 * in from its hello and records its Conn in devices_. ServeTechnician waits for that record,
 * attaches by storing its own Conn, a new sid and the password there, and sends the device a
 * "request". From then on the device loop answers the challenge and forwards session text to the
 * technician, while the technician loop forwards "end"; devices_ is touched only under mu_, and
 * each loop clears only a pointer that still names its own Conn.
 */
#include "relay/device_hub.h"

#include <chrono>
#include <thread>

#include "proto/credentials.h"
#include "proto/msg.h"

namespace relay {
namespace {

std::string Text(const std::vector<std::uint8_t>& payload) { return std::string(payload.begin(), payload.end()); }

void Send(ws::Conn& conn, const proto::Msg& msg) { (void)conn.WriteText(proto::EncodeMsg(msg)); }

proto::Msg Make(const char* type, const std::string& sid = {}) {
  proto::Msg msg;
  msg.T = type;
  msg.Sid = sid;
  return msg;
}

}  // namespace

void DeviceHub::ServeDevice(ws::Conn& conn) {
  auto first = conn.Read();
  if (!first.ok() || first->opcode != ws::kText) return;
  proto::Msg hello;
  if (proto::DecodeMsg(Text(first->payload), hello) || hello.T != "hello") return;

  std::string id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (hello.ID.empty()) {
      if (hello.Enroll == kRefusedCode) {
        proto::Msg error = Make("error");
        error.Reason = "enroll";
        Send(conn, error);
        return;
      }
      // IDs come from a counter: the first enrollment gets 418205337 and the second 418206448.
      id = std::to_string(418205337 + 1111 * next_id_++);
      devices_[id].key = hello.Key;
    } else {
      id = hello.ID;
      auto it = devices_.find(id);
      if (it == devices_.end()) {
        devices_[id].key = hello.Key;
      } else if (it->second.key != hello.Key) {
        proto::Msg error = Make("error");
        error.Reason = "key";
        Send(conn, error);
        return;
      }
    }
    // A later login under the same ID takes over this slot; the older loop's exit then leaves the
    // pointer alone because of the equality check after the read loop.
    devices_[id].conn = &conn;
    proto::Msg welcome = Make("welcome");
    welcome.ID = id;
    // The welcome goes out before the lock is released, and a technician can find this Conn only
    // under the lock, so its "request" never arrives ahead of the welcome.
    Send(conn, welcome);
  }

  for (;;) {
    auto message = conn.Read();
    if (!message.ok()) break;
    if (message->opcode == ws::kBinary) {
      Send(conn, Make("ack"));
      continue;
    }
    const std::string text = Text(message->payload);
    proto::Msg msg;
    (void)proto::DecodeMsg(text, msg);
    std::lock_guard<std::mutex> lock(mu_);
    Device& device = devices_[id];
    // A challenge is answered only for the attached session's sid, with a proof made from the
    // password the technician gave.
    if (msg.T == "challenge" && msg.Sid == device.sid) {
      proto::Msg auth = Make("auth", msg.Sid);
      auth.Proof = proto::Proof(proto::PasswordKey(device.password), msg.Nonce, id);
      Send(conn, auth);
    } else if (device.tech != nullptr && msg.Sid == device.sid && !msg.Sid.empty()) {
      (void)device.tech->WriteText(text);
    }
  }

  std::lock_guard<std::mutex> lock(mu_);
  Device& device = devices_[id];
  if (device.conn == &conn) device.conn = nullptr;
  // Closing the technician's Conn makes its read in ServeTechnician fail, which ends that session
  // too.
  if (device.tech != nullptr) (void)device.tech->Close();
}

void DeviceHub::ServeTechnician(ws::Conn& conn) {
  auto first = conn.Read();
  if (!first.ok() || first->opcode != ws::kText) return;
  proto::Msg ask;
  if (proto::DecodeMsg(Text(first->payload), ask)) return;

  std::string sid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = devices_.find(ask.ID);
      // A device is taken only when it exists, is logged in and has no technician; otherwise this
      // polls every 50 ms until the 10 s deadline passes.
      if (it != devices_.end() && it->second.conn != nullptr && it->second.tech == nullptr) {
        Device& device = it->second;
        sid = "s" + std::to_string(++next_sid_);
        device.tech = &conn;
        device.sid = sid;
        device.password = ask.Password;
        proto::Msg request = Make("request", sid);
        request.Operator = "Testtechniker";
        Send(*device.conn, request);
        break;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      (void)conn.WriteText(R"({"t":"error","reason":"offline"})");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  for (;;) {
    auto message = conn.Read();
    if (!message.ok()) break;
    proto::Msg msg;
    (void)proto::DecodeMsg(Text(message->payload), msg);
    if (msg.T != "end") continue;
    std::lock_guard<std::mutex> lock(mu_);
    Device& device = devices_[ask.ID];
    if (device.conn != nullptr) Send(*device.conn, Make("end", sid));
  }

  std::lock_guard<std::mutex> lock(mu_);
  Device& device = devices_[ask.ID];
  if (device.tech == &conn) {
    if (device.conn != nullptr) Send(*device.conn, Make("end", sid));
    device.tech = nullptr;
    device.sid.clear();
  }
}

DeviceHub& SharedHub() {
  static DeviceHub* hub = new DeviceHub();  // outlives the relays' threads
  return *hub;
}

}  // namespace relay
