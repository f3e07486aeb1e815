// Decodes arbitrary text as a control message and as an input event, and
// checks that what decodes also survives writing and reading back unchanged.
// The reader's verdict on the syntax is compared with a plain grammar check
// of the same text: the reader's rewriting before parsing (invalid UTF-8 and
// lone surrogate escapes in strings, numbers that are no int64) must neither
// let invalid JSON through nor refuse valid JSON.

#include <cctype>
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

// RFC 8259 grammar, byte by byte: numbers of any length and range, any
// \u escape, any byte of 0x80 and above inside strings (these are the
// reader's substitutions), at most 10000 levels of nesting like the reader.
class StrictJson {
 public:
  explicit StrictJson(std::string_view text) : s_(text) {}

  bool Valid() {
    Space();
    if (!Value(0)) return false;
    Space();
    return i_ == s_.size();
  }

 private:
  static constexpr int kMaxDepth = 10000;

  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool Eat(char c) {
    if (!At(c)) return false;
    ++i_;
    return true;
  }
  bool Digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  void Space() {
    while (At(' ') || At('\t') || At('\n') || At('\r')) ++i_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool Value(int depth) {
    if (At('{') || At('[')) {
      if (depth + 1 > kMaxDepth) return false;
      return At('{') ? Object(depth + 1) : Array(depth + 1);
    }
    if (At('"')) return String();
    if (At('-') || Digit()) return Number();
    return Literal("true") || Literal("false") || Literal("null");
  }

  bool Object(int depth) {
    ++i_;
    Space();
    if (Eat('}')) return true;
    for (;;) {
      Space();
      if (!At('"') || !String()) return false;
      Space();
      if (!Eat(':')) return false;
      Space();
      if (!Value(depth)) return false;
      Space();
      if (Eat('}')) return true;
      if (!Eat(',')) return false;
    }
  }

  bool Array(int depth) {
    ++i_;
    Space();
    if (Eat(']')) return true;
    for (;;) {
      Space();
      if (!Value(depth)) return false;
      Space();
      if (Eat(']')) return true;
      if (!Eat(',')) return false;
    }
  }

  bool String() {
    ++i_;
    for (;;) {
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++i_) {
          if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_]))) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
  }

  bool Number() {
    Eat('-');
    if (Eat('0')) {
      // a leading zero stands alone
    } else if (Digit()) {
      while (Digit()) ++i_;
    } else {
      return false;
    }
    if (Eat('.')) {
      if (!Digit()) return false;
      while (Digit()) ++i_;
    }
    if (Eat('e') || Eat('E')) {
      if (!Eat('+')) Eat('-');
      if (!Digit()) return false;
      while (Digit()) ++i_;
    }
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  proto::Msg msg;
  const base::Error msg_err = proto::DecodeMsg(text, msg);
  // Wrong member types are no syntax error; the reader's syntax errors all
  // begin the same way.
  const bool reader_valid = !msg_err || !msg_err.message().starts_with("invalid JSON");
  const bool strict_valid = StrictJson(text).Valid();
  Check(!reader_valid || strict_valid, "the reader accepts text that is not JSON");
  Check(reader_valid || !strict_valid, "the reader refuses valid JSON");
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
