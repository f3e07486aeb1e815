/*
 * Runs all capture and injection on one command worker. Capture and Input hand closures to it and
 * block until they finish. The follower moves the worker to the input desktop and calls
 * OnDesktopSwitch. mu_ guards the capturers, the chooser and the frame rectangle, so FrameRect can
 * read from other threads.
 */
#include "win/win_platform_win.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <thread>

#include "records/process_mode.h"
#include "win/dxgi_capturer_win.h"
#include "base/wide_text_win.h"

namespace win {
namespace {

std::chrono::milliseconds SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

WinPlatform::Options WinPlatform::ProcessOptions(capture::CaptureLog::Sink log) {
  const core::ProcessMode& mode = core::processMode();
  Options options;
  options.agentMode = mode.agent;
  options.followDesktop = mode.service || mode.follow;
  options.startDesktop = mode.startDesktop;
  options.log = std::move(log);
  return options;
}

// Members are built in declaration order, so the log exists before the capturers that take it.
// worker_ comes last and starts its thread only once the follower it runs is ready. Empty test
// hooks fall back to the real opener, sleeper and clock.
WinPlatform::WinPlatform(Options options)
    : options_(std::move(options)),
      log_(options_.agentMode ? options_.log : capture::CaptureLog::Sink{}, options_.startDesktop),
      gdi_(log_),
      dxgi_(options_.openDxgi ? options_.openDxgi : capture::DxgiCapturer::Opener(&OpenDxgiDuplication),
            &ShowingPointer,
            options_.sleep ? options_.sleep
                           : capture::DxgiCapturer::Sleeper([](std::chrono::milliseconds d) {
                               std::this_thread::sleep_for(d);
                             }),
            log_),
      chooser_(dxgi_, gdi_, options_.now ? options_.now : capture::CapturePathChooser::Clock(&SteadyNow), log_),
      follower_(options_.followDesktop, desktops_, log_, [this] { OnDesktopSwitch(); }),
      worker_([this] { follower_.Follow(); }) {}

WinPlatform::~WinPlatform() {
  // Device contexts and Direct3D objects are freed on the thread that made them.
  worker_.Run([this] {
    std::lock_guard lock(mu_);
    dxgi_.Release();
    gdi_.Release();
    gdi_.DropRetired();
  });
}

base::Result<core::Frame> WinPlatform::Capture() {
  std::optional<base::Result<core::Frame>> result;
  // A worker error is returned as it is; an empty result means the closure never ran.
  if (auto err = worker_.Run([&] { result.emplace(CaptureOnThread()); })) return err;
  if (!result) return base::Error("kein Bild");
  return std::move(*result);
}

base::Result<core::Frame> WinPlatform::CaptureOnThread() {
  std::lock_guard lock(mu_);
  // A new capture has begun: the previous frame need not survive any longer.
  gdi_.DropRetired();
  auto shot = chooser_.Capture();
  if (!shot.ok()) return shot.error();
  // Set under mu_ together with the frame, so FrameRect matches the frame last returned.
  frame_rect_ = shot->rect;
  return shot->frame;
}

// Runs on the worker after a switch: both capturers drop their objects made for the old desktop,
// and the chooser starts over.
void WinPlatform::OnDesktopSwitch() {
  std::lock_guard lock(mu_);
  gdi_.Release();
  dxgi_.Release();
  chooser_.Reset();
}

void WinPlatform::Input(const core::Input& event) {
  // Capturing event by reference holds because Run blocks until the worker has run the closure.
  worker_.Run([&] {
    if (injector_) injector_(event);
  });
}

void WinPlatform::SetInjector(Injector injector) {
  worker_.Run([&] { injector_ = std::move(injector); });
}

core::ScreenRect WinPlatform::FrameRect() {
  std::lock_guard lock(mu_);
  return frame_rect_;
}

std::string WinPlatform::Name() {
  wchar_t name[256] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  // On success, size holds the number of characters written, without the terminator.
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size)) return {};
  return base::Utf8FromWide(std::wstring_view(name, size));
}

}  // namespace win
