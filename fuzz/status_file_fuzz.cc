// The window's reader of "status.json" and the agent's command rule: any
// bytes give a record or no success, never a crash; what was read writes
// back and reads again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/status_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  service::SvcStatusFile status;
  (void)service::DecodeStatusFile(text, &status);
  service::SvcStatusFile again;
  if (!service::DecodeStatusFile(service::EncodeStatusFile(status), &again) || !(again == status)) std::abort();
  if (service::IsDisconnectCommand(text) != (text == "disconnect")) std::abort();
  return 0;
}
