// velmora.exe -agent as a process of its own, with the machine data
// directory moved to a temporary ProgramData. The test plays the relay
// server: the agent dials the native test relay over wss with a pinned
// certificate, and the relay passes its messages to this test's /control
// connection and back.

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/screen_update.h"
#include "proto/credentials.h"
#include "proto/msg.h"
#include "service/status_file.h"
#include "support/cannot_run.h"
#include "win/named_events_win.h"
#include "ws/conn.h"
#include "support/proxy_settings_win.h"
#include "support/relay_info.h"
#include "support/wait_and_read.h"

namespace {

using testsupport::ReadFile;
using testsupport::WaitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The build gives the executable's path as the host sees it; Wine reaches
// the host's root through drive Z:.
std::wstring ExePath() {
  std::string path = VELMORA_EXE;
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return std::wstring(path.begin(), path.end());
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The test's end of the relay: a reader thread queues what the device sends.
class Control {
 public:
  explicit Control(std::unique_ptr<ws::Conn> conn) : conn_(std::move(conn)) {
    reader_ = std::thread([this] {
      for (;;) {
        base::Result<ws::Message> msg = conn_->Read();
        std::lock_guard lock(m_);
        if (!msg.ok()) {
          closed_ = true;
          cv_.notify_all();
          return;
        }
        inbox_.push_back(std::move(*msg));
        cv_.notify_all();
      }
    });
  }
  ~Control() {
    conn_->Close();
    reader_.join();
  }

  bool Send(const std::string& json) { return conn_->WriteText(json).ok(); }

  // The next message of `opcode`; others of the other kind stay queued.
  std::optional<ws::Message> Next(int opcode, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(m_);
    std::optional<ws::Message> found;
    cv_.wait_for(lock, timeout, [&] {
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
        if (it->opcode == opcode) {
          found = std::move(*it);
          inbox_.erase(it);
          return true;
        }
      }
      return closed_;
    });
    return found;
  }

  // The next control message of type `type`, skipping others.
  std::optional<proto::Msg> NextOfType(const std::string& type, std::chrono::milliseconds timeout = 20s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      std::optional<ws::Message> msg = Next(ws::kText, left);
      if (!msg) return std::nullopt;
      proto::Msg decoded;
      (void)proto::DecodeMsg(std::string(msg->payload.begin(), msg->payload.end()), decoded);
      if (decoded.T == type) return decoded;
    }
  }

 private:
  std::unique_ptr<ws::Conn> conn_;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<ws::Message> inbox_;
  bool closed_ = false;
};

class AgentProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("velmora-agent-" + std::to_string(random()));
    machine_ = root_ / "KorvelTessaron";
    fs::create_directories(root_);
  }

  void TearDown() override {
    if (process_) {
      if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, 10000);
      ::CloseHandle(process_);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Starts velmora.exe with `args` and ProgramData pointing at our root.
  void Start(const std::wstring& args) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ProgramData", root_.wstring().c_str()));
    std::wstring command = L"\"" + ExePath() + L"\" " + args;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &info))
        << "CreateProcessW failed: " << ::GetLastError();
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
  }

  // The exit code once the process has ended within `timeout`; none if not.
  std::optional<DWORD> ExitCode(std::chrono::milliseconds timeout) {
    if (::WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }

  std::string Log() { return ReadFile(machine_ / "service.log"); }

  service::SvcStatusFile Status() {
    service::SvcStatusFile status;
    (void)service::ReadStatusFile(machine_, &status);
    return status;
  }

  fs::path root_;
  fs::path machine_;
  HANDLE process_ = nullptr;
};

TEST_F(AgentProcessTest, WithoutConfigurationLogsAndEndsWithCodeZero) {
  Start(L"-agent");
  const std::optional<DWORD> code = ExitCode(60s);
  ASSERT_TRUE(code) << "the agent did not end";
  EXPECT_EQ(*code, 0u);
  EXPECT_NE(Log().find("Agent: keine Konfiguration gefunden\r\n"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(machine_ / "status.json"));
}

TEST_F(AgentProcessTest, AQuitEventSquattedByAnotherUserIsReportedAndIgnored) {
  // Made first by "another user" with an access list of their own and set:
  // an agent that trusted it would end at once, before reading anything.
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;0x1f0003;;;WD)",
                                                                    SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  HANDLE squatted = ::CreateEventW(&attributes, TRUE, TRUE, std::wstring(win::kAgentQuitEventName).c_str());
  ::LocalFree(sd);
  if (squatted == nullptr) VELMORA_NOT_ON_THIS_PLATFORM("cannot create an event owned by someone else here");
  Start(L"-agent");
  const std::optional<DWORD> code = ExitCode(60s);
  ::CloseHandle(squatted);
  ASSERT_TRUE(code) << "the agent did not end";
  EXPECT_EQ(*code, 0u);
  const std::string log = Log();
  EXPECT_NE(log.find("Ereignis Global\\KorvelTessaronAgentQuit geh\xC3\xB6rt S-1-5-21-1-2-3-1001 \xE2\x80\x93 nicht "
                     "verwendet\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Beenden-Signal"), std::string::npos) << log;
  EXPECT_NE(log.find("Agent: keine Konfiguration gefunden\r\n"), std::string::npos) << log;
}

