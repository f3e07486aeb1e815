// Decodes arbitrary text as a control message and as an input event, and
// checks that what decodes also survives writing and reading back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/input.h"
#include "proto/json_writer.h"
#include "proto/msg.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "proto_decode_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  proto::Msg msg;
  const base::Error msg_err = proto::DecodeMsg(text, msg);
  const std::string encoded = proto::EncodeMsg(msg);
  proto::Msg again;
  Check(!proto::DecodeMsg(encoded, again), "an encoded message does not decode");
  Check(again == msg, "a message changed on the way through encoding");

  std::string type;
  const base::Error type_err = proto::DecodeType(text, type);
  if (!msg_err) {
    Check(!type_err, "the type fails where the whole message decoded");
    Check(type == msg.T, "the type differs from the message's");
  }

  core::Input input;
  proto::DecodeInput(text, input);

  // Any bytes, written as a JSON string, read back without error.
  std::string object = "{\"t\":";
  proto::AppendJsonString(object, text);
  object += "}";
  proto::Msg quoted;
  Check(!proto::DecodeMsg(object, quoted), "a written string does not decode");
  return 0;
}
