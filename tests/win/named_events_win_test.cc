// The named events for real, in this process and in a child process. The
// child mode of this executable ("--quit-child <ready event> <log file>")
// plays an agent that waits for the quit signal.

#include "support/cannot_run.h"
#include "support/test_main.h"
#include "win/named_events_win.h"
#include "support/wait_and_read.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace win {
namespace {

using testsupport::ReadFile;

// main runs the child role when argv[1] equals this flag and exactly three arguments follow the
// program name.
constexpr wchar_t kQuitChildFlag[] = L"--quit-child";

struct AllowEntry {
  std::wstring sid;
  DWORD mask;
  bool operator==(const AllowEntry&) const = default;
};

// gtest prints mismatching entries through this overload; each wchar_t of the SID string is
// narrowed to one char.
void PrintTo(const AllowEntry& e, std::ostream* os) {
  *os << std::string(e.sid.begin(), e.sid.end()) << ":" << std::hex << e.mask;
}

// The access-allowed entries of a DACL, in order; anything else fails.
std::vector<AllowEntry> AllowEntries(PACL dacl) {
  std::vector<AllowEntry> out;
  // A null DACL yields an empty list, which then fails the comparison with the four expected
  // entries.
  if (dacl == nullptr) return out;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    // Stopping early leaves the list short, so any ACE that cannot be read shows up as a failed
    // comparison.
    if (!::GetAce(dacl, i, &ace)) break;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    EXPECT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(header->AceFlags, 0) << "entries must not be inherited or inheritable";
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* sid = nullptr;
    // The string that ConvertSidToStringSidW allocates is copied into out and then released with
    // LocalFree.
    if (!::ConvertSidToStringSidW(&allowed->SidStart, &sid)) break;
    out.push_back({sid, allowed->Mask});
    ::LocalFree(sid);
  }
  return out;
}

// The order matters because AllowEntries keeps the DACL's order: SYSTEM, administrators,
// authenticated users, owner rights.
std::vector<AllowEntry> Expected(DWORD usersMask) {
  return {{L"S-1-5-18", EVENT_ALL_ACCESS},      // local system
          {L"S-1-5-32-544", EVENT_ALL_ACCESS},  // administrators
          {L"S-1-5-11", usersMask},             // authenticated users
          {L"S-1-3-4", usersMask}};             // owner rights
}

TEST(EventSecurity, GrantsExactlyWhatEachEventNeeds) {
  struct Case {
    std::wstring_view name;
    DWORD usersMask;
  };
  // Only the SAS event grants users EVENT_MODIFY_STATE, so users may set it; users may only wait
  // on the service and quit events and read their security.
  for (const Case& c : {Case{kSasEventName, SYNCHRONIZE | READ_CONTROL | EVENT_MODIFY_STATE},
                        Case{kServiceEventName, SYNCHRONIZE | READ_CONTROL},
                        Case{kAgentQuitEventName, SYNCHRONIZE | READ_CONTROL}}) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The SDDL text is turned back into a binary descriptor, so its entries are checked rather
    // than its spelling.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(EventSecurityDescriptor(c.name).c_str(),
                                                                      SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_EQ(AllowEntries(dacl), Expected(c.usersMask));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    // SE_DACL_PROTECTED stops the event from taking entries inherited from its parent directory.
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ::LocalFree(sd);
  }
}

TEST(EventSecurity, CreatedEventCarriesTheDescriptor) {
  const ScopedKernelHandle event = createGlobalEvent(kSasEventName, false);
  ASSERT_TRUE(event);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // dacl points into sd, so sd is freed only after AllowEntries has read the entries.
  ASSERT_EQ(::GetSecurityInfo(event.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd),
            ERROR_SUCCESS);
  EXPECT_EQ(AllowEntries(dacl), Expected(SYNCHRONIZE | READ_CONTROL | EVENT_MODIFY_STATE));
  ::LocalFree(sd);
}

// An event that someone else made first, owned by `owner_sid`, open to all.
ScopedKernelHandle Squat(std::wstring_view name, const std::wstring& owner_sid) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The DACL grants Everyone (WD) access, so only the owner tells this event apart from a proper
  // one.
  const std::wstring sddl = L"O:" + owner_sid + L"D:(A;;0x1f0003;;;WD)";
  // An empty handle tells the caller that this process cannot create such an event here.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return {};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  ScopedKernelHandle event(::CreateEventW(&attributes, TRUE, FALSE, std::wstring(name).c_str()));
  ::LocalFree(sd);
  return event;
}

