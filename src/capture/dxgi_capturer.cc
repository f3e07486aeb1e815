#include "capture/dxgi_capturer.h"

#include <cstring>
#include <utility>

namespace capture {

void CopyPitchedRows(std::vector<std::uint8_t>& pix, const std::uint8_t* src, std::size_t w, std::size_t h,
                     std::size_t pitch) {
  const std::size_t row = w * 4;
  pix.resize(row * h);
  for (std::size_t i = 0; i < h; ++i) std::memcpy(pix.data() + row * i, src + pitch * i, row);
}

DxgiCapturer::DxgiCapturer(Opener open, PointerSource pointer, Sleeper sleep, CaptureLog& log)
    : open_(std::move(open)), pointer_(std::move(pointer)), sleep_(std::move(sleep)), log_(log) {}

base::Result<CapturedFrame> DxgiCapturer::Capture() {
  if (!duplication_) {
    base::Error last;
    for (int attempt = 0; attempt < kOpenTries && !duplication_; ++attempt) {
      auto opened = open_();
      if (opened.ok()) {
        duplication_ = std::move(opened).value();
      } else {
        last = opened.error();
        // Where the system cannot duplicate, trying again at once fails
        // the same way and only stalls the capture.
        if (last.kind() == base::ErrorKind::kUnsupported) break;
        sleep_(kOpenRetryPause);
      }
    }
    if (!duplication_) return last;
    have_frame_ = false;
  }

  const int grabs = have_frame_ ? 1 : kFirstImageGrabs;
  for (int i = 0; i < grabs; ++i) {
    auto grabbed = duplication_->Grab(image_);
    if (!grabbed.ok()) {
      Release();
      return grabbed.error();
    }
    if (*grabbed) {
      have_frame_ = true;
      if (auto pointer = pointer_ ? pointer_() : std::nullopt) {
        // The frame shows one output: its top-left is the output's origin.
        DrawCursorMarker(image_.pix, image_.rect.w, image_.rect.h, pointer->x - image_.rect.x,
                         pointer->y - image_.rect.y);
      }
      break;
    }
    if (have_frame_) break;  // nothing new: the last image (with its marker) stands
  }
  // A new duplication that shows nothing stays for the next capture.
  if (!have_frame_) return AccessLostError();

  log_.SuccessOnce("DXGI", image_.rect.w, image_.rect.h);
  CapturedFrame shot;
  shot.frame.W = image_.rect.w;
  shot.frame.H = image_.rect.h;
  shot.frame.Pix = image_.pix;
  shot.rect = image_.rect;
  return shot;
}

void DxgiCapturer::Release() {
  duplication_.reset();
  have_frame_ = false;
}

}  // namespace capture
