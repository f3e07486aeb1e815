#pragma once
// The GDI capture path: one bit-block transfer of the whole virtual screen
// (all monitors) into a 32-bit top-down DIB section, with the real mouse
// pointer drawn in. The device contexts and the DIB section are kept from one
// capture to the next and made anew when the screen's size changes, after a
// failure, or after Release (desktop switch).
//
// The frame shows the DIB section's memory directly. It stays valid until
// the next Capture or DropRetired: Release frees the device contexts at once
// but keeps the DIB section holding the last image until then, so a desktop
// switch between a capture and the reading of its frame is harmless.
//
// Thread affinity: use on the platform's worker thread only.

#include <windows.h>

#include <cstdint>

#include "capture/capture_log.h"
#include "capture/capture_path.h"
#include "win/scoped_handle.h"

namespace win {

struct ScreenDcTraits : base::NullIsInvalid<HDC> {
  static void Close(Handle h) { ::ReleaseDC(nullptr, h); }
};
struct MemoryDcTraits : base::NullIsInvalid<HDC> {
  static void Close(Handle h) { ::DeleteDC(h); }
};
struct GdiObjectTraits : base::NullIsInvalid<HGDIOBJ> {
  static void Close(Handle h) { ::DeleteObject(h); }
};
using ScopedScreenDc = ScopedHandle<ScreenDcTraits>;
using ScopedMemoryDc = ScopedHandle<MemoryDcTraits>;
using ScopedGdiObject = ScopedHandle<GdiObjectTraits>;

class GdiCapturer final : public capture::CapturePath {
 public:
  // Borrows `log`, which must outlive the capturer.
  explicit GdiCapturer(capture::CaptureLog& log);
  ~GdiCapturer() override;
  GdiCapturer(const GdiCapturer&) = delete;
  GdiCapturer& operator=(const GdiCapturer&) = delete;

  base::Result<capture::CapturedFrame> Capture() override;
  // Frees the device contexts; the DIB section of the last frame is kept
  // until DropRetired.
  void Release() override;
  // Frees a DIB section that Release kept; call when a new capture begins.
  void DropRetired();

 private:
  base::Error MakeResources(int cx, int cy);
  void FreeAll();
  void DetachBitmap();
  void DrawPointer();

  capture::CaptureLog& log_;
  ScopedScreenDc screen_dc_;
  ScopedMemoryDc memory_dc_;
  ScopedGdiObject bitmap_;       // the DIB section, selected into memory_dc_
  HGDIOBJ replaced_ = nullptr;   // what memory_dc_ held before the DIB section
  void* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int origin_x_ = 0;             // virtual screen origin at the last capture
  int origin_y_ = 0;
  ScopedGdiObject retired_;      // DIB section of a frame that may still be read
};

}  // namespace win