TEST(EventOwner, EventsOfAnotherUserCountAsAbsentAndAreReported) {
  // Only a process that may choose any owner can play the other user; Wine
  // lets every process do so, Windows only with the restore privilege.
  const ScopedKernelHandle squatted = Squat(kServiceEventName, L"S-1-5-21-1-2-3-1001");
  if (!squatted) VELMORA_NOT_ON_THIS_PLATFORM("cannot create an event owned by someone else here");
  std::vector<std::string> lines;
  const EventLog log = [&](const std::string& line) { lines.push_back(line); };
  // Each of the three calls meets the foreign owner, fails and logs one line, which is why exactly
  // three lines are expected.
  EXPECT_FALSE(serviceRunningMarker(log));
  EXPECT_FALSE(openGlobalEvent(kServiceEventName, SYNCHRONIZE, log));
  EXPECT_FALSE(createGlobalEvent(kServiceEventName, true, log));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Ereignis Global\\KorvelTessaronService geh\xC3\xB6rt S-1-5-21-1-2-3-1001 \xE2\x80\x93 nicht verwendet");

  // Without a log of its own a call reports to the process's event log.
  std::vector<std::string> process_lines;
  // Without a log argument the call falls back to this process-wide log; resetting it afterwards
  // keeps later calls from writing into a vector that goes out of scope.
  SetEventLog([&](const std::string& line) { process_lines.push_back(line); });
  EXPECT_FALSE(serviceRunningMarker());
  SetEventLog({});
  EXPECT_EQ(process_lines, std::vector<std::string>{lines[0]});

  // A squatted quit event neither ends agents nor is set by quitAllAgents.
  const ScopedKernelHandle quit = Squat(kAgentQuitEventName, L"S-1-5-21-1-2-3-1001");
  ASSERT_TRUE(quit);
  EXPECT_FALSE(watchQuitSignal(log));
  // A zero pause keeps the test quick; a zero-timeout wait that still times out shows the foreign
  // quit event was never set.
  quitAllAgents(std::chrono::milliseconds(0), log);
  EXPECT_EQ(::WaitForSingleObject(quit.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(EventOwner, EventsOfSystemOrOurOwnAreUsed) {
  // S-1-5-18 is the local system account; an event it owns is used even though this process did
  // not create it.
  const ScopedKernelHandle system_owned = Squat(kServiceEventName, L"S-1-5-18");
  if (!system_owned) VELMORA_NOT_ON_THIS_PLATFORM("cannot create an event owned by SYSTEM here");
  EXPECT_TRUE(serviceRunningMarker());
  const ScopedKernelHandle ours = createGlobalEvent(kAgentQuitEventName, true);
  ASSERT_TRUE(ours);
  // Opened a second time: owned by our own default owner, so trusted.
  EXPECT_TRUE(openGlobalEvent(kAgentQuitEventName, SYNCHRONIZE));
  // Creating an event that already exists under our own owner yields a usable handle rather than
  // failing.
  EXPECT_TRUE(createGlobalEvent(kAgentQuitEventName, true));
}

TEST(NamedEvents, CreatedNotSignalledAndGoneWithLastHandle) {
  {
    const ScopedKernelHandle created = createGlobalEvent(kAgentQuitEventName, true);
    ASSERT_TRUE(created);
    EXPECT_EQ(::WaitForSingleObject(created.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(openGlobalEvent(kAgentQuitEventName, SYNCHRONIZE));
  }
  // A named event exists only while some handle is open, so once the scope closes the last one,
  // opening by name fails.
  EXPECT_FALSE(openGlobalEvent(kAgentQuitEventName, SYNCHRONIZE));
}

TEST(NamedEvents, RequestSasFailsWithoutService) { EXPECT_FALSE(requestSAS()); }

TEST(NamedEvents, RequestSasSetsTheServiceEventOnce) {
  const ScopedKernelHandle sas = createGlobalEvent(kSasEventName, false);
  ASSERT_TRUE(sas);
  EXPECT_TRUE(requestSAS());
  EXPECT_EQ(::WaitForSingleObject(sas.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The SAS event is auto-reset, so the first successful wait consumes the signal and the second
  // times out.
  EXPECT_EQ(::WaitForSingleObject(sas.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "resets itself";
}

TEST(NamedEvents, ServiceRunningMarkerFollowsTheServiceEvent) {
  EXPECT_FALSE(serviceRunningMarker());
  {
    const ScopedKernelHandle service = createGlobalEvent(kServiceEventName, true);
    ASSERT_TRUE(service);
    // The marker is true exactly while some handle keeps the service event alive.
    EXPECT_TRUE(serviceRunningMarker());
  }
  EXPECT_FALSE(serviceRunningMarker());
}

TEST(NamedEvents, QuitAllAgentsWithoutAgentLeavesNothingBehind) {
  // With no quit event present, quitAllAgents must not leave one behind after its pause.
  quitAllAgents(std::chrono::milliseconds(10));
  EXPECT_FALSE(openGlobalEvent(kAgentQuitEventName, SYNCHRONIZE));
}

TEST(NamedEvents, QuitAllAgentsWakesWaitersThenResets) {
  const ScopedKernelHandle quit = createGlobalEvent(kAgentQuitEventName, true);
  ASSERT_TRUE(quit);
  std::atomic<DWORD> woke{WAIT_FAILED};
  // The waiter allows 10 s, so only a signal that never comes, not a slow one, makes it fail.
  std::thread waiter([&] { woke = ::WaitForSingleObject(quit.get(), 10000); });
  quitAllAgents(std::chrono::milliseconds(200));
  waiter.join();
  EXPECT_EQ(woke.load(), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(::WaitForSingleObject(quit.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "reset for later agents";
}

// Counts the Ctrl+Alt+Del the watcher sends and the lines it logs.
class SasRecorder {
 public:
  std::int64_t Send() {
    std::lock_guard lock(mu_);
    ++sent_;
    cv_.notify_all();
    // The watcher writes this return value into its log line as the result.
    return 7;
  }
  void Log(const std::string& line) {
    std::lock_guard lock(mu_);
    lines_.push_back(line);
    cv_.notify_all();
  }
  bool WaitForLines(std::size_t n) {
    std::unique_lock lock(mu_);
    // The predicate form copes with spurious wakeups and with lines logged before the wait began.
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= n; });
  }
  int sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int sent_ = 0;
  std::vector<std::string> lines_;
};

// The recorder must outlive the thread; the jthread's destructor requests stop and joins.
std::jthread StartWatcher(SasRecorder& recorder) {
  return std::jthread([&recorder](std::stop_token stop) {
    watchSASRequest(
        stop, [&](const std::string& line) { recorder.Log(line); }, [&] { return recorder.Send(); },
        std::chrono::milliseconds(20));
  });
}

TEST(SasWatcher, EarlyRequestsCollapseIntoOneLaterOnesCountAgain) {
  // Held here so that requests made before the watcher runs find the event.
  const ScopedKernelHandle sas = createGlobalEvent(kSasEventName, false);
  ASSERT_TRUE(sas);
  // Two requests before the watcher runs set the auto-reset event twice, but an event holds one
  // signal, so they yield a single send.
  ASSERT_TRUE(requestSAS());
  ASSERT_TRUE(requestSAS());
  SasRecorder recorder;
  std::jthread watcher = StartWatcher(recorder);
  ASSERT_TRUE(recorder.WaitForLines(1));
  // Sent only after the first line, so this request is a separate signal and must produce a second
  // send.
  ASSERT_TRUE(requestSAS());
  ASSERT_TRUE(recorder.WaitForLines(2));
  watcher.request_stop();
  watcher.join();
  EXPECT_EQ(recorder.sent(), 2);
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>(2, "Strg+Alt+Entf ausgel\xC3\xB6st (SendSAS, Ergebnis=7)")));
}

TEST(SasWatcher, StopsWithoutSendingEvenWhenSetAtTheSameMoment) {
  SasRecorder recorder;
  std::jthread watcher = StartWatcher(recorder);
  // Wait until the watcher's event exists, then stop and set together.
  for (int i = 0; i < 500 && !openGlobalEvent(kSasEventName, SYNCHRONIZE); ++i) ::Sleep(10);
  watcher.request_stop();
  EXPECT_TRUE(requestSAS());
  watcher.join();
  EXPECT_EQ(recorder.sent(), 0);
  EXPECT_TRUE(recorder.lines().empty());
  // After join the watcher's handle is closed, the name is gone, and requestSAS has nothing to
  // open.
  EXPECT_FALSE(requestSAS()) << "the stopped watcher no longer takes requests";
}

std::wstring SelfPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so the
    // buffer doubles until the count is smaller.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// A child in agent role ("--quit-child"), told through `ready` once armed and
// logging into a file of its own.
class QuitChild {
 public:
  QuitChild() {
    // Process id plus a per-process counter keeps event and log names distinct between parallel
    // test processes and between children of one process.
    const std::wstring id = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count_);
    const std::wstring readyName = L"Local\\VelmoraQuitChildReady" + id;
    wchar_t tempDir[MAX_PATH];
    // Any early return leaves process_ empty, so started() reports false and the test stops at its
    // ASSERT.
    if (::GetTempPathW(MAX_PATH, tempDir) == 0) return;
    logPath_ = std::wstring(tempDir) + L"velmora-quit-child-" + id + L".log";
    ::DeleteFileW(logPath_.c_str());
    ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    if (!ready_) return;
    // Both paths are quoted because they may contain spaces; main splits them back with
    // CommandLineToArgvW.
    std::wstring commandLine =
        L"\"" + SelfPath() + L"\" " + kQuitChildFlag + L" " + readyName + L" \"" + logPath_ + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so a writable buffer is passed.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return;
    }
    process_.Reset(info.hProcess);
    ::CloseHandle(info.hThread);
  }
  ~QuitChild() {
    // A child still running is killed with exit code 99 so no helper outlives the test.
    if (process_ && ::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) ::TerminateProcess(process_.get(), 99);
    ::DeleteFileW(logPath_.c_str());
  }
  QuitChild(const QuitChild&) = delete;
  QuitChild& operator=(const QuitChild&) = delete;

  bool started() const { return process_.valid(); }
  // True once the child has armed its watcher; false when it ended before.
  bool WaitArmed() const {
    const HANDLE readyOrGone[] = {ready_.get(), process_.get()};
    // Waiting on the process as well ends the wait early if the child dies before arming; only
    // index 0, the ready event, counts as armed.
    return ::WaitForMultipleObjects(2, readyOrGone, FALSE, 20000) == WAIT_OBJECT_0;
  }
  // The exit code once the child has ended; -1 when it does not end.
  long long WaitExitCode() const {
    if (::WaitForSingleObject(process_.get(), 20000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return -1;
    return code;
  }
  std::string Log() const { return ReadFile(logPath_); }

 private:
  static inline int count_ = 0;
  std::wstring logPath_;
  ScopedKernelHandle ready_;
  ScopedKernelHandle process_;
};

constexpr char kQuitLine[] = "Agent: Beenden-Signal erhalten \xE2\x80\x93 Helfer beendet sich\n";

TEST(QuitSignal, AgentProcessEndsWithExitCodeZero) {
  QuitChild child;
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.WaitArmed()) << "the child did not arm its watcher";
  quitAllAgents(std::chrono::milliseconds(300));
  EXPECT_EQ(child.WaitExitCode(), 0);
  EXPECT_EQ(child.Log(), kQuitLine);
}

// The quit event is already set, so the child's watcher fires as soon as it arms; WaitArmed is
// skipped because the child may end first.
TEST(QuitSignal, AgentStartedWhileQuitIsSignalledEndsAtOnce) {
  // As if a quitAllAgents were in its pause right now.
  const ScopedKernelHandle quit = createGlobalEvent(kAgentQuitEventName, true);
  ASSERT_TRUE(quit);
  ASSERT_TRUE(::SetEvent(quit.get()));
  QuitChild child;
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.WaitExitCode(), 0);
  EXPECT_EQ(child.Log(), kQuitLine);
  ::ResetEvent(quit.get());
}

// The child: arms the watcher, tells the parent, and waits to be ended.
int RunQuitChild(const wchar_t* readyName, const wchar_t* logPath) {
  const std::wstring path = logPath;
  // Each line opens the file in binary append mode, so it is on disk at once and its newline is
  // not turned into CR LF, matching kQuitLine.
  const bool armed = watchQuitSignal([path](const std::string& line) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::app);
    out << line << '\n';
  });
  // Exit codes 2, 4 and 3 tell the failures apart: not armed, no ready event, and not ended by the
  // watcher; the tests expect 0.
  if (!armed) return 2;
  const ScopedKernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
  if (!ready) return 4;
  ::SetEvent(ready.get());
  ::Sleep(30000);  // the watcher ends the process long before
  return 3;
}

}  // namespace
}  // namespace win

int main(int argc, char** argv) {
  int wargc = 0;
  // The wide command line keeps paths intact that the narrow argv could not hold.
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &wargc);
  if (wargv != nullptr && wargc == 4 && std::wstring_view(wargv[1]) == win::kQuitChildFlag) {
    return win::RunQuitChild(wargv[2], wargv[3]);
  }
  ::LocalFree(wargv);
  return testsupport::RunAllTests(argc, argv);
}