TEST_F(AgentProcessTest, LogsInAdmitsStreamsTakesInputDisconnectsAndQuits) {
  const std::map<std::string, std::string> relay = testsupport::RelayInfo();
  if (!relay.count("ws") || !relay.count("wss") || !relay.count("sha256")) VELMORA_CANNOT_RUN("VELMORA_RELAY not set");
  const std::string host = relay.count("name") ? relay.at("name") : "localhost";

  auto dialed = ws::Conn::Dial("ws://127.0.0.1:" + relay.at("ws") + "/control", nullptr, 10s);
  ASSERT_TRUE(dialed.ok()) << dialed.error().message();
  Control control(std::move(*dialed));

  fs::create_directories(machine_);
  WriteFile(machine_ / "korvel-client.json", "{\"server\":\"wss://" + host + ":" + relay.at("wss") +
                                                 "\",\"fingerprint\":\"" + relay.at("sha256") +
                                                 "\",\"enroll\":\"CODE-1\"}");
  ::SetCursorPos(5, 5);
  Start(L"-agent -secure -desk=Winlogon");

  // Login.
  const std::optional<proto::Msg> hello = control.NextOfType("hello", 60s);
  ASSERT_TRUE(hello) << Log();
  EXPECT_EQ(hello->Enroll, "CODE-1");
  EXPECT_EQ(hello->Key.size(), 64u);
  {
    // Written once before connecting: a new device has no ID yet.
    const service::SvcStatusFile before = Status();
    EXPECT_EQ(before.ID, "");
    EXPECT_FALSE(before.Password.empty());
    EXPECT_FALSE(before.Connected);
    EXPECT_FALSE(before.InSession);
    EXPECT_EQ(before.Err, "");
  }
  ASSERT_TRUE(control.Send(R"({"t":"welcome","id":"D-4711"})"));
  ASSERT_TRUE(WaitFor([&] { return Status().Connected; }, 30s)) << Log();
  {
    const std::string raw = ReadFile(machine_ / "status.json");
    const service::SvcStatusFile status = Status();
    EXPECT_EQ(status.ID, "D-4711");
    EXPECT_FALSE(status.InSession);
    EXPECT_FALSE(status.HasFixed);
    EXPECT_EQ(status.Err, "");
    EXPECT_FALSE(status.Password.empty());
    // The written form, byte for byte.
    EXPECT_EQ(raw, "{\n  \"id\": \"D-4711\",\n  \"password\": \"" + status.Password +
                       "\",\n  \"connected\": true,\n  \"inSession\": false,\n  \"hasFixed\": false,\n  \"err\": \"\"\n}");
  }
  EXPECT_TRUE(fs::exists(machine_ / "state.json"));

  // Admission with a proof made from the password the status file shows.
  const std::string password = Status().Password;
  ASSERT_TRUE(control.Send(R"({"t":"request","sid":"s1","operator":"Techniker A"})"));
  const std::optional<proto::Msg> challenge = control.NextOfType("challenge");
  ASSERT_TRUE(challenge) << Log();
  const std::string proof = proto::Proof(proto::PasswordKey(password), challenge->Nonce, "D-4711");
  ASSERT_TRUE(control.Send(R"({"t":"auth","sid":"s1","proof":")" + proof + R"("})"));
  const std::optional<proto::Msg> accept = control.NextOfType("accept");
  ASSERT_TRUE(accept) << Log();
  const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  EXPECT_EQ(accept->W, width);
  EXPECT_EQ(accept->H, height);
  ASSERT_TRUE(WaitFor([&] { return Status().InSession; }, 20s));

  // The first update shows the whole desktop as tiles.
  const std::optional<ws::Message> update = control.Next(ws::kBinary);
  ASSERT_TRUE(update) << "no screen update";
  const auto tiles = coretest::ParseUpdate(update->payload);
  ASSERT_TRUE(tiles);
  ASSERT_FALSE(tiles->empty());
  std::int64_t area = 0;
  for (const coretest::Tile& tile : *tiles) {
    area += static_cast<std::int64_t>(tile.w) * tile.h;
    EXPECT_EQ(coretest::DecodeTile(tile).size(), static_cast<std::size_t>(tile.w) * tile.h * 4);
  }
  EXPECT_EQ(area, static_cast<std::int64_t>(width) * height);
  ASSERT_TRUE(control.Send(R"({"t":"ack"})"));

  // A click on an image pixel moves the pointer there.
  ASSERT_TRUE(control.Send(R"({"t":"m","a":"move","x":321,"y":234})"));
  ASSERT_TRUE(control.Send(R"({"t":"m","a":"down","x":321,"y":234,"b":0})"));
  ASSERT_TRUE(control.Send(R"({"t":"m","a":"up","x":321,"y":234,"b":0})"));
  POINT p{};
  EXPECT_TRUE(WaitFor([&] { return ::GetCursorPos(&p) && p.x == 321 && p.y == 234; }, 10s))
      << "cursor at " << p.x << "," << p.y;

  // The window's disconnect ends the session and the file is emptied.
  ASSERT_TRUE(service::WriteDisconnectCommand(machine_));
  const std::optional<proto::Msg> end = control.NextOfType("end");
  ASSERT_TRUE(end) << Log();
  EXPECT_EQ(end->Sid, "s1");
  EXPECT_TRUE(WaitFor([&] { return !Status().InSession; }, 10s));
  EXPECT_TRUE(WaitFor([&] { return fs::file_size(machine_ / "command.txt") == 0; }, 10s));

  // Any other content is dropped without effect: the connection stays.
  WriteFile(machine_ / "command.txt", "disconnect\r\n");
  EXPECT_TRUE(WaitFor([&] { return fs::file_size(machine_ / "command.txt") == 0; }, 10s));
  EXPECT_TRUE(Status().Connected);

  // The quit signal ends the agent with exit code 0.
  win::quitAllAgents();
  const std::optional<DWORD> code = ExitCode(30s);
  ASSERT_TRUE(code) << "the agent did not end";
  EXPECT_EQ(*code, 0u);

  const std::string log = Log();
  for (const char* line : {"Agent gestartet (secure=true, Desktop=\"Winlogon\")\r\n",
                           "Agent: Verbindung=true als ID D-4711 \r\n", "Agent: Sitzung=true\r\n",
                           "stream: Sitzung s1 gestartet\r\n", "Agent: Sitzung=false\r\n",
                           "Agent: Beenden-Signal erhalten \xE2\x80\x93 Helfer beendet sich\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// The machine's proxy, set as an administrator sets it (the value that
// "netsh winhttp set proxy" writes): the agent reaches the relay through the
// real proxy that scripts/wine-tests.sh runs (VELMORA_PROXY, its log in
// VELMORA_PROXY_LOG), and the proxy's log shows the tunnel.
TEST_F(AgentProcessTest, LogsInThroughTheMachinesProxy) {
  const std::map<std::string, std::string> relay = testsupport::RelayInfo();
  const char* proxy = std::getenv("VELMORA_PROXY");
  const char* proxy_log = std::getenv("VELMORA_PROXY_LOG");
  if (!relay.count("wss") || proxy == nullptr || proxy_log == nullptr) {
    if (std::getenv("CI") != nullptr) FAIL() << "VELMORA_RELAY or VELMORA_PROXY not set";
    GTEST_SKIP() << "VELMORA_RELAY or VELMORA_PROXY not set";
  }
  const std::string host = relay.count("name") ? relay.at("name") : "localhost";
  const testsupport::ScopedValue setting(
      HKEY_LOCAL_MACHINE, L"WinHttpSettings",
      testsupport::SettingsRecord(testsupport::kWinHttpSettingsKind,
                                  testsupport::kFlagDirect | testsupport::kFlagProxy, proxy, ""));
  ASSERT_TRUE(setting.ok());

  auto dialed = ws::Conn::Dial("ws://127.0.0.1:" + relay.at("ws") + "/control", nullptr, 10s);
  ASSERT_TRUE(dialed.ok()) << dialed.error().message();
  Control control(std::move(*dialed));
  fs::create_directories(machine_);
  WriteFile(machine_ / "korvel-client.json", "{\"server\":\"" + host + ":" + relay.at("wss") +
                                                 "\",\"fingerprint\":\"" + relay.at("sha256") + "\"}");
  Start(L"-agent");

  const std::optional<proto::Msg> hello = control.NextOfType("hello", 60s);
  ASSERT_TRUE(hello) << Log();
  ASSERT_TRUE(control.Send(R"({"t":"welcome","id":"D-0815"})"));
  ASSERT_TRUE(WaitFor([&] { return Status().Connected; }, 30s)) << Log();
  EXPECT_EQ(Status().Err, "");

  std::string unix_log = proxy_log;
  for (char& c : unix_log) c = c == '/' ? '\\' : c;
  const std::string tunnel = "CONNECT " + host + ":" + relay.at("wss") + " HTTP/1.1";
  EXPECT_TRUE(WaitFor([&] { return ReadFile("Z:" + unix_log).find(tunnel) != std::string::npos; }, 10s))
      << ReadFile("Z:" + unix_log);

  win::quitAllAgents();
  ASSERT_TRUE(ExitCode(30s)) << "the agent did not end";
  const std::string log = Log();
  EXPECT_NE(log.find("Verbindung zum Server \xC3\xBC" "ber den Proxy " + std::string(proxy) + "\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Agent: Verbindung=true als ID D-0815 \r\n"), std::string::npos) << log;
}

}  // namespace
