#include "relay/scenarios.h"

#include "relay/device_scenario.h"

#include <cstdint>
#include <vector>

namespace relay {
namespace {

// One unmasked frame as a server sends it (payload up to 125 bytes).
std::vector<std::uint8_t> ShortFrame(int opcode, std::string_view payload) {
  std::vector<std::uint8_t> frame(2 + payload.size());
  frame[0] = static_cast<std::uint8_t>(0x80 | opcode);
  frame[1] = static_cast<std::uint8_t>(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) frame[2 + i] = static_cast<std::uint8_t>(payload[i]);
  return frame;
}

Answer DecideByPath(const Request& request) {
  const std::string path = request.Path();
  Answer answer;
  if (path == "/echo" || path == "/headers" || path == "/drop" || path == "/ws/device") return answer;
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
    answer.accept_value = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    return answer;
  }
  return Answer::Reject(404);
}

void HandleByPath(ws::Conn& conn, const Request& request) {
  const std::string path = request.Path();
  if (path == "/drop") return;
  if (path == "/ws/device") return ServeDevice(conn);
  if (path == "/headers" && conn.WriteText(DescribeRequest(request))) return;
  // /close: the reader answers nothing; it sees the client's close reply.
  Echo(conn, request);
}

}  // namespace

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
