// The service side end to end, with the real executable: installation (the
// result box closed from here), the service control manager starting
// "-service", the supervisor and its agents, stop and removal. Under Wine
// the service runs as the test's user in session 1 and there is no
// winlogon.exe, so agents start with the signed-in user's token.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/machine_access.h"
#include "config/security_win.h"
#include "service/agent_pid_file.h"
#include "service/install_texts.h"
#include "service/agent_supervisor_win.h"
#include "service/install_win.h"
#include "service/service_modes_win.h"
#include "win/named_events_win.h"
#include "support/relay_info.h"
#include "support/wait_and_read.h"

namespace service {
namespace {

using testsupport::ReadFile;
using testsupport::WaitFor;

using namespace std::chrono_literals;

constexpr char kRestartLine[] = "Helfer hat sich beendet \xE2\x80\x93 Neustart";

std::wstring Wide(std::string_view text) {
  std::wstring out(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                                  static_cast<int>(text.size()), nullptr, 0)),
                   L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()));
  return out;
}

std::string Utf8(std::wstring_view text) {
  std::string out(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                                                 static_cast<int>(text.size()), nullptr, 0, nullptr,
                                                                 nullptr)),
                  '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

// The build gives a Unix path; Wine sees it under Z:.
std::wstring VelmoraExe() {
  std::wstring path = Wide(VELMORA_EXE);
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::filesystem::path DataDir() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"ProgramData", buffer, MAX_PATH);
  return std::filesystem::path(n ? std::wstring(buffer, n) : std::wstring(L"C:\\ProgramData")) / L"KorvelTessaron";
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Log() { return ReadFile(DataDir() / "service.log"); }

