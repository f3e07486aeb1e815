// The readers of "korvel-client.json" and "state.json": any bytes give a
// record or an error, never a crash; what was read writes back and reads
// again to the same record. A state the loader accepts as usable never has
// an ID without its key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/records.h"
#include "config/state_recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  core::Config config{"kept-server", "", "kept-code"};  // as when a second file is merged in
  (void)config::DecodeConfig(config::StripByteOrderMark(text), config);
  core::Config config_again;
  if (config::DecodeConfig(config::EncodeConfig(config), config_again) || !(config_again == config)) std::abort();

  core::State state;
  (void)config::DecodeState(text, state);
  core::State state_again;
  if (config::DecodeState(config::EncodeState(state), state_again) || !(state_again == state)) std::abort();

  core::State usable;
  if (config::StateContentProblem(text, usable).empty()) {
    if (!usable.DeviceID.empty() && usable.DeviceKey.empty()) std::abort();
  } else if (!(usable == core::State{})) {
    std::abort();
  }
  return 0;
}
