#pragma once
// The machine-wide events through which the service, its agents, the
// installer and the window signal each other:
//   "Global\KorvelTessaronSAS"        auto-reset; set: the service is asked for Ctrl+Alt+Del
//   "Global\KorvelTessaronService"    manual-reset; exists while the service runs, never set
//   "Global\KorvelTessaronAgentQuit"  manual-reset; set: every agent ends itself
// Every operation opens its own handle; all are callable from any thread.
// Failures show only in results (an empty handle, false).

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "win/scoped_handle.h"

namespace win {

inline constexpr std::wstring_view kSasEventName = L"Global\\KorvelTessaronSAS";
inline constexpr std::wstring_view kServiceEventName = L"Global\\KorvelTessaronService";
inline constexpr std::wstring_view kAgentQuitEventName = L"Global\\KorvelTessaronAgentQuit";

using EventLog = std::function<void(const std::string& line)>;

// The access list of an event as a security descriptor string: full access
// for the local system account and the administrators, for authenticated
// users waiting only, plus setting on the SAS event; the creator as owner
// gets nothing beyond that, and nobody else gets anything.
std::wstring EventSecurityDescriptor(std::wstring_view name);

// An event that exists already is used only if its owner may be trusted
// (SYSTEM, Administrators, or this process's own default owner; see
// base/trusted_owner.h): a user who made it first, with an access list of
// their own, must not steer us. Otherwise `log` hears of it and the event
// counts as absent (an empty handle).

// Where that is reported when a call names no log of its own (the log
// writer of the service, an agent or the window). Set once at start, before
// other threads use the events.
void SetEventLog(EventLog log);

// CreateEventW with that descriptor, not signalled, not inherited. Opens the
// event if it exists already. Empty on failure.
ScopedKernelHandle createGlobalEvent(std::wstring_view name, bool manualReset, const EventLog& log = {});

// OpenEventW with `access` (and READ_CONTROL, to read the owner), not
// inherited. Empty on failure.
ScopedKernelHandle openGlobalEvent(std::wstring_view name, DWORD access, const EventLog& log = {});

// Asks the service for Ctrl+Alt+Del; false when no service's SAS event
// could be opened and set. Does not wait for the service.
bool requestSAS();

// Sends Ctrl+Alt+Del; returns the number that is logged as its result.
using SasSender = std::function<std::int64_t()>;

// The service's SAS watcher: sends Ctrl+Alt+Del each time the SAS event is
// set, until `stop` is requested (noticed within `poll`). Blocks; run it on
// a thread of its own. Requests that arrive before it wakes give one
// Ctrl+Alt+Del. The event is closed when it returns, so later requests fail
// and the asking process sends Ctrl+Alt+Del itself.
void watchSASRequest(std::stop_token stop, const EventLog& log);
void watchSASRequest(std::stop_token stop, const EventLog& log, const SasSender& send,
                     std::chrono::milliseconds poll);

// Whether the service is running right now (its event exists).
bool serviceRunningMarker(const EventLog& log = {});

// Makes every running agent end: sets the quit event for `pause`, then
// resets it so that agents started later live on. Blocks for `pause`.
inline constexpr std::chrono::milliseconds kQuitPause{900};
void quitAllAgents(std::chrono::milliseconds pause = kQuitPause, const EventLog& log = {});

// Arms the calling agent: a thread of its own waits for the quit event,
// then logs and ends the whole process at once with exit code 0 (nothing is
// closed or written). False when the event could be neither opened nor
// created; the agent then runs until it is terminated.
bool watchQuitSignal(const EventLog& log);

}  // namespace win
