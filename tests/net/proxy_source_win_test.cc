// The system's proxy settings read through WinHTTP (bound from System32),
// written first the way the system's own tools keep them.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy_source.h"
#include "support/proxy_settings_win.h"

namespace {

using namespace std::chrono_literals;

using testsupport::kConnectionSettingsKind;
using testsupport::kFlagDirect;
using testsupport::kFlagProxy;
using testsupport::kFlagScript;
using testsupport::kWinHttpSettingsKind;
using testsupport::ScopedValue;
using testsupport::SettingsRecord;

// Writes a machine-wide WinHttpSettings record with the direct and proxy flags set. The kMachine
// source must then name the listed proxy for an outside host. It must go direct for "*.intern"
// and, through "<local>", for the dot-free "relay".
TEST(ProxySourceWinTest, MachineSettingNamesTheProxyAndHonoursTheBypass) {
  const ScopedValue value(
      HKEY_LOCAL_MACHINE, L"WinHttpSettings",
      SettingsRecord(kWinHttpSettingsKind, kFlagDirect | kFlagProxy, "proxy.test:3128", "<local>;*.intern"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kMachine, "wss", "relay.example", 443, 1s),
            (net::ProxyServer{"proxy.test", 3128}));
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kMachine, "wss", "relay.intern", 443, 1s), std::nullopt);
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kMachine, "wss", "relay", 443, 1s), std::nullopt);
}

// With only the direct flag set and an empty list, the machine source yields no proxy.
TEST(ProxySourceWinTest, MachineSettingDirectMeansNoProxy) {
  const ScopedValue value(HKEY_LOCAL_MACHINE, L"WinHttpSettings",
                          SettingsRecord(kWinHttpSettingsKind, kFlagDirect, "", ""));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kMachine, "wss", "relay.example", 443, 1s), std::nullopt);
}

// The per-user record holds a list split by scheme. wss takes the "https=" entry, ws takes the
// "http=" entry, and "*.intern" bypasses both.
TEST(ProxySourceWinTest, UserSettingNamesTheProxyAndHonoursTheBypass) {
  const ScopedValue value(HKEY_CURRENT_USER, L"DefaultConnectionSettings",
                          SettingsRecord(kConnectionSettingsKind, kFlagDirect | kFlagProxy,
                                         "http=web:80;https=secure.test:8443", "*.intern"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kUser, "wss", "relay.example", 443, 1s),
            (net::ProxyServer{"secure.test", 8443}));
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kUser, "ws", "relay.example", 80, 1s), (net::ProxyServer{"web", 80}));
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kUser, "wss", "a.intern", 443, 1s), std::nullopt);
}

// With the script flag set and the script's address refusing at once, the user source must fall
// back to the manual list in the same record, within its 2 s limit.
TEST(ProxySourceWinTest, UserScriptThatCannotBeFetchedFallsBackToTheManualList) {
  // Nothing listens on port 9 of loopback: the script fails at once.
  const ScopedValue value(HKEY_CURRENT_USER, L"DefaultConnectionSettings",
                          SettingsRecord(kConnectionSettingsKind, kFlagDirect | kFlagProxy | kFlagScript,
                                         "manual.test:3128", "", "http://127.0.0.1:9/proxy.pac"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(net::SystemProxyFor(net::ProxySource::kUser, "wss", "relay.example", 443, 2s),
            (net::ProxyServer{"manual.test", 3128}));
}

}  // namespace
