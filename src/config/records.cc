/*
 * Maps Config and State to JSON objects and back. Field tables bind member names to record fields,
 * so decoding fills only the members that are present. Encoding writes every member in a fixed,
 * indented order.
 */
#include "config/records.h"

#include <array>
#include <utility>

#include "proto/json_reader.h"
#include "proto/json_writer.h"

namespace config {

base::Error DecodeConfig(std::string_view json, core::Config& config) {
  // The table points into `config`, so it lives only for this call; the names must match those in
  // EncodeConfig.
  const std::array<proto::JsonField, 3> fields{{
      {"server", &config.Server},
      {"fingerprint", &config.Fingerprint},
      {"enroll", &config.Enroll},
  }};
  return proto::DecodeJsonObject(json, fields);
}

base::Error DecodeState(std::string_view json, core::State& state) {
  const std::array<proto::JsonField, 3> fields{{
      {"deviceId", &state.DeviceID},
      {"deviceKey", &state.DeviceKey},
      {"fixedKey", &state.FixedKey},
  }};
  return proto::DecodeJsonObject(json, fields);
}

std::string EncodeConfig(const core::Config& config) {
  proto::JsonObjectWriter writer(proto::JsonObjectWriter::Style::kIndented);
  writer.String("server", config.Server).String("fingerprint", config.Fingerprint).String("enroll", config.Enroll);
  // Finish is called on an rvalue, so the writer is spent afterward.
  return std::move(writer).Finish();
}

std::string EncodeState(const core::State& state) {
  proto::JsonObjectWriter writer(proto::JsonObjectWriter::Style::kIndented);
  writer.String("deviceId", state.DeviceID).String("deviceKey", state.DeviceKey).String("fixedKey", state.FixedKey);
  return std::move(writer).Finish();
}

std::string_view StripByteOrderMark(std::string_view content) {
  // Content that is exactly the three mark bytes becomes empty; shorter content is returned
  // unchanged.
  if (content.size() > 2 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  return content;
}

}  // namespace config
