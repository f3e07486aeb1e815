#pragma once
// The control messages exchanged with the relay server as JSON text frames.
// Msg is the one record for all of them in both directions; input events are
// read into core::Input instead (the frame's "t" tells which).
//
// Decoding follows the rules in proto/json_reader.h: fields are filled in
// place, and a non-empty Error means the text was not valid JSON (nothing
// filled) or some member had the wrong type (that field left as it was, the
// others filled). Callers that act on partial messages decode into a fresh
// record and may ignore the error.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "records/input.h"

namespace proto {

// Field order is the order on the wire.
struct Msg {
  std::string T;  // message type; always written
  std::string ID;
  std::string Key;
  std::string Enroll;
  std::string Name;
  std::string Platform;
  std::string Version;
  std::string Sid;
  std::string Nonce;
  std::string Proof;
  std::string Reason;
  std::string Msg;
  std::string Operator;
  std::string Password;
  bool Save = false;
  std::int64_t W = 0;
  std::int64_t H = 0;
  std::int64_t Wait = 0;
  bool OK = false;
  bool NoInput = false;
  std::string Diag;

  bool operator==(const proto::Msg&) const = default;
};

// Compact JSON: "t" always, every other member only when not empty/false/0.
std::string EncodeMsg(const Msg& msg);

// The answer to "set_fixed": {"nonce":...,"ok":...,"t":"fixed_result"}, all
// three members always written.
std::string EncodeFixedResult(std::string_view nonce, bool ok);

base::Error DecodeMsg(std::string_view text, Msg& msg);
base::Error DecodeInput(std::string_view text, core::Input& input);

// Reads only the "t" member, to decide which record the text belongs in.
base::Error DecodeType(std::string_view text, std::string& type);

}  // namespace proto
