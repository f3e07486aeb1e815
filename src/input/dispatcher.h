#pragma once
// Carries out one technician input event: decides which records to send and
// hands them to the machine one by one, asks for Ctrl+Alt+Del, and writes
// the first-input log line of an agent. Not thread-safe: one dispatcher is
// used by the platform's worker thread only.

#include <atomic>
#include <string>
#include <vector>

#include "records/input.h"
#include "input/input_record.h"
#include "input/keyboard_layout.h"
#include "input/mouse_mapping.h"

namespace input {

// What the dispatcher needs from the machine. The Windows implementation
// sends with SendInput; tests record.
class InputMachine {
 public:
  virtual ~InputMachine() = default;
  virtual const KeyboardLayout& Layout() = 0;
  // Where the last captured image lies; read under the platform's lock.
  virtual ScreenGeometry Geometry() = 0;
  // Sends one record (one SendInput call); the result is not looked at.
  virtual void Send(const InputRecord& record) = 0;
  // Asks the service for Ctrl+Alt+Del; false when no service took it.
  virtual bool RequestSAS() = 0;
  // Sends Ctrl+Alt+Del directly.
  virtual void SendSAS(bool asUser) = 0;
  // The desktop the worker last switched to; empty before the first switch.
  virtual std::string DesktopName() = 0;
  virtual void Log(const std::string& line) = 0;
};

// Set once the first-input line has been written; one per process.
std::atomic<bool>& ProcessFirstInputFlag();

struct DispatcherOptions {
  bool agentMode = false;   // write the first-input line
  bool secureMode = false;  // SendSAS not as the user (the service started us)
  std::atomic<bool>* firstInputLogged = nullptr;  // null: the process-wide flag
};

class InputDispatcher {
 public:
  InputDispatcher(InputMachine& machine, DispatcherOptions options);

  // Events that cannot be carried out are dropped without a word.
  void Dispatch(const core::Input& event);

 private:
  void LogFirstInput(const core::Input& event);
  void SendAll(const std::vector<InputRecord>& records);
  void CtrlAltDel();

  InputMachine& machine_;
  DispatcherOptions options_;
  std::atomic<bool>& firstInputLogged_;
};

}  // namespace input
