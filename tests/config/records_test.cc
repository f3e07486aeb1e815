#include "config/records.h"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(RecordsTest, WritesEveryMemberIndentedWithoutTrailingLineBreak) {
  EXPECT_EQ(EncodeConfig({"wss://relay.example:8443", "", "ABC-123"}),
            "{\n  \"server\": \"wss://relay.example:8443\",\n  \"fingerprint\": \"\",\n  \"enroll\": \"ABC-123\"\n}");
  // A default State still writes all three members, each as an empty string.
  EXPECT_EQ(EncodeState({}), "{\n  \"deviceId\": \"\",\n  \"deviceKey\": \"\",\n  \"fixedKey\": \"\"\n}");
}

TEST(RecordsTest, WritesTextWithHtmlSafeEscapes) {
  const std::string text = EncodeState({"a<b>&\"c\\", "line\nbreak", "\x01"});
  EXPECT_NE(text.find(R"("deviceId": "a\u003cb\u003e\u0026\"c\\")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("deviceKey": "line\nbreak")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("fixedKey": "\u0001")"), std::string::npos) << text;
}

TEST(RecordsTest, WrittenRecordsReadBackUnchanged) {
  const core::State state{"dev-42", std::string(64, 'a'), "K\xC3\xBCsse <&> \xE2\x80\xA8 \t"};
  core::State read;
  ASSERT_TRUE(DecodeState(EncodeState(state), read).ok());
  EXPECT_EQ(read, state);

  const core::Config config{"host:1234", "AA:BB", "c\"o\\de"};
  core::Config read_config;
  ASSERT_TRUE(DecodeConfig(EncodeConfig(config), read_config).ok());
  EXPECT_EQ(read_config, config);
}

TEST(RecordsTest, DecodingKeepsFieldsTheTextLacks) {
  core::Config config{"old-server", "FP", "old-code"};
  // "Enroll" sets the enroll code despite its capital E, the nested "extra" member is skipped, and
  // the fingerprint keeps "FP".
  ASSERT_TRUE(DecodeConfig(R"({"server":"new","Enroll":"code","extra":{"x":[1,2]}})", config).ok());
  EXPECT_EQ(config, (core::Config{"new", "FP", "code"}));
}

TEST(RecordsTest, WrongTypeLeavesOnlyThatField) {
  core::State state;
  // The number in deviceId fails the decode, yet the other two fields are still applied.
  EXPECT_FALSE(DecodeState(R"({"deviceId":17,"deviceKey":"key","FIXEDKEY":"fixed"})", state).ok());
  EXPECT_EQ(state, (core::State{"", "key", "fixed"}));
}

TEST(RecordsTest, InvalidJsonChangesNothing) {
  core::Config config{"s", "f", "e"};
  EXPECT_FALSE(DecodeConfig(R"({"server":"x",)", config).ok());
  EXPECT_EQ(config, (core::Config{"s", "f", "e"}));
}

TEST(RecordsTest, ByteOrderMarkIsDroppedOnlyFromLongerContent) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // A mark alone becomes empty, a partial or trailing mark stays, and of two leading marks only
  // the first goes.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "{}"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xEF\xBB"},
      {"{}\xEF\xBB\xBF", "{}\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // only one mark
  };
  for (const Case& c : cases) EXPECT_EQ(StripByteOrderMark(c.in), c.out);
}

}  // namespace
}  // namespace config
