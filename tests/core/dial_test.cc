/*
 * Table tests of how a configured server address and fingerprint become the device URL and pinning
 * flag, or a settings error. Also tests how fingerprints are normalised and how a pin is checked
 * against a certificate's SHA-256.
 */
#include <gtest/gtest.h>

#include "core/client.h"
#include "crypto/crypto.h"

namespace core {
namespace {

TEST(DialTargetTest, BuildsTheDeviceUrlOrTheSettingsError) {
  struct Case {
    const char* server;
    const char* fingerprint;
    const char* url;     // empty when an error is expected
    const char* error;
    bool pinned;
  };
  const Case cases[] = {
      {"relay.example.com:8443", "", "wss://relay.example.com:8443/ws/device", "", false},
      {"ws://10.0.0.5:8080/", "", "ws://10.0.0.5:8080/ws/device", "", false},
      {"  wss://relay.example.com//  ", "", "wss://relay.example.com/ws/device", "", false},
      {"   ", "", "", "Keine Serveradresse konfiguriert (korvel-client.json fehlt).", false},
      // No-break and ideographic space around the address, as pasted from a document.
      {"\xC2\xA0relay.example.com:8443\xE3\x80\x80", "", "wss://relay.example.com:8443/ws/device", "", false},
      {"\xE2\x80\x83\xE2\x80\xA8\xC2\x85", "", "", "Keine Serveradresse konfiguriert (korvel-client.json fehlt).", false},
      {"relay", "AB:CD:EF:01:23:45:67:89", "wss://relay/ws/device", "", true},
      {"relay", "zz-yy-xx", "wss://relay/ws/device", "", false},  // normalises to nothing
      {"ws://relay", "abcdef", "", "Der Server-Fingerabdruck ist zu kurz (mindestens 16 Zeichen).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    auto target = dialTarget(Config{c.server, c.fingerprint, ""});
    if (*c.error) {
      ASSERT_FALSE(target.ok());
      EXPECT_EQ(target.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(target.ok()) << target.error().message();
    EXPECT_EQ(target->url, c.url);
    EXPECT_EQ(target->pinned, c.pinned);
  }
}

TEST(DialTargetTest, NormalisesFingerprints) {
  // Separators and non-hex characters are dropped and the rest is lower-cased.
  EXPECT_EQ(normFP("AB:cd-EF 01"), "abcdef01");
  EXPECT_EQ(normFP("xyz"), "");
}

TEST(CheckPinTest, AcceptsAnyPrefixOfSixteenOrMoreDigits) {
  const std::uint8_t der[] = {0x30, 0x82, 0x01, 0x0a};
  std::string sum = crypto::HexEncode(crypto::Sha256(der));

  // checkPin returns an error that is false on a match.
  EXPECT_FALSE(checkPin(sum, der));
  // A 16-digit prefix of the hash is enough to match.
  EXPECT_FALSE(checkPin(sum.substr(0, 16), der));
  // One digit more than the full hash cannot match.
  EXPECT_EQ(checkPin(sum + "0", der).message(), "Server-Fingerabdruck stimmt nicht überein");
  std::string wrong = sum;
  // Changing one digit inside the 16-digit prefix must fail the comparison.
  wrong[3] = wrong[3] == '0' ? '1' : '0';
  EXPECT_EQ(checkPin(wrong.substr(0, 16), der).message(), "Server-Fingerabdruck stimmt nicht überein");
  // With no certificate bytes there is nothing to hash, which gives its own error.
  EXPECT_EQ(checkPin(sum, {}).message(), "kein Serverzertifikat");
}

}  // namespace
}  // namespace core
