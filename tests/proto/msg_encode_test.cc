/*
 * Pins the JSON that EncodeMsg writes: "t" is always present, every other member follows in
 * declaration order and is left out when empty, zero or false, and text is escaped so that <, >
 * and & never appear raw. A full message must come back unchanged through DecodeMsg.
 * EncodeFixedResult instead always writes its three members, in the order nonce, ok, t.
 */
#include <gtest/gtest.h>

#include "proto/msg.h"

namespace proto {
namespace {

// Every member is non-empty, non-zero or true, so none is left out; H = -1 shows that negative
// numbers are written too.
Msg FullMsg() {
  Msg m;
  m.T = "t1";
  m.ID = "id1";
  m.Key = "key1";
  m.Enroll = "enroll1";
  m.Name = "name1";
  m.Platform = "windows";
  m.Version = "1.0";
  m.Sid = "sid1";
  m.Nonce = "nonce1";
  m.Proof = "proof1";
  m.Reason = "reason1";
  m.Msg = "msg1";
  m.Operator = "operator1";
  m.Password = "password1";
  m.Save = true;
  m.W = 1920;
  m.H = -1;
  m.Wait = 30;
  m.OK = true;
  m.NoInput = true;
  m.Diag = "diag1";
  return m;
}

TEST(EncodeMsgTest, OnlyTypeSet) {
  Msg m;
  m.T = "hello";
  EXPECT_EQ(EncodeMsg(m), R"({"t":"hello"})");
  EXPECT_EQ(EncodeMsg(Msg{}), R"({"t":""})");
}

TEST(EncodeMsgTest, AllFieldsInDeclarationOrder) {
  EXPECT_EQ(EncodeMsg(FullMsg()),
            R"({"t":"t1","id":"id1","key":"key1","enroll":"enroll1","name":"name1","platform":"windows",)"
            R"("version":"1.0","sid":"sid1","nonce":"nonce1","proof":"proof1","reason":"reason1","msg":"msg1",)"
            R"("operator":"operator1","password":"password1","save":true,"w":1920,"h":-1,"wait":30,"ok":true,)"
            R"("noInput":true,"diag":"diag1"})");
}

TEST(EncodeMsgTest, EmptyValuesAreLeftOut) {
  Msg m;
  m.T = "reject";
  m.Sid = "s";
  m.Reason = "busy";
  m.Wait = 0;
  EXPECT_EQ(EncodeMsg(m), R"({"t":"reject","sid":"s","reason":"busy"})");
}

TEST(EncodeMsgTest, TextIsEscaped) {
  Msg m;
  m.T = "hello";
  m.Name = "<PC & \"Kasse\"\xE2\x80\xA8>\n";
  EXPECT_EQ(EncodeMsg(m), R"({"t":"hello","name":"\u003cPC \u0026 \"Kasse\"\u2028\u003e\n"})");
}

TEST(EncodeMsgTest, RoundTrip) {
  Msg decoded;
  // DecodeMsg returns an error that tests false on success, and the comparison relies on Msg's
  // equality over all members.
  EXPECT_FALSE(DecodeMsg(EncodeMsg(FullMsg()), decoded));
  EXPECT_EQ(decoded, FullMsg());
}

TEST(EncodeFixedResultTest, AllThreeMembersAlwaysWritten) {
  EXPECT_EQ(EncodeFixedResult("", false), R"({"nonce":"","ok":false,"t":"fixed_result"})");
  EXPECT_EQ(EncodeFixedResult("n<1>", true), R"({"nonce":"n\u003c1\u003e","ok":true,"t":"fixed_result"})");
}

}  // namespace
}  // namespace proto
