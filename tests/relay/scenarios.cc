/*
 * Maps a request path to a handshake answer and to a connection handler, and supplies both as
 * relay Options. DecideByPath picks the answer: most known paths get the default one, some get a
 * frame written behind the head, a missing or fixed accept value, or a rejection status, and
 * unknown paths get 404. HandleByPath then serves the upgraded connection. It drops it, bridges it
 * through the process-wide DeviceBridge, hands it to the device scenario or the shared hub, or
 * echoes it, after sending the request description first for /headers.
 */
#include "relay/scenarios.h"

#include "relay/device_scenario.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "relay/device_hub.h"

namespace relay {
namespace {

// Passes messages between the latest device connection and the latest
// control connection; one per process, so a device on the wss relay meets
// the control on the plain one.
class DeviceBridge {
 public:
  // Registers conn as the chosen side, replacing any earlier one, so only the latest connection
  // receives. It first flushes what is queued for that side, then forwards each message it reads
  // to the other side until a read fails. When the other side is absent or Write returns an error,
  // the message is queued instead, so nothing read is lost. One failing write during the flush
  // stops it and leaves the rest queued.
  void Serve(ws::Conn& conn, bool device) {
    {
      std::lock_guard lock(mu_);
      Side(device) = &conn;
      // What waited for this side goes out first, in order.
      std::deque<ws::Message>& waiting = Waiting(device);
      while (!waiting.empty()) {
        if (Write(conn, waiting.front())) break;
        waiting.pop_front();
      }
    }
    for (;;) {
      base::Result<ws::Message> msg = conn.Read();
      // The lock is taken only after a read returns, so a blocked read never holds it, while
      // writes happen under it and keep their order against a concurrent flush.
      std::lock_guard lock(mu_);
      if (!msg.ok()) {
        // The side is cleared only if it still points at this conn; a newer connection that
        // replaced it stays registered.
        if (Side(device) == &conn) Side(device) = nullptr;
        return;
      }
      ws::Conn* other = Side(!device);
      if (other == nullptr || Write(*other, *msg)) Waiting(!device).push_back(std::move(*msg));
    }
  }

 private:
  static base::Error Write(ws::Conn& conn, const ws::Message& msg) {
    if (msg.opcode == ws::kBinary) return conn.WriteBinary(msg.payload);
    // Text payload bytes are viewed as chars in place, and every opcode other than binary is
    // written as text.
    return conn.WriteText(std::string_view(reinterpret_cast<const char*>(msg.payload.data()), msg.payload.size()));
  }
  // Returns a reference so callers can reassign the stored pointer itself.
  ws::Conn*& Side(bool device) { return device ? device_ : control_; }
  std::deque<ws::Message>& Waiting(bool device) { return device ? to_device_ : to_control_; }

  std::mutex mu_;  // guards everything below; held while writing
  ws::Conn* device_ = nullptr;
  ws::Conn* control_ = nullptr;
  std::deque<ws::Message> to_device_;
  std::deque<ws::Message> to_control_;
};

// A function-local static, so every connection in the process, whichever listener accepted it,
// meets the same bridge.
DeviceBridge& Bridge() {
  static DeviceBridge bridge;
  return bridge;
}

// One unmasked frame as a server sends it (payload up to 125 bytes).
std::vector<std::uint8_t> ShortFrame(int opcode, std::string_view payload) {
  // The FIN bit goes into the first byte and the length unmasked into the second; "willkommen"
  // yields two header bytes plus ten payload bytes, 12 in all.
  std::vector<std::uint8_t> frame(2 + payload.size());
  frame[0] = static_cast<std::uint8_t>(0x80 | opcode);
  frame[1] = static_cast<std::uint8_t>(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) frame[2 + i] = static_cast<std::uint8_t>(payload[i]);
  return frame;
}

Answer DecideByPath(const Request& request) {
  const std::string path = request.Path();
  Answer answer;
  // These paths take the default answer; what they do is chosen later in HandleByPath.
  if (path == "/echo" || path == "/headers" || path == "/drop" || path == "/ws/device" || path == "/control" ||
      path == "/auto/ws/device") {
    return answer;
  }
  if (DeviceHub::IsDevicePath(path) || DeviceHub::IsTechnicianPath(path)) return answer;
  if (path == "/greet") {
    answer.trailing = ShortFrame(ws::kText, "willkommen");
    return answer;
  }
  if (path == "/close") {
    answer.trailing = ShortFrame(ws::kClose, "");
    return answer;
  }
  if (path == "/reject") return Answer::Reject(403);
  if (path == "/noaccept") {
    answer.send_accept = false;
    return answer;
  }
  if (path == "/badaccept") {
    // A constant, used whatever key the request carried.
    answer.accept_value = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    return answer;
  }
  return Answer::Reject(404);
}

void HandleByPath(ws::Conn& conn, const Request& request) {
  const std::string path = request.Path();
  if (path == "/drop") return;
  // The bool selects the side: true for /ws/device, false for /control.
  if (path == "/ws/device" || path == "/control") return Bridge().Serve(conn, path == "/ws/device");
  if (path == "/auto/ws/device") return ServeDevice(conn);
  if (DeviceHub::IsDevicePath(path)) return SharedHub().ServeDevice(conn);
  if (DeviceHub::IsTechnicianPath(path)) return SharedHub().ServeTechnician(conn);
  // If writing the description fails, the connection is left at once; otherwise /headers continues
  // into the echo.
  if (path == "/headers" && conn.WriteText(DescribeRequest(request))) return;
  // /close: the reader answers nothing; it sees the client's close reply.
  Echo(conn, request);
}

}  // namespace

// Gives the request line, one "name: value" line per field in header.fields order, then "sni=" and
// the server name, with no newline after it.
std::string DescribeRequest(const Request& request) {
  std::string text = request.request_line + "\n";
  for (const auto& [name, value] : request.header.fields) text += name + ": " + value + "\n";
  text += "sni=" + request.server_name;
  return text;
}

Options ScenarioOptions() {
  Options options;
  options.decide = DecideByPath;
  options.handler = HandleByPath;
  return options;
}

}  // namespace relay
