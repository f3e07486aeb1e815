#pragma once
// The device side of the relay, small enough for tests: devices configured
// with the server ".../hub" log in at "/hub/ws/device"; a test plays the
// technician through "/hub/tech".
//
// Devices: a hello without an ID is enrolled with a fresh nine-digit ID
// unless its enrollment code is kRefusedCode ("error", reason "enroll"); a
// hello with a known ID must carry that ID's key ("error", reason "key"); an
// unknown ID is adopted with its key. Every binary screen update is
// acknowledged at once.
//
// Technician ("/hub/tech"): the test sends {"id":..,"password":..}; the hub sends
// "request" to that device (waiting up to 10 s for it to be logged in),
// answers the "challenge" with the proof made from the password, and hands
// every later text message of the device (accept, reject, end, screen) to the
// test. A text "end" from the test, or the test hanging up, sends "end" to
// the device.
//
// Thread-safety: every connection runs on its own relay thread; the hub's
// state is guarded by one lock.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "relay/relay.h"

namespace relay {

inline constexpr char kRefusedCode[] = "FALSCH";

class DeviceHub {
 public:
  static bool IsDevicePath(const std::string& path) { return path == "/hub/ws/device"; }
  static bool IsTechnicianPath(const std::string& path) { return path == "/hub/tech"; }

  void ServeDevice(ws::Conn& conn);
  void ServeTechnician(ws::Conn& conn);

 private:
  struct Device {
    std::string key;
    ws::Conn* conn = nullptr;  // while logged in
    ws::Conn* tech = nullptr;  // the technician's connection, while one is attached
    std::string sid;
    std::string password;
  };

  std::mutex mu_;
  std::map<std::string, Device> devices_;  // by ID
  int next_id_ = 0;
  int next_sid_ = 0;
};

// The one hub of this process (shared by the plain and the TLS relay).
DeviceHub& SharedHub();

}  // namespace relay