// Waits until `needle` appears in the log after byte `from`; its offset.
std::optional<std::size_t> WaitForLog(const std::string& needle, std::size_t from = 0,
                                      std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    const std::string log = Log();
    if (log.size() > from) {
      const std::size_t at = log.find(needle, from);
      if (at != std::string::npos) return at;
    }
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

struct RunResult {
  DWORD exit_code = 0xFFFFFFFF;
  std::string box_text;
  std::chrono::milliseconds took{0};
};

struct BoxSearch {
  DWORD pid;
  HWND box = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  wchar_t title[64] = {};
  ::GetWindowTextW(window, title, 64);
  if (pid == search->pid && std::wstring_view(title) == L"Velmora") {
    search->box = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
  wchar_t cls[32] = {};
  ::GetClassNameW(child, cls, 32);
  if (::lstrcmpiW(cls, L"Static") == 0) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(child, text, 1024);
    auto* out = reinterpret_cast<std::wstring*>(param);
    if (std::wcslen(text) > out->size()) *out = text;
  }
  return TRUE;
}

// Runs velmora.exe with `word`; closes its "Velmora" result box with OK and
// returns the box's text.
RunResult RunVelmora(const std::wstring& word, std::chrono::milliseconds timeout = 60s) {
  RunResult result;
  std::wstring command = L"\"" + VelmoraExe() + L"\" " + word;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const auto start = std::chrono::steady_clock::now();
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return result;
  }
  ::CloseHandle(info.hThread);
  const auto end = start + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (::WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) break;
    BoxSearch search{info.dwProcessId};
    ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.box != nullptr) {
      std::wstring text;
      ::EnumChildWindows(search.box, CollectStatic, reinterpret_cast<LPARAM>(&text));
      if (!text.empty()) {
        result.box_text = Utf8(text);
        ::PostMessageW(search.box, WM_COMMAND, IDOK, 0);
      }
    }
  }
  if (::WaitForSingleObject(info.hProcess, 5000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "velmora.exe did not end";
    ::TerminateProcess(info.hProcess, 99);
  }
  ::GetExitCodeProcess(info.hProcess, &result.exit_code);
  ::CloseHandle(info.hProcess);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

std::optional<DWORD> ServiceState() {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return std::nullopt;
  SC_HANDLE service = ::OpenServiceW(manager, L"KorvelTessaron", SERVICE_QUERY_STATUS);
  std::optional<DWORD> state;
  if (service) {
    SERVICE_STATUS status{};
    if (::QueryServiceStatus(service, &status)) state = status.dwCurrentState;
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
  return state;
}

std::wstring ServiceImagePath() {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return {};
  std::wstring path;
  if (SC_HANDLE service = ::OpenServiceW(manager, L"KorvelTessaron", SERVICE_QUERY_CONFIG)) {
    DWORD needed = 0;
    ::QueryServiceConfigW(service, nullptr, 0, &needed);
    std::string buffer(needed, '\0');
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (needed && ::QueryServiceConfigW(service, config, needed, &needed)) path = config->lpBinaryPathName;
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
  return path;
}

std::optional<DWORD> PolicyValue() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD value = 0, size = sizeof value, type = 0;
  const LONG rc = ::RegQueryValueExW(key, L"SoftwareSASGeneration", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                     &size);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

bool ServiceEventExists() {
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, L"Global\\KorvelTessaronService");
  if (!event) return false;
  ::CloseHandle(event);
  return true;
}

// The agent named in agent.pid, opened to watch it; null if it has ended.
HANDLE OpenCurrentAgent() {
  const std::uint32_t pid = ParseAgentPid(ReadFile(DataDir() / kAgentPidFileName));
  if (pid == 0) return nullptr;
  return ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
}

// The service process gets the system's environment block, which under Wine
// names another ProgramData than a user's process sees: this test and the
// installer it starts use the service's, as they do on Windows anyway.
class ServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    using CreateBlock = BOOL(WINAPI*)(void**, HANDLE, BOOL);
    using DestroyBlock = BOOL(WINAPI*)(void*);
    HMODULE userenv = ::LoadLibraryExW(L"userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(userenv, nullptr);
    auto create = reinterpret_cast<CreateBlock>(reinterpret_cast<void*>(::GetProcAddress(userenv, "CreateEnvironmentBlock")));
    auto destroy =
        reinterpret_cast<DestroyBlock>(reinterpret_cast<void*>(::GetProcAddress(userenv, "DestroyEnvironmentBlock")));
    ASSERT_TRUE(create && destroy);
    void* block = nullptr;
    ASSERT_TRUE(create(&block, nullptr, FALSE));
    for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      if (text.size() > 12 && ::CompareStringOrdinal(text.data(), 12, L"ProgramData=", 12, TRUE) == CSTR_EQUAL) {
        ::SetEnvironmentVariableW(L"ProgramData", std::wstring(text.substr(12)).c_str());
      }
    }
    destroy(block);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

TEST(ServiceWineTest, ServiceWordFromAConsoleReturnsAtOnceAndSilently) {
  const std::string log_before = Log();
  const RunResult run = RunVelmora(L"-service", 60s);
  EXPECT_EQ(run.exit_code, 0u);
  // Windows fails the dispatcher call at once; Wine's waits ten seconds for
  // a service control manager that never calls.
  EXPECT_LT(run.took, 30s);
  EXPECT_EQ(run.box_text, "");
  EXPECT_EQ(Log(), log_before);
  EXPECT_FALSE(ServiceEventExists());
}

TEST(ServiceWineTest, RemovingWhatIsNotInstalledSaysSo) {
  ASSERT_FALSE(ServiceState().has_value()) << "a service from an earlier run is still installed";
  EXPECT_EQ(RunVelmora(L"-uninstall-service").box_text, kTextNotInstalled);
}

TEST(ServiceWineTest, InstallSuperviseStopAndRemove) {
  // An agent that has a configuration keeps running (it retries its
  // server), so it can be killed and stopped. With the test relay beside
  // Wine it logs in there over pinned TLS; without, it points nowhere.
  const std::map<std::string, std::string> relay = testsupport::RelayInfo();
  const bool with_relay = relay.count("wss") && relay.count("sha256");
  std::filesystem::create_directories(DataDir());
  {
    std::ofstream config(DataDir() / "korvel-client.json", std::ios::binary | std::ios::trunc);
    const std::string server = with_relay ? "wss://localhost:" + relay.at("wss") + "/auto" : "ws://127.0.0.1:9";
    const std::string pin = with_relay ? relay.at("sha256") : "";
    config << "{\n  \"server\": \"" << server << "\",\n  \"fingerprint\": \"" << pin
           << "\",\n  \"enroll\": \"\"\n}";
  }
  const std::size_t start = Log().size();

  const RunResult install = RunVelmora(L"-install-service");
  EXPECT_EQ(install.exit_code, 0u);
  ASSERT_EQ(install.box_text, kTextInstalled);

  // The service runs the copy under Program Files, not the build's file.
  const std::wstring image = ServiceImagePath();
  const std::filesystem::path copy = InstallFolder() / L"velmora.exe";
  EXPECT_EQ(image, L"\"" + copy.wstring() + L"\" -service");
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(PolicyValue(), std::optional<DWORD>(1));

  ASSERT_TRUE(WaitFor([] { return ServiceState() == std::optional<DWORD>(SERVICE_RUNNING); }));
  EXPECT_TRUE(ServiceInstalled());
  const auto started = WaitForLog("Dienst gestartet", start);
  ASSERT_TRUE(started.has_value()) << Log().substr(start);
  EXPECT_TRUE(ServiceEventExists());
  // The service made the quit event itself (so an agent running with a
  // user's token opens the service's instead of making its own, which
  // quitAllAgents would not trust), and the files the window needs.
  {
    HANDLE quit = ::OpenEventW(SYNCHRONIZE, FALSE, std::wstring(win::kAgentQuitEventName).c_str());
    EXPECT_NE(quit, nullptr);
    if (quit != nullptr) ::CloseHandle(quit);
  }
  EXPECT_TRUE(std::filesystem::exists(DataDir() / "command.txt"));
  EXPECT_TRUE(std::filesystem::exists(DataDir() / "service.log"));

  // Wine has no winlogon.exe: the user-token path, with its one grant.
  const auto agent_line = WaitForLog("Agent gestartet in Sitzung 1 auf Desktop \"", *started);
  ASSERT_TRUE(agent_line.has_value()) << Log().substr(start);
  EXPECT_NE(Log().find("Zugriff auf Konfiguration und Zustand gew\xC3\xA4hrt", *started), std::string::npos)
      << Log().substr(start);

  // The agent writes its status file at once and takes the window's
  // command file.
  const std::filesystem::path status_file = DataDir() / "status.json";
  const std::filesystem::path command_file = DataDir() / "command.txt";
  // (The service made it empty; the agent's first write fills it.)
  ASSERT_TRUE(WaitFor([&] { return ReadFile(status_file).find("\"connected\"") != std::string::npos; }))
      << Log().substr(start);
  auto status_has = [&](const char* text) { return ReadFile(status_file).find(text) != std::string::npos; };
  auto disconnect = [&] {
    std::ofstream command(command_file, std::ios::binary | std::ios::trunc);
    command << "disconnect";
  };
  if (with_relay) {
    // Logged in, given the unattended-access key, admitted a technician.
    EXPECT_TRUE(WaitFor([&] { return status_has("\"inSession\": true"); }, 30s))
        << ReadFile(status_file) << Log().substr(start);
    EXPECT_TRUE(status_has("\"id\": \"100200300\"")) << ReadFile(status_file);
    EXPECT_TRUE(status_has("\"connected\": true")) << ReadFile(status_file);
    EXPECT_TRUE(status_has("\"hasFixed\": true")) << ReadFile(status_file);
    // The window's disconnect ends the running session.
    disconnect();
    EXPECT_TRUE(WaitFor([&] { return status_has("\"inSession\": false"); }, 10s)) << ReadFile(status_file);
    EXPECT_TRUE(WaitForLog("stream: Sitzung s-1 beendet", start).has_value()) << Log().substr(start);
    EXPECT_TRUE(status_has("\"connected\": true")) << ReadFile(status_file);
  } else {
    std::printf("VELMORA_RELAY not set: no login, the command file is only consumed\n");
    EXPECT_TRUE(status_has("\"connected\": false")) << ReadFile(status_file);
    disconnect();
  }
  // Taken by the agent, which runs with the user's token here: emptied in
  // place (such an agent may not delete the service's file).
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::file_size(command_file) == 0; }, 10s));
  EXPECT_TRUE(std::filesystem::exists(command_file));

  // Told to quit, the agent ends with code 0 and is started again.
  {
    HANDLE quitting = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (quitting = OpenCurrentAgent()) != nullptr; }));
    const std::size_t before_quit = Log().size();
    win::quitAllAgents();
    EXPECT_EQ(::WaitForSingleObject(quitting, 10000), WAIT_OBJECT_0);
    DWORD code = 99;
    ::GetExitCodeProcess(quitting, &code);
    EXPECT_EQ(code, 0u);
    ::CloseHandle(quitting);
    EXPECT_TRUE(WaitForLog("Agent: Beenden-Signal erhalten", before_quit).has_value()) << Log().substr(start);
    EXPECT_TRUE(WaitForLog(kRestartLine, before_quit).has_value()) << Log().substr(start);
  }

  // An agent killed from outside is replaced.
  HANDLE agent = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (agent = OpenCurrentAgent()) != nullptr; }));
  const std::size_t before_kill = Log().size();
  ::TerminateProcess(agent, 7);
  ::WaitForSingleObject(agent, 5000);
  ::CloseHandle(agent);
  const auto restart = WaitForLog(kRestartLine, before_kill);
  ASSERT_TRUE(restart.has_value()) << Log().substr(start);
  EXPECT_TRUE(WaitForLog("Agent gestartet in Sitzung 1", *restart).has_value()) << Log().substr(start);

  // Removal stops the service, which terminates its agent with code 1.
  agent = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (agent = OpenCurrentAgent()) != nullptr; }));
  // The configured agent keeps running, so the stop has something to end.
  ASSERT_EQ(::WaitForSingleObject(agent, 1500), static_cast<DWORD>(WAIT_TIMEOUT)) << Log().substr(start);
  const RunResult removal = RunVelmora(L"-uninstall-service");
  EXPECT_EQ(removal.box_text, kTextRemoved);
  EXPECT_FALSE(PolicyValue().has_value());
  EXPECT_TRUE(WaitFor([] { return !ServiceState().has_value(); })) << "service still installed";
  EXPECT_TRUE(WaitFor([] { return !ServiceEventExists(); })) << "service event outlives the service";
  EXPECT_FALSE(ServiceInstalled());
  EXPECT_EQ(::WaitForSingleObject(agent, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(agent, &code);
  EXPECT_EQ(code, 1u);
  ::CloseHandle(agent);

  // A second installation works as the first did; then clean up.
  EXPECT_EQ(RunVelmora(L"-install-service").box_text, kTextInstalled);
  ASSERT_TRUE(WaitFor([] { return ServiceState() == std::optional<DWORD>(SERVICE_RUNNING); }));
  // Installing over a running service opens it, keeps its configuration and
  // answers as before.
  EXPECT_EQ(RunVelmora(L"-install-service").box_text, kTextInstalled);
  EXPECT_EQ(ServiceImagePath(), image);
  EXPECT_EQ(ServiceState(), std::optional<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(RunVelmora(L"-uninstall-service").box_text, kTextRemoved);
  EXPECT_TRUE(WaitFor([] { return !ServiceState().has_value(); }));
  // Leave no deployment behind for the tests that run after this one.
  EXPECT_TRUE(WaitFor([] { return !ServiceEventExists(); }));
  std::error_code ec;
  std::filesystem::remove_all(DataDir(), ec);
}

// Started by StaleAgentIsEndedOnlyIfItRunsOurExecutable as a process of
// this test's own executable; does nothing in an ordinary run.
TEST(ServiceWineTest, StaleAgentStandIn) {
  if (std::getenv("VELMORA_STALE_STAND_IN") == nullptr) return;
  ::Sleep(60000);
}

struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

Child Start(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return {};
  }
  ::CloseHandle(info.hThread);
  return {info.hProcess, info.dwProcessId};
}

TEST(ServiceWineTest, StaleAgentIsEndedOnlyIfItRunsOurExecutable) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / L"velmora-stale-test";
  std::filesystem::create_directories(dir);
  std::vector<std::string> lines;
  const LogSink log = [&](const std::string& line) { lines.push_back(line); };

  // The ID now belongs to another program: left alone.
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const Child other = Start(L"\"" + std::wstring(system) + L"\\notepad.exe\"");
  ASSERT_NE(other.process, nullptr);
  WriteText(dir / "agent.pid", std::to_string(other.pid));
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  killStaleAgent(dir, self, log);
  EXPECT_EQ(::WaitForSingleObject(other.process, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(lines.empty());
  ::TerminateProcess(other.process, 0);
  ::CloseHandle(other.process);

  // A process of this executable under the ID: ended with code 1 and logged.
  ::SetEnvironmentVariableW(L"VELMORA_STALE_STAND_IN", L"1");
  const Child stale = Start(L"\"" + std::wstring(self) + L"\" --gtest_filter=ServiceWineTest.StaleAgentStandIn");
  ::SetEnvironmentVariableW(L"VELMORA_STALE_STAND_IN", nullptr);
  ASSERT_NE(stale.process, nullptr);
  ::Sleep(500);
  WriteText(dir / "agent.pid", std::to_string(stale.pid) + "\r\n");
  // Named by the ID but another program than the service's: left alone.
  killStaleAgent(dir, std::filesystem::path(system) / L"notepad.exe", log);
  EXPECT_EQ(::WaitForSingleObject(stale.process, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  killStaleAgent(dir, self, log);
  EXPECT_EQ(::WaitForSingleObject(stale.process, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(stale.process, &code);
  EXPECT_EQ(code, 1u);
  ::CloseHandle(stale.process);
  EXPECT_EQ(lines, std::vector<std::string>{"Verwaisten Helfer (PID " + std::to_string(stale.pid) + ") beendet"});
  EXPECT_EQ(ReadFile(dir / "agent.pid"), std::to_string(stale.pid) + "\r\n");  // the file stays

  // Nothing readable, not a number, or 0: nothing happens.
  for (const char* content : {"abc", "0", ""}) {
    WriteText(dir / "agent.pid", content);
    killStaleAgent(dir, self, log);
  }
  std::filesystem::remove(dir / "agent.pid");
  killStaleAgent(dir, self, log);
  EXPECT_EQ(lines.size(), 1u);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buffer, n);
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// The configuration beside the executable wins over the user's; what the
// machine data directory holds already is never overwritten.
TEST(ServiceWineTest, PrepareProgramDataCopiesOnlyWhatIsMissing) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / L"velmora-prepare-test";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const ScopedEnv program_data(L"ProgramData", (root / L"machine").wstring());
  const ScopedEnv app_data(L"APPDATA", (root / L"user").wstring());
  const std::filesystem::path machine = root / L"machine" / L"KorvelTessaron";
  const std::filesystem::path user = root / L"user" / L"KorvelTessaron";
  WriteText(root / L"program" / L"korvel-client.json", "beside the program");
  WriteText(user / L"korvel-client.json", "the user's");
  WriteText(user / L"state.json", "the user's state");

  prepareProgramData(root / L"program" / L"velmora.exe");
  EXPECT_EQ(ReadFile(machine / L"korvel-client.json"), "beside the program");
  EXPECT_EQ(ReadFile(machine / L"state.json"), "the user's state");

  WriteText(user / L"state.json", "a newer state");
  std::filesystem::remove(root / L"program" / L"korvel-client.json");
  prepareProgramData(root / L"program" / L"velmora.exe");
  EXPECT_EQ(ReadFile(machine / L"korvel-client.json"), "beside the program");
  EXPECT_EQ(ReadFile(machine / L"state.json"), "the user's state");

  // Without one beside the program, the user's configuration is taken.
  std::filesystem::remove(machine / L"korvel-client.json");
  prepareProgramData(root / L"program" / L"velmora.exe");
  EXPECT_EQ(ReadFile(machine / L"korvel-client.json"), "the user's");
  std::filesystem::remove_all(root, ec);
}

// What Wine can show of the data folder's checks: links, second names and
// entries of the wrong kind (owners it does not keep: every object is the
// test user's, who is also the default owner here, so trusted; the owner
// rows are in attack_table_test.cc).
TEST(ServiceWineTest, SecureMachineDataDirMovesPlantedEntriesAside) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / L"velmora-secure-test";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const std::filesystem::path dir = root / L"KorvelTessaron";
  std::vector<std::string> lines;
  const auto log = [&](const std::string& line) { lines.push_back(line); };

  // Before installation: a folder with a state that is a second name of a
  // file the planter keeps, and a directory where the configuration goes.
  WriteText(root / L"planter.json", "{\"deviceKey\": \"known\"}");
  std::filesystem::create_directories(dir / L"korvel-client.json");
  ASSERT_TRUE(::CreateHardLinkW((dir / L"state.json").c_str(), (root / L"planter.json").c_str(), nullptr));
  WriteText(dir / L"agent.pid", "1234");

  ASSERT_TRUE(config::SecureMachineDataDir(dir, log).ok());
  ASSERT_EQ(lines.size(), 2u);
  const std::string base = "Datei \"" + Utf8(dir.wstring());
  EXPECT_EQ(lines[0].rfind(base + "\\korvel-client.json\" ist keine Datei \xE2\x80\x93 beiseitegelegt als "
                                  "\"korvel-client.json.fremd-", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind(base + "\\state.json\" hat 2 Namen \xE2\x80\x93 beiseitegelegt als \"state.json.fremd-", 0),
            0u) << lines[1];
  EXPECT_FALSE(std::filesystem::exists(dir / L"state.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / L"korvel-client.json"));
  EXPECT_EQ(ReadFile(root / L"planter.json"), "{\"deviceKey\": \"known\"}");  // never written to
  EXPECT_EQ(ReadFile(dir / L"agent.pid"), "1234");  // a plain file of a trusted owner stays
  // The shared files are the service's own, made here.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / L"service.log"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / L"command.txt"));
  EXPECT_EQ(ReadFile(dir / L"status.json"), "");

  // A second run finds nothing to move.
  lines.clear();
  ASSERT_TRUE(config::SecureMachineDataDir(dir, log).ok());
  EXPECT_TRUE(lines.empty());

  // A file where the folder should be: moved aside, the folder made anew.
  std::filesystem::remove_all(dir, ec);
  WriteText(dir, "not a folder");
  ASSERT_TRUE(config::SecureMachineDataDir(dir, log).ok());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Datenordner \"" + Utf8(dir.wstring()) + "\" ist kein Ordner \xE2\x80\x93 beiseitegelegt als "
                           "\"KorvelTessaron.fremd-", 0), 0u) << lines[0];
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::filesystem::remove_all(root, ec);
}

// Between the elevation prompt and the copy the user may rename his
// velmora.exe and put another file in its place: only the file this
// process runs from is copied.
TEST(ServiceWineTest, OnlyTheRunningExecutableIsCopied) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / L"velmora-copy-test";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root / L"folder");
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);

  // The file that runs: copied byte for byte.
  const base::Result<std::filesystem::path> copied = CopyRunningExecutable(self, root / L"folder");
  ASSERT_TRUE(copied.ok()) << copied.error().message();
  EXPECT_EQ(*copied, root / L"folder" / std::filesystem::path(self).filename());
  EXPECT_EQ(ReadFile(*copied), ReadFile(self));

  // The same bytes under another name are another file: a swapped one could
  // hold anything, so it is refused and nothing is replaced.
  std::filesystem::copy_file(self, root / L"velmora.exe");
  const base::Result<std::filesystem::path> swapped = CopyRunningExecutable(root / L"velmora.exe", root / L"folder");
  ASSERT_FALSE(swapped.ok());
  EXPECT_NE(swapped.error().message().find("ist nicht die laufende Programmdatei"), std::string::npos)
      << swapped.error().message();
  EXPECT_FALSE(std::filesystem::exists(root / L"folder" / L"velmora.exe"));
  EXPECT_FALSE(std::filesystem::exists(root / L"folder" / L"velmora.exe.neu"));
  std::filesystem::remove_all(root, ec);
}

// The access lists parse into what they say (Wine stores but ignores them).
TEST(ServiceWineTest, AccessListsAreValidDescriptors) {
  for (const char* sddl : {config::kMachineDirSddl, config::kLogFileSddl, config::kPrivateFileSddl,
                           config::kStatusFileSddl, config::kCommandFileSddl}) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        << sddl;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << sddl;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      ASSERT_TRUE(::GetAce(dacl, i, &ace));
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
      EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
      char* sid = nullptr;
      ASSERT_TRUE(::ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &sid));
      const std::string who(sid);
      ::LocalFree(sid);
      // Users never get to change the list or delete; in the directory they
      // add nothing; the only file they write is the command file, which
      // they cannot read.
      if (who == "S-1-5-11") {
        const bool directory = sddl == std::string_view(config::kMachineDirSddl);
        const bool command = sddl == std::string_view(config::kCommandFileSddl);
        const DWORD forbidden =
            WRITE_DAC | WRITE_OWNER | DELETE |
            (directory ? FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD
                       : (command ? FILE_READ_DATA | FILE_WRITE_ATTRIBUTES : FILE_WRITE_DATA));
        EXPECT_EQ(allowed->Mask & forbidden, 0u) << sddl;
      }
    }
    ::LocalFree(descriptor);
  }
}

}  // namespace
}  // namespace service
