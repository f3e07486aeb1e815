/*
 * Tests DecodeMsg, DecodeInput and DecodeType, which fill a struct from a JSON object. Most cases
 * go through RunCases. Each case gives an input text, a function that sets the fields expected to
 * be filled, and whether an error is expected. The decoded Msg is compared whole against a default
 * Msg with those fields set, so a field filled by mistake fails just like a missing one. The
 * groups pin down key matching, per-field type errors, strict syntax, text decoding and a nesting
 * limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "proto/msg.h"

namespace proto {

// Readable failure output.
void PrintTo(const Msg& msg, std::ostream* os) { *os << EncodeMsg(msg); }

namespace {

// A null expect means the default Msg is expected, with no field filled.
struct DecodeCase {
  const char* name;
  std::string text;
  std::function<void(Msg&)> expect;  // the fields that should be filled
  bool error;
};

// Decodes into a fresh Msg per case so nothing leaks from the previous one; both the error flag
// and the whole Msg must match.
void RunCases(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msg expected;
    if (c.expect) c.expect(expected);
    Msg got;
    const base::Error err = DecodeMsg(c.text, got);
    EXPECT_EQ(static_cast<bool>(err), c.error) << err.message();
    EXPECT_EQ(got, expected) << EncodeMsg(got);
  }
}

TEST(DecodeMsgTest, KeyMatching) {
  // Keys match ignoring case, and beyond ASCII only the Kelvin sign and long s fold (to k and s).
  // Escapes in keys are decoded first, the whole key must match, the last valid duplicate wins,
  // and unknown members at any depth are skipped.
  RunCases({
      {"exact keys", R"({"t":"auth","sid":"s1","proof":"ab","noInput":true})",
       [](Msg& m) { m.T = "auth"; m.Sid = "s1"; m.Proof = "ab"; m.NoInput = true; }, false},
      {"any letter case", R"({"T":"auth","SID":"s1","NoInPuT":true,"Wait":5})",
       [](Msg& m) { m.T = "auth"; m.Sid = "s1"; m.NoInput = true; m.Wait = 5; }, false},
      {"kelvin sign and long s fold to k and s", "{\"\xE2\x84\xAA" "ey\":\"k1\",\"\xC5\xBF" "id\":\"s1\"}",
       [](Msg& m) { m.Key = "k1"; m.Sid = "s1"; }, false},
      {"other non-ASCII letters do not fold", "{\"\xC4\xB0" "d\":\"x\",\"\xC3\xBE\":\"y\"}", nullptr, false},
      {"last of differently cased duplicates wins", R"({"t":"a","T":"b"})", [](Msg& m) { m.T = "b"; }, false},
      {"last wins, exact last", R"({"T":"b","t":"a"})", [](Msg& m) { m.T = "a"; }, false},
      {"last wins, three times", R"({"t":"a","T":"b","t":"c"})", [](Msg& m) { m.T = "c"; }, false},
      {"unknown members are ignored, nested ones too",
       R"({"t":"x","extra":{"t":"no","sid":[1,{"w":2}]},"list":[{"t":"no"}],"zz":1e999,"n":null})",
       [](Msg& m) { m.T = "x"; }, false},
      {"escaped key", R"({"\u0074":"x","s\u0069d":"y"})", [](Msg& m) { m.T = "x"; m.Sid = "y"; }, false},
      {"no key prefix matching", R"({"ti":"x","i":"y"})", nullptr, false},
  });
}

TEST(DecodeMsgTest, WrongTypesLeaveTheirFieldEmpty) {
  // A value of the wrong JSON type leaves its field at the default and sets the error, while other
  // fields still fill. Integers must be plain literals within int64, so 1.0, 1e3 and 2^63 fail. A
  // later wrong-typed duplicate keeps the earlier value, and null is neither a value nor an error.
  RunCases({
      {"text for an integer", R"({"t":"accept","w":"1920","h":1080})", [](Msg& m) { m.T = "accept"; m.H = 1080; }, true},
      {"number for text", R"({"t":5,"sid":"s"})", [](Msg& m) { m.Sid = "s"; }, true},
      {"fraction for an integer", R"({"t":"x","w":1.5})", [](Msg& m) { m.T = "x"; }, true},
      {"1.0 for an integer", R"({"t":"x","w":1.0})", [](Msg& m) { m.T = "x"; }, true},
      {"exponent for an integer", R"({"t":"x","h":1e3})", [](Msg& m) { m.T = "x"; }, true},
      {"2^63 for an integer", R"({"t":"x","wait":9223372036854775808})", [](Msg& m) { m.T = "x"; }, true},
      {"huge numbers", R"({"t":"x","w":123456789012345678901234567890,"h":-1e400})", [](Msg& m) { m.T = "x"; }, true},
      {"int64 limits fit", R"({"w":-9223372036854775808,"h":9223372036854775807,"wait":-0})",
       [](Msg& m) { m.W = INT64_MIN; m.H = INT64_MAX; }, false},
      {"number and text for booleans", R"({"save":1,"ok":"true","noInput":true})", [](Msg& m) { m.NoInput = true; }, true},
      {"boolean for text", R"({"t":true,"id":"i"})", [](Msg& m) { m.ID = "i"; }, true},
      {"object for text", R"({"t":{"t":"inner"},"sid":"s"})", [](Msg& m) { m.Sid = "s"; }, true},
      {"array for an integer", R"({"w":[1],"sid":"s"})", [](Msg& m) { m.Sid = "s"; }, true},
      {"wrong type after a good duplicate keeps the good one", R"({"t":"a","T":5})", [](Msg& m) { m.T = "a"; }, true},
      {"null leaves the field, no error", R"({"t":null,"w":null,"save":null,"sid":"s"})", [](Msg& m) { m.Sid = "s"; }, false},
  });
}

TEST(DecodeMsgTest, InvalidJsonFillsNothing) {
  // Any syntax error leaves every field unfilled. The cases include a byte-order mark, comments,
  // leading zeros, plus signs, dangling fractions and exponents, anything after the object even
  // behind a NUL, and numbers run together such as 1-2.5.
  RunCases({
      {"empty", "", nullptr, true},
      {"only white space", " \n", nullptr, true},
      {"missing value", R"({"t":"x","sid":})", nullptr, true},
      {"unclosed", R"({"t":"x")", nullptr, true},
      {"trailing comma", R"({"t":"x",})", nullptr, true},
      {"trailing garbage", R"({"t":"x"}x)", nullptr, true},
      {"two objects", R"({"t":"x"}{"t":"y"})", nullptr, true},
      {"single quotes", R"({'t':'x'})", nullptr, true},
      {"comment", R"({"t":"x"/*c*/})", nullptr, true},
      {"byte-order mark", "\xEF\xBB\xBF{\"t\":\"x\"}", nullptr, true},
      {"NaN", R"({"t":"x","w":NaN})", nullptr, true},
      {"leading zero", R"({"t":"x","w":01})", nullptr, true},
      {"plus sign", R"({"t":"x","w":+1})", nullptr, true},
      {"bare fraction", R"({"t":"x","w":.5})", nullptr, true},
      {"dangling exponent", R"({"t":"x","w":1e})", nullptr, true},
      {"dangling fraction", R"({"t":"x","w":1.})", nullptr, true},
      {"bad escape", R"({"t":"\x"})", nullptr, true},
      {"short unicode escape", R"({"t":"\u12"})", nullptr, true},
      {"raw control character in text", "{\"t\":\"a\nb\"}", nullptr, true},
      {"invalid byte outside text", "{\"t\":\"x\"}\xFF", nullptr, true},
      {"invalid byte as a value", "{\"t\":\xFF}", nullptr, true},
      {"NUL after the object", std::string("{\"t\":\"x\"}\0", 10), nullptr, true},
      {"NUL after the object and garbage", std::string("{\"t\":\"x\"}\0garbage", 17), nullptr, true},
      {"NUL in text", std::string("{\"t\":\"x\0\"}", 10), nullptr, true},
      {"huge number in bad syntax", R"({"t":"x","w":1e999.5})", nullptr, true},
      {"two exponents", R"({"t":"x","w":1e5e5})", nullptr, true},
      {"fraction then exponent without digits", R"({"t":"x","w":1.5e+})", nullptr, true},
      {"number then minus", R"({"t":"x","w":1.5-3})", nullptr, true},
      {"digit then a negative fraction", R"({"t":"k","key":"a","code":"KeyA","down":true,"z":[1-2.5]})", nullptr, true},
      {"two minus signs before a fraction", R"({"t":"quality","q":50,"x":--1.5})", nullptr, true},
      {"digit then a negative 20-digit integer", R"({"t":"x","z":7-12345678901234567890})", nullptr, true},
      {"zero then a huge exponent", R"({"t":"x","z":[0-1e999]})", nullptr, true},
  });
}

