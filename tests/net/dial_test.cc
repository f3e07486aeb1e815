// DialTcp's failures: they come back as errors of the right kind, naming
// the address, and never hang.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/dial.h"
#include "support/tcp_listener.h"

namespace nettest {
namespace {

using base::ErrorKind;
using namespace std::chrono_literals;

TEST(DialTcpTest, RefusedConnectionNamesTheAddress) {
  std::uint16_t port;
  {
    auto listener = testsupport::TcpListener::Listen();
    ASSERT_TRUE(listener.ok()) << listener.error().message();
    port = (*listener)->Port();
  }  // closed again: nothing listens on the port now
  auto stream = net::DialTcp("127.0.0.1", port, 10s);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().kind(), ErrorKind::kOther);
  EXPECT_NE(stream.error().message().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
      << stream.error().message();
}

// The listener is live, so the connection itself could succeed. A zero budget must still count as
// already spent and fail as kTimeout, not be read as "no limit".
TEST(DialTcpTest, ExhaustedTimeoutIsATimeout) {
  auto listener = testsupport::TcpListener::Listen();
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  auto stream = net::DialTcp("127.0.0.1", (*listener)->Port(), 0ms);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().kind(), ErrorKind::kTimeout) << stream.error().message();
}

// ".invalid" is a reserved top-level domain that never resolves. Only the host name in the message
// is checked, not the error kind.
TEST(DialTcpTest, UnresolvableHostFails) {
  auto stream = net::DialTcp("no-such-host.invalid", 80, 10s);
  ASSERT_FALSE(stream.ok());
  EXPECT_NE(stream.error().message().find("no-such-host.invalid"), std::string::npos) << stream.error().message();
}

// The first Accept must give up after 10 ms with kTimeout. The second, allowed 30 s, must be cut
// short by Close on another thread and report kClosed. The thread is joined before the checks so
// it has finished with the listener.
TEST(TcpListenerTest, AcceptTimesOutAndWakesOnClose) {
  auto listener = testsupport::TcpListener::Listen();
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  auto timed_out = (*listener)->Accept(10ms);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::kTimeout);

  std::thread closer([&] { (*listener)->Close(); });
  auto closed = (*listener)->Accept(std::chrono::seconds(30));
  closer.join();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().kind(), ErrorKind::kClosed) << closed.error().message();
}

}  // namespace
}  // namespace nettest
