#pragma once
// The Windows Platform: screen capture (DXGI desktop duplication, with GDI
// for 1.5 s after a DXGI failure) and input injection, all on one worker
// thread of its own, which first follows the input desktop when the process
// is meant to (service, or an agent started with "-follow").
//
// Thread-safety: Capture and Input may be called from any thread; each
// blocks until the worker has run it. Capture is called under the client's
// capture lock only. The frame that Capture returns stays valid and
// unchanged until the next Capture, also across input events and a desktop
// switch in between.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_log.h"
#include "capture/capture_path.h"
#include "capture/capture_path_chooser.h"
#include "capture/command_worker.h"
#include "capture/desktop_follower.h"
#include "capture/dxgi_capturer.h"
#include "records/platform.h"
#include "win/desktop_win.h"
#include "win/gdi_capturer_win.h"

namespace win {

class WinPlatform final : public core::Platform {
 public:
  // Carries out one input event; runs on the worker thread.
  using Injector = std::function<void(const core::Input& event)>;

  struct Options {
    bool agentMode = false;      // the capture side logs only in the agent
    bool followDesktop = false;  // the service, or "-follow"
    std::string startDesktop;    // "-desk=": names the desktop in log lines before the first move
    capture::CaptureLog::Sink log;             // where log lines go (agent mode)
    capture::CapturePathChooser::Clock now;    // empty: the steady clock
    capture::DxgiCapturer::Sleeper sleep;      // empty: sleeps for real
    capture::DxgiCapturer::Opener openDxgi;    // empty: OpenDxgiDuplication
  };

  // The options of this process from core::processMode(); `log` receives
  // the lines (the log writer) and is used only in agent mode.
  static Options ProcessOptions(capture::CaptureLog::Sink log);

  // Starts the worker thread and returns at once.
  explicit WinPlatform(Options options);
  ~WinPlatform() override;
  WinPlatform(const WinPlatform&) = delete;
  WinPlatform& operator=(const WinPlatform&) = delete;

  base::Result<core::Frame> Capture() override;
  void Input(const core::Input& event) override;
  std::string Kind() override { return "windows"; }
  std::string Name() override;

  // Sets what Input calls; events before it are dropped.
  void SetInjector(Injector injector);
  // Where the last captured frame lies on the virtual desktop (the virtual
  // screen for GDI, the output for DXGI); all zero before the first capture.
  // Any thread; takes the capture lock briefly.
  core::ScreenRect FrameRect();
  // The desktop the worker last moved to; empty before the first move.
  // Worker thread only (from the injector).
  const std::string& CurrentDesktopName() const { return follower_.current_name(); }
  // Runs `command` on the worker (after following the desktop).
  base::Error Run(const capture::CommandWorker::Command& command) { return worker_.Run(command); }

 private:
  base::Result<core::Frame> CaptureOnThread();
  void OnDesktopSwitch();

  Options options_;
  capture::CaptureLog log_;
  std::mutex mu_;  // the capture state below; never held while waiting for the worker
  core::ScreenRect frame_rect_;
  GdiCapturer gdi_;
  capture::DxgiCapturer dxgi_;
  capture::CapturePathChooser chooser_;
  WinInputDesktops desktops_;
  capture::DesktopFollower follower_;
  Injector injector_;  // worker thread only
  capture::CommandWorker worker_;  // last: stops first
};

}  // namespace win