TEST(DecodeMsgTest, TopLevelValueMustBeAnObject) {
  // Only an object fills fields, and white space around it is allowed. Any other top-level value
  // is an error, except null, which fills nothing without error.
  RunCases({
      {"array", R"([{"t":"x"}])", nullptr, true},
      {"text", R"("x")", nullptr, true},
      {"number", "5", nullptr, true},
      {"boolean", "true", nullptr, true},
      {"null is no error", "null", nullptr, false},
      {"white space around an object", " \r\n\t{ \"t\" : \"x\" }\n", [](Msg& m) { m.T = "x"; }, false},
  });
}

TEST(DecodeMsgTest, TextDecoding) {
  RunCases({
      {"escapes", R"({"t":"a\"b\\c\/d\n\u00e9\u20ac","sid":"\ud83d\ude00"})",
       [](Msg& m) { m.T = "a\"b\\c/d\n\xC3\xA9\xE2\x82\xAC"; m.Sid = "\xF0\x9F\x98\x80"; }, false},
      {"invalid UTF-8 becomes U+FFFD per byte", "{\"t\":\"a\xFF" "b\",\"sid\":\"\xE2\x82\"}",
       [](Msg& m) { m.T = "a\xEF\xBF\xBD" "b"; m.Sid = "\xEF\xBF\xBD\xEF\xBF\xBD"; }, false},
      {"unpaired surrogate escapes become U+FFFD", R"({"t":"\ud800x","sid":"\udc00\ud800","id":"\ud800\ud800\udc00"})",
       [](Msg& m) {
         m.T = "\xEF\xBF\xBDx";
         m.Sid = "\xEF\xBF\xBD\xEF\xBF\xBD";
         m.ID = "\xEF\xBF\xBD\xF0\x90\x80\x80";
       },
       false},
      {"escaped NUL is ordinary text", R"({"t":"a\u0000b"})", [](Msg& m) { m.T = std::string("a\0b", 3); }, false},
      {"surrogate at the very end of the text", R"({"t":"\udbff"})", [](Msg& m) { m.T = "\xEF\xBF\xBD"; }, false},
      {"invalid UTF-8 in a key", "{\"t\xFF\":\"x\",\"t\":\"y\"}", [](Msg& m) { m.T = "y"; }, false},
  });
}

