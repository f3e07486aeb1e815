#include "proto/msg.h"

#include <array>

#include "proto/json_reader.h"
#include "proto/json_writer.h"

namespace proto {

std::string EncodeMsg(const Msg& msg) {
  JsonObjectWriter w;
  w.String("t", msg.T);
  const auto text = [&w](std::string_view key, const std::string& value) {
    if (!value.empty()) w.String(key, value);
  };
  const auto integer = [&w](std::string_view key, std::int64_t value) {
    if (value != 0) w.Int(key, value);
  };
  const auto flag = [&w](std::string_view key, bool value) {
    if (value) w.Bool(key, value);
  };
  text("id", msg.ID);
  text("key", msg.Key);
  text("enroll", msg.Enroll);
  text("name", msg.Name);
  text("platform", msg.Platform);
  text("version", msg.Version);
  text("sid", msg.Sid);
  text("nonce", msg.Nonce);
  text("proof", msg.Proof);
  text("reason", msg.Reason);
  text("msg", msg.Msg);
  text("operator", msg.Operator);
  text("password", msg.Password);
  flag("save", msg.Save);
  integer("w", msg.W);
  integer("h", msg.H);
  integer("wait", msg.Wait);
  flag("ok", msg.OK);
  flag("noInput", msg.NoInput);
  text("diag", msg.Diag);
  return std::move(w).Finish();
}

std::string EncodeFixedResult(std::string_view nonce, bool ok) {
  JsonObjectWriter w;
  w.String("nonce", nonce).Bool("ok", ok).String("t", "fixed_result");
  return std::move(w).Finish();
}

base::Error DecodeMsg(std::string_view text, Msg& msg) {
  const std::array<JsonField, 21> fields = {{
      {"t", &msg.T},
      {"id", &msg.ID},
      {"key", &msg.Key},
      {"enroll", &msg.Enroll},
      {"name", &msg.Name},
      {"platform", &msg.Platform},
      {"version", &msg.Version},
      {"sid", &msg.Sid},
      {"nonce", &msg.Nonce},
      {"proof", &msg.Proof},
      {"reason", &msg.Reason},
      {"msg", &msg.Msg},
      {"operator", &msg.Operator},
      {"password", &msg.Password},
      {"save", &msg.Save},
      {"w", &msg.W},
      {"h", &msg.H},
      {"wait", &msg.Wait},
      {"ok", &msg.OK},
      {"noInput", &msg.NoInput},
      {"diag", &msg.Diag},
  }};
  return DecodeJsonObject(text, fields);
}

base::Error DecodeInput(std::string_view text, core::Input& input) {
  const std::array<JsonField, 16> fields = {{
      {"t", &input.T},
      {"a", &input.A},
      {"x", &input.X},
      {"y", &input.Y},
      {"b", &input.B},
      {"d", &input.D},
      {"down", &input.Down},
      {"key", &input.Key},
      {"code", &input.Code},
      {"ctrl", &input.Ctrl},
      {"alt", &input.Alt},
      {"shift", &input.Shift},
      {"meta", &input.Meta},
      {"altgr", &input.AltGr},
      {"s", &input.S},
      {"q", &input.Q},
  }};
  return DecodeJsonObject(text, fields);
}

base::Error DecodeType(std::string_view text, std::string& type) {
  const std::array<JsonField, 1> fields = {{{"t", &type}}};
  return DecodeJsonObject(text, fields);
}

}  // namespace proto
