#include "win/dxgi_capturer_win.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include "syslib/d3d11_win.h"

namespace win {
namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT kAcquireTimeoutMs = 100;

class DxgiDuplication final : public capture::Duplication {
 public:
  DxgiDuplication(ComPtr<ID3D11Device> device, ComPtr<ID3D11DeviceContext> ctx,
                  ComPtr<IDXGIOutputDuplication> dupl, RECT output)
      : device_(std::move(device)), ctx_(std::move(ctx)), dupl_(std::move(dupl)), output_(output) {}

  ~DxgiDuplication() override {
    // Release order: staging texture, duplication, context, device.
    staging_.Reset();
    dupl_.Reset();
    ctx_.Reset();
    device_.Reset();
  }

  base::Result<bool> Grab(capture::DuplicatedImage& image) override;

 private:
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> ctx_;
  ComPtr<IDXGIOutputDuplication> dupl_;
  RECT output_;  // the output's place on the virtual desktop
  ComPtr<ID3D11Texture2D> staging_;
  UINT staging_w_ = 0;
  UINT staging_h_ = 0;
};

// What one acquired frame holds; on every way out it lets go of them in this
// order: the mapping, the desktop texture, the desktop resource, the frame.
struct AcquiredFrame {
  IDXGIOutputDuplication* dupl;
  ID3D11DeviceContext* ctx;
  ComPtr<IDXGIResource> resource;
  ComPtr<ID3D11Texture2D> texture;
  ID3D11Texture2D* mapped = nullptr;

  ~AcquiredFrame() {
    if (mapped) ctx->Unmap(mapped, 0);
    texture.Reset();
    resource.Reset();
    dupl->ReleaseFrame();
  }
};

base::Result<bool> DxgiDuplication::Grab(capture::DuplicatedImage& image) {
  DXGI_OUTDUPL_FRAME_INFO info = {};
  ComPtr<IDXGIResource> resource;
  const HRESULT hr = dupl_->AcquireNextFrame(kAcquireTimeoutMs, &info, &resource);
  if (hr == DXGI_ERROR_WAIT_TIMEOUT) return false;
  if (FAILED(hr)) return capture::AccessLostError();

  AcquiredFrame frame{dupl_.Get(), ctx_.Get(), std::move(resource), nullptr, nullptr};
  if (!frame.resource || FAILED(frame.resource.As(&frame.texture)) || !frame.texture) {
    return base::Error("Texture2D nicht verfügbar");
  }
  D3D11_TEXTURE2D_DESC desc = {};
  frame.texture->GetDesc(&desc);
  if (desc.Width == 0 || desc.Height == 0) return base::Error("ungültige Bildgröße");

  if (!staging_ || staging_w_ != desc.Width || staging_h_ != desc.Height) {
    staging_.Reset();
    D3D11_TEXTURE2D_DESC sd = {};
    sd.Width = desc.Width;
    sd.Height = desc.Height;
    sd.MipLevels = 1;
    sd.ArraySize = 1;
    sd.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    sd.SampleDesc.Count = 1;
    sd.SampleDesc.Quality = 0;
    sd.Usage = D3D11_USAGE_STAGING;
    sd.BindFlags = 0;
    sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    sd.MiscFlags = 0;
    if (FAILED(device_->CreateTexture2D(&sd, nullptr, &staging_)) || !staging_) {
      staging_.Reset();
      return base::Error("Staging-Textur fehlgeschlagen");
    }
    staging_w_ = desc.Width;
    staging_h_ = desc.Height;
  }

  ctx_->CopyResource(staging_.Get(), frame.texture.Get());
  D3D11_MAPPED_SUBRESOURCE map = {};
  if (FAILED(ctx_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &map)) || map.pData == nullptr) {
    return base::Error("Map fehlgeschlagen");
  }
  frame.mapped = staging_.Get();

  const std::size_t w = desc.Width;
  const std::size_t h = desc.Height;
  capture::CopyPitchedRows(image.pix, static_cast<const std::uint8_t*>(map.pData), w, h, map.RowPitch);
  image.rect = {output_.left, output_.top, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)};
  return true;
}

HRESULT CreateDevice(const syslib::D3d11Functions& d3d11, D3D_DRIVER_TYPE driver, ComPtr<ID3D11Device>& device,
                     ComPtr<ID3D11DeviceContext>& ctx) {
  device.Reset();
  ctx.Reset();
  D3D_FEATURE_LEVEL level{};
  return d3d11.D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                 D3D11_SDK_VERSION, &device, &level, &ctx);
}

}  // namespace

base::Result<std::unique_ptr<capture::Duplication>> OpenDxgiDuplication() {
  // Without d3d11.dll in System32 the device cannot be made either.
  const syslib::D3d11Functions* d3d11 = syslib::D3d11();
  if (d3d11 == nullptr) return base::Error::Unsupported("D3D11CreateDevice fehlgeschlagen");
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> ctx;
  if (FAILED(CreateDevice(*d3d11, D3D_DRIVER_TYPE_HARDWARE, device, ctx)) || !device) {
    if (FAILED(CreateDevice(*d3d11, D3D_DRIVER_TYPE_WARP, device, ctx)) || !device) {
      return base::Error("D3D11CreateDevice fehlgeschlagen");
    }
  }
  // The intermediate interfaces are released on every way out (ComPtr); the
  // duplication keeps what it needs.
  ComPtr<IDXGIDevice> dxgi_device;
  if (FAILED(device.As(&dxgi_device)) || !dxgi_device) return base::Error("IDXGIDevice nicht verfügbar");
  ComPtr<IDXGIAdapter> adapter;
  if (FAILED(dxgi_device->GetAdapter(&adapter)) || !adapter) return base::Error("IDXGIAdapter nicht verfügbar");
  ComPtr<IDXGIOutput> output;
  // No output (a session without a display): nothing to duplicate.
  if (FAILED(adapter->EnumOutputs(0, &output)) || !output) return base::Error::Unsupported("kein Ausgabegerät");
  ComPtr<IDXGIOutput1> output1;
  if (FAILED(output.As(&output1)) || !output1) return base::Error("IDXGIOutput1 nicht verfügbar");

  ComPtr<IDXGIOutputDuplication> dupl;
  const HRESULT hr = output1->DuplicateOutput(device.Get(), &dupl);
  if (hr == DXGI_ERROR_ACCESS_DENIED) return base::Error("DuplicateOutput: Zugriff verweigert");
  // Remote desktop sessions, basic display drivers and Wine cannot duplicate.
  if (hr == E_NOTIMPL || hr == DXGI_ERROR_UNSUPPORTED) {
    return base::Error::Unsupported("DuplicateOutput fehlgeschlagen");
  }
  if (FAILED(hr) || !dupl) return base::Error("DuplicateOutput fehlgeschlagen");

  // Where the duplicated output lies on the virtual desktop, so that the
  // pointer and input land on the right spot with several monitors.
  DXGI_OUTPUT_DESC desc = {};
  RECT place = {};
  if (SUCCEEDED(output->GetDesc(&desc))) place = desc.DesktopCoordinates;
  return std::unique_ptr<capture::Duplication>(
      std::make_unique<DxgiDuplication>(std::move(device), std::move(ctx), std::move(dupl), place));
}

std::optional<capture::PointerPosition> ShowingPointer() {
  CURSORINFO cursor = {};
  cursor.cbSize = sizeof cursor;
  if (!::GetCursorInfo(&cursor) || !(cursor.flags & CURSOR_SHOWING)) return std::nullopt;
  return capture::PointerPosition{cursor.ptScreenPos.x, cursor.ptScreenPos.y};
}

}  // namespace win
