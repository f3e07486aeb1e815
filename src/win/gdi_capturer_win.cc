#include "win/gdi_capturer_win.h"

#include <span>
#include <string>

#include "capture/cursor_marker.h"

namespace win {

GdiCapturer::GdiCapturer(capture::CaptureLog& log) : log_(log) {}

GdiCapturer::~GdiCapturer() {
  FreeAll();
  retired_.Reset();
}

base::Result<capture::CapturedFrame> GdiCapturer::Capture() {
  const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int cx = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int cy = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (cx <= 0 || cy <= 0) {
    log_.Write("kein Bildschirm (Desktop " + log_.QuotedDesktop() + ", vw=" + std::to_string(cx) +
               " vh=" + std::to_string(cy) + ")");
    return base::Error("kein Bildschirm");
  }
  if (bits_ == nullptr || cx != width_ || cy != height_) {
    if (auto err = MakeResources(cx, cy)) return err;
  }
  origin_x_ = x;
  origin_y_ = y;

  if (!::BitBlt(memory_dc_.get(), 0, 0, cx, cy, screen_dc_.get(), x, y, SRCCOPY | CAPTUREBLT)) {
    log_.Write("BitBlt fehlgeschlagen auf Desktop " + log_.QuotedDesktop() + " (" + std::to_string(cx) + "x" +
               std::to_string(cy) + ")");
    FreeAll();
    return base::Error("Bildschirm derzeit nicht lesbar");
  }
  log_.SuccessOnce("GDI", cx, cy);
  DrawPointer();
  // All drawing into the DIB section must be done before its pixels are read.
  ::GdiFlush();

  capture::CapturedFrame shot;
  shot.frame.W = cx;
  shot.frame.H = cy;
  shot.frame.Pix = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bits_),
                                                 static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy) * 4);
  shot.rect = {x, y, cx, cy};
  return shot;
}

base::Error GdiCapturer::MakeResources(int cx, int cy) {
  FreeAll();
  screen_dc_.Reset(::GetDC(nullptr));
  if (!screen_dc_) {
    log_.Write("GetDC fehlgeschlagen (Desktop " + log_.QuotedDesktop() + ")");
    return base::Error("GetDC fehlgeschlagen");
  }
  // A failure here shows up as a failing BitBlt.
  memory_dc_.Reset(::CreateCompatibleDC(screen_dc_.get()));

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;  // rows from top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_.Reset(::CreateDIBSection(memory_dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap_ || bits == nullptr) {
    FreeAll();
    return base::Error("CreateDIBSection fehlgeschlagen");
  }
  replaced_ = memory_dc_ ? ::SelectObject(memory_dc_.get(), bitmap_.get()) : nullptr;
  bits_ = bits;
  width_ = cx;
  height_ = cy;
  return {};
}

void GdiCapturer::DrawPointer() {
  CURSORINFO cursor = {};
  cursor.cbSize = sizeof cursor;
  if (!::GetCursorInfo(&cursor) || !(cursor.flags & CURSOR_SHOWING) || cursor.hCursor == nullptr) return;
  DWORD hotspot_x = 0, hotspot_y = 0;
  ICONINFO icon = {};
  if (::GetIconInfo(cursor.hCursor, &icon)) {
    hotspot_x = icon.xHotspot;
    hotspot_y = icon.yHotspot;
    if (icon.hbmMask) ::DeleteObject(icon.hbmMask);
    if (icon.hbmColor) ::DeleteObject(icon.hbmColor);
  }
  const auto at = capture::CursorDrawOrigin(cursor.ptScreenPos.x, cursor.ptScreenPos.y, origin_x_, origin_y_,
                                            hotspot_x, hotspot_y);
  ::DrawIconEx(memory_dc_.get(), at.x, at.y, cursor.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
}

void GdiCapturer::DetachBitmap() {
  // A bitmap still selected into a DC cannot be deleted: put the old one back.
  if (memory_dc_ && replaced_ != nullptr) ::SelectObject(memory_dc_.get(), replaced_);
  replaced_ = nullptr;
}

void GdiCapturer::FreeAll() {
  DetachBitmap();
  bitmap_.Reset();
  memory_dc_.Reset();
  screen_dc_.Reset();
  bits_ = nullptr;
  width_ = height_ = 0;
}

void GdiCapturer::Release() {
  DetachBitmap();
  if (bitmap_) retired_ = std::move(bitmap_);
  FreeAll();
}

void GdiCapturer::DropRetired() { retired_.Reset(); }

}  // namespace win
