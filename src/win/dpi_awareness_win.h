#pragma once
// Makes the process per-monitor DPI aware (version 2), so that
// GetSystemMetrics, GetCursorPos and GetCursorInfo speak the physical pixels
// that DXGI and GDI frames have. On systems without
// SetProcessDpiAwarenessContext (before Windows 10 1703) falls back to
// SetProcessDPIAware (system aware). Call once at start, before any window or
// thread that reads coordinates exists.

namespace win {

enum class DpiAwareness { kPerMonitorV2, kSystem, kUnaware };

DpiAwareness EnablePerMonitorDpiAwareness();

}  // namespace win
