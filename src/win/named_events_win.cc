#include "win/named_events_win.h"

#include <sddl.h>

#include <thread>
#include <utility>

#include "win/sas_win.h"

namespace win {
namespace {

struct LocalMemoryTraits : base::NullIsInvalid<HLOCAL> {
  static void Close(Handle h) { ::LocalFree(h); }
};
using ScopedLocalMemory = ScopedHandle<LocalMemoryTraits>;

// EVENT_ALL_ACCESS, SYNCHRONIZE and SYNCHRONIZE | EVENT_MODIFY_STATE.
constexpr wchar_t kFullAccess[] = L"0x1f0003";
constexpr wchar_t kWaitOnly[] = L"0x100000";
constexpr wchar_t kWaitAndSet[] = L"0x100002";

}  // namespace

std::wstring EventSecurityDescriptor(std::wstring_view name) {
  // Agents running as the user ask for Ctrl+Alt+Del, so users may set the
  // SAS event; the quit and service events only ever need waiting on.
  const std::wstring user = name == kSasEventName ? kWaitAndSet : kWaitOnly;
  // P: no inherited entries. OW (owner rights) takes away the owner's
  // implicit right to read and rewrite the access list.
  return std::wstring(L"D:P") + L"(A;;" + kFullAccess + L";;;SY)" + L"(A;;" + kFullAccess + L";;;BA)" + L"(A;;" +
         user + L";;;AU)" + L"(A;;" + user + L";;;OW)";
}

ScopedKernelHandle createGlobalEvent(std::wstring_view name, bool manualReset) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring sddl = EventSecurityDescriptor(name);
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return {};
  }
  const ScopedLocalMemory owned(descriptor);
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  const std::wstring nameZ(name);
  return ScopedKernelHandle(::CreateEventW(&attributes, manualReset ? TRUE : FALSE, FALSE, nameZ.c_str()));
}

ScopedKernelHandle openGlobalEvent(std::wstring_view name, DWORD access) {
  const std::wstring nameZ(name);
  return ScopedKernelHandle(::OpenEventW(access, FALSE, nameZ.c_str()));
}

bool requestSAS() {
  const ScopedKernelHandle event = openGlobalEvent(kSasEventName, EVENT_MODIFY_STATE);
  if (!event) return false;
  ::SetEvent(event.get());
  return true;
}

void watchSASRequest(std::stop_token stop, const EventLog& log) {
  watchSASRequest(std::move(stop), log, [] { return static_cast<std::int64_t>(SendSAS(false)); },
                  std::chrono::milliseconds(1000));
}

void watchSASRequest(std::stop_token stop, const EventLog& log, const SasSender& send,
                     std::chrono::milliseconds poll) {
  const ScopedKernelHandle event = createGlobalEvent(kSasEventName, false);
  if (!event) {
    if (log) log("SAS-Ereignis konnte nicht erstellt werden");
    return;
  }
  for (;;) {
    const DWORD wait = ::WaitForSingleObject(event.get(), static_cast<DWORD>(poll.count()));
    if (stop.stop_requested()) return;
    if (wait != WAIT_OBJECT_0) continue;
    const std::int64_t result = send();
    if (log) log("Strg+Alt+Entf ausgel\xC3\xB6st (SendSAS, Ergebnis=" + std::to_string(result) + ")");
  }
}

bool serviceRunningMarker() { return openGlobalEvent(kServiceEventName, SYNCHRONIZE).valid(); }

void quitAllAgents(std::chrono::milliseconds pause) {
  ScopedKernelHandle event = openGlobalEvent(kAgentQuitEventName, EVENT_MODIFY_STATE);
  if (!event) event = createGlobalEvent(kAgentQuitEventName, true);
  if (!event) return;
  ::SetEvent(event.get());
  std::this_thread::sleep_for(pause);
  // Agents started from now on must not end at once.
  ::ResetEvent(event.get());
}

bool watchQuitSignal(const EventLog& log) {
  ScopedKernelHandle event = openGlobalEvent(kAgentQuitEventName, SYNCHRONIZE);
  if (!event) event = createGlobalEvent(kAgentQuitEventName, true);
  if (!event) return false;
  std::thread([event = std::move(event), log] {
    ::WaitForSingleObject(event.get(), INFINITE);
    if (log) log("Agent: Beenden-Signal erhalten \xE2\x80\x93 Helfer beendet sich");
    // At once: no connection is closed, no file is written, no destructor runs.
    ::TerminateProcess(::GetCurrentProcess(), 0);
  }).detach();
  return true;
}

}  // namespace win
