#pragma once
// The file forms of Config ("korvel-client.json") and State ("state.json"):
// JSON objects with the members server/fingerprint/enroll and
// deviceId/deviceKey/fixedKey, written in that order, two-space indented,
// every member present. Pure.

#include <string>
#include <string_view>

#include "base/error.h"
#include "records/config.h"

namespace config {

// Decodes into `config`, keeping the fields the JSON does not set, so two
// files can be read into one record. An error means invalid JSON (nothing
// changed) or a member of the wrong type (the others are filled).
base::Error DecodeConfig(std::string_view json, core::Config& config);
base::Error DecodeState(std::string_view json, core::State& state);

std::string EncodeConfig(const core::Config& config);
std::string EncodeState(const core::State& state);

// Drops a leading UTF-8 byte-order mark (EF BB BF) from content longer than
// two bytes.
std::string_view StripByteOrderMark(std::string_view content);

}  // namespace config