// Wraps the given number of nested arrays in an object as member z; for example Nested(2) gives
// {"t":"x","z":[[]]}.
std::string Nested(int arrays) { return R"({"t":"x","z":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}"; }

// Exactly 10000 levels pass and one more fails. Far deeper input, closed or not, must also come
// back as an error.
TEST(DecodeMsgTest, NestingDepthIsLimited) {
  // The object is one level; 9999 arrays inside make 10000 levels.
  RunCases({
      {"10000 levels", Nested(9999), [](Msg& m) { m.T = "x"; }, false},
      {"10001 levels", Nested(10000), nullptr, true},
      {"a million levels", Nested(1000000), nullptr, true},
      {"a million unclosed levels", std::string(1000000, '['), nullptr, true},
  });
}

// Only members present in the text are written into the given Msg, so the earlier Sid survives.
// After invalid JSON, even a field named in the text keeps its old value.
TEST(DecodeMsgTest, FillsInPlace) {
  Msg m;
  m.T = "old";
  m.Sid = "kept";
  EXPECT_FALSE(DecodeMsg(R"({"t":"new"})", m));
  EXPECT_EQ(m.T, "new");
  EXPECT_EQ(m.Sid, "kept");
  EXPECT_TRUE(DecodeMsg(R"({"t":"newer",)", m));
  EXPECT_EQ(m.T, "new");
}

