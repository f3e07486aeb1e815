#pragma once
// The system side of the DXGI capture path: a Direct3D 11 device that
// duplicates the first output of its adapter, and the grab of one desktop
// image through a CPU-readable staging texture. The decisions around it
// (tries, waits, marker, fallback) live in capture::DxgiCapturer.
//
// Thread affinity: make and use on the platform's worker thread only.

#include <optional>

#include "base/error.h"
#include "capture/cursor_marker.h"
#include "capture/dxgi_capturer.h"

namespace win {

// Makes device, context and the duplication of output 0 (hardware driver,
// then WARP). Errors carry the texts that the fallback log line shows.
base::Result<std::unique_ptr<capture::Duplication>> OpenDxgiDuplication();

// The pointer's position on the virtual desktop while it is showing.
std::optional<capture::PointerPosition> ShowingPointer();

}  // namespace win
