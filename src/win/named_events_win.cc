#include "win/named_events_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <thread>
#include <utility>

#include "base/scoped_local_memory_win.h"
#include "base/token_sid_win.h"
#include "base/trusted_owner.h"
#include "base/wide_text_win.h"

#include "win/sas_win.h"

namespace win {
namespace {

using base::ScopedLocalMemory;

// EVENT_ALL_ACCESS; SYNCHRONIZE | READ_CONTROL; the same with EVENT_MODIFY_STATE.
// READ_CONTROL lets every opener see who owns the event before trusting it.
constexpr wchar_t kFullAccess[] = L"0x1f0003";
constexpr wchar_t kWaitOnly[] = L"0x120000";
constexpr wchar_t kWaitAndSet[] = L"0x120002";

std::string EventOwner(HANDLE event) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(event, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &sd) != ERROR_SUCCESS) {
    return {};
  }
  const ScopedLocalMemory owned(sd);
  return base::SidText(owner);
}

EventLog& DefaultEventLog() {
  static EventLog log;
  return log;
}

// Keeps `event` only if its owner may be trusted (base/trusted_owner.h);
// otherwise logs and closes it, so the caller treats the event as absent.
ScopedKernelHandle KeepIfTrusted(ScopedKernelHandle event, std::wstring_view name, const EventLog& log) {
  if (!event) return event;
  const std::string owner = EventOwner(event.get());
  if (base::TrustedObjectOwner(owner, base::ProcessDefaultOwnerSid())) return event;
  const EventLog& sink = log ? log : DefaultEventLog();
  if (sink) {
    sink("Ereignis " + base::Utf8FromWide(name) + " geh\xC3\xB6rt " + (owner.empty() ? std::string("niemandem") : owner) +
         " \xE2\x80\x93 nicht verwendet");
  }
  ::SetLastError(ERROR_ACCESS_DENIED);
  return {};
}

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

void SetEventLog(EventLog log) { DefaultEventLog() = std::move(log); }

ScopedKernelHandle createGlobalEvent(std::wstring_view name, bool manualReset, const EventLog& log) {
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
  ScopedKernelHandle event(::CreateEventW(&attributes, manualReset ? TRUE : FALSE, FALSE, nameZ.c_str()));
  // An event that existed already was made by someone else, with their own
  // access list: only trusted if its owner is.
  if (event && ::GetLastError() == ERROR_ALREADY_EXISTS) return KeepIfTrusted(std::move(event), name, log);
  return event;
}

ScopedKernelHandle openGlobalEvent(std::wstring_view name, DWORD access, const EventLog& log) {
  const std::wstring nameZ(name);
  return KeepIfTrusted(ScopedKernelHandle(::OpenEventW(access | READ_CONTROL, FALSE, nameZ.c_str())), name, log);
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
  const ScopedKernelHandle event = createGlobalEvent(kSasEventName, false, log);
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

bool serviceRunningMarker(const EventLog& log) { return openGlobalEvent(kServiceEventName, SYNCHRONIZE, log).valid(); }

void quitAllAgents(std::chrono::milliseconds pause, const EventLog& log) {
  ScopedKernelHandle event = openGlobalEvent(kAgentQuitEventName, EVENT_MODIFY_STATE, log);
  if (!event) event = createGlobalEvent(kAgentQuitEventName, true, log);
  if (!event) return;
  ::SetEvent(event.get());
  std::this_thread::sleep_for(pause);
  // Agents started from now on must not end at once.
  ::ResetEvent(event.get());
}

bool watchQuitSignal(const EventLog& log) {
  ScopedKernelHandle event = openGlobalEvent(kAgentQuitEventName, SYNCHRONIZE, log);
  if (!event) event = createGlobalEvent(kAgentQuitEventName, true, log);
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