// Each Input field is set from its own key, so a missed or misnamed key shows as a mismatch with
// want.
TEST(DecodeInputTest, AllFields) {
  core::Input in;
  EXPECT_FALSE(DecodeInput(R"({"t":"k","a":"act","x":10,"y":-20,"b":2,"d":-120,"down":true,"key":"a","code":"KeyA",)"
                           R"("ctrl":true,"alt":true,"shift":true,"meta":true,"altgr":true,"s":"Hallo","q":80})",
                           in));
  core::Input want;
  want.T = "k";
  want.A = "act";
  want.X = 10;
  want.Y = -20;
  want.B = 2;
  want.D = -120;
  want.Down = true;
  want.Key = "a";
  want.Code = "KeyA";
  want.Ctrl = want.Alt = want.Shift = want.Meta = want.AltGr = true;
  want.S = "Hallo";
  want.Q = 80;
  EXPECT_EQ(in, want);
}

// The same rules as DecodeMsg apply. Keys ignore case, and a string for x, a fraction for q and a
// number for down each leave that field at the default and set the error, while y and AltGr still
// fill.
TEST(DecodeInputTest, CaseInsensitiveAndWrongTypes) {
  core::Input in;
  const base::Error err = DecodeInput(R"({"T":"m","X":"5","Y":7,"AltGr":true,"q":50.5,"Down":1})", in);
  EXPECT_TRUE(err);
  core::Input want;
  want.T = "m";
  want.Y = 7;
  want.AltGr = true;
  EXPECT_EQ(in, want);
}

// The client injects an input event only when the whole message decodes.
TEST(DecodeInputTest, InvalidNumbersNextToEachOtherAreNoInput) {
  // Numbers run together, such as 1-2.5 or --1.5, must be a syntax error rather than two numbers.
  // No field is then filled, and the message carries the invalid-JSON prefix.
  for (const char* text : {R"({"t":"k","key":"a","code":"KeyA","down":true,"z":[1-2.5]})",
                           R"({"t":"m","a":"move","x":5,"y":5,"z":--1.5})"}) {
    SCOPED_TRACE(text);
    core::Input in;
    const base::Error err = DecodeInput(text, in);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.message(), ::testing::StartsWith("invalid JSON"));
    EXPECT_EQ(in, core::Input{});
  }
}

// DecodeType looks only at t. A wrong type in another member is no error, while a non-text t or
// invalid JSON is an error that leaves type empty. A missing t gives no error and an empty type.
TEST(DecodeTypeTest, ReadsOnlyTheType) {
  std::string type;
  EXPECT_FALSE(DecodeType(R"({"w":"not a number","t":"ack"})", type));
  EXPECT_EQ(type, "ack");

  std::string bad;
  EXPECT_TRUE(DecodeType(R"({"t":5})", bad));
  EXPECT_EQ(bad, "");
  EXPECT_TRUE(DecodeType(R"({"t":"ack")", bad));
  EXPECT_EQ(bad, "");
  EXPECT_FALSE(DecodeType(R"({"x":1})", bad));
  EXPECT_EQ(bad, "");
}

}  // namespace
}  // namespace proto
