/*
 * Routes each event by its kind string to a planning function, which builds records from the
 * machine's current layout or screen geometry, then sends them in order; unknown kinds and actions
 * other than "sas" do nothing. Before that, at most one first-input line is written, guarded by an
 * atomic flag taken from the options or shared by the whole process.
 */
#include "input/dispatcher.h"

#include <array>

#include "input/key_plan.h"
#include "log/format.h"

namespace input {

std::atomic<bool>& ProcessFirstInputFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

InputDispatcher::InputDispatcher(InputMachine& machine, DispatcherOptions options)
    : machine_(machine),
      options_(options),
      firstInputLogged_(options.firstInputLogged ? *options.firstInputLogged : ProcessFirstInputFlag()) {}

void InputDispatcher::Dispatch(const core::Input& event) {
  LogFirstInput(event);
  const KeyboardLayout& layout = machine_.Layout();
  if (event.T == "k") {
    SendAll(PlanKey(event, layout));
  } else if (event.T == "m") {
    SendAll(PlanMouse(event, machine_.Geometry()));
  } else if (event.T == "text") {
    SendAll(PlanText(event.S, layout));
  } else if (event.T == "action") {
    if (event.A == "sas") CtrlAltDel();
  } else if (event.T == "release") {
    SendAll(PlanRelease(layout));
  }
}

void InputDispatcher::LogFirstInput(const core::Input& event) {
  if (!options_.agentMode || event.T.empty()) return;
  // exchange returns the previous value, so among dispatchers sharing this flag only the very
  // first event writes the line, even when two threads race.
  if (firstInputLogged_.exchange(true)) return;
  const std::array<logging::Arg, 2> args{event.T, machine_.DesktopName()};
  machine_.Log(logging::Format("erste Ferneingabe empfangen (t=%s) auf Desktop %q", args));
}

void InputDispatcher::SendAll(const std::vector<InputRecord>& records) {
  for (const InputRecord& record : records) machine_.Send(record);
}

void InputDispatcher::CtrlAltDel() {
  // Sending directly is only the fallback for when no service took the request.
  if (machine_.RequestSAS()) return;
  // The agent that the service started sits on the secure side and sends as
  // itself; everyone else sends on behalf of the user.
  machine_.SendSAS(!options_.secureMode);
}

}  // namespace input
