/*
 * Starts the running test binary again with CreateProcessW, passing one extra environment variable
 * by briefly setting it in this process. It also detects Wine by looking for an export in ntdll.
 */
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "log/spawn_self.h"

namespace testsupport {
namespace {

class WinChild : public ChildProcess {
 public:
  WinChild(HANDLE process) : process_(process) {}
  ~WinChild() override {
    if (process_) {
      Wait();
      CloseHandle(process_);
    }
  }
  int Wait() override {
    // If the wait fails, -1 is returned without reading an exit code.
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    return GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
  }

 private:
  HANDLE process_;
};

// Each byte becomes one wide character, so this conversion is correct only for ASCII.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }  // ASCII only

}  // namespace

bool UnderWine() {
  // The check looks only for a wine_get_version export in ntdll.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::unique_ptr<ChildProcess> SpawnSelf(const std::string& gtest_filter, const std::string& env_name,
                                        const std::string& env_value) {
  // The variable goes into this process's environment only while the process is being created.
  // Without the lock, concurrent calls could hand a child another caller's value.
  static std::mutex mu;  // the variable is set in our environment for the child to inherit
  std::lock_guard<std::mutex> lock(mu);
  wchar_t exe[MAX_PATH];
  if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return nullptr;
  // The executable path is quoted so that spaces in it survive command-line parsing.
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" +
                         Widen(gtest_filter);
  const std::wstring name = Widen(env_name);
  SetEnvironmentVariableW(name.c_str(), Widen(env_value).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A null environment makes the child inherit this process's environment, which at this moment
  // includes the variable.
  const BOOL ok = CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  // The variable is cleared whether or not the child was created.
  SetEnvironmentVariableW(name.c_str(), nullptr);
  if (!ok) return nullptr;
  // Only the process handle is needed to wait for the child, so the thread handle is closed at
  // once.
  CloseHandle(info.hThread);
  return std::make_unique<WinChild>(info.hProcess);
}

}  // namespace testsupport
