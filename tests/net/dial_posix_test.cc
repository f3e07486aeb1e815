// Connect timeouts against a server that never answers: a listener whose
// accept queue is full makes Linux drop further SYNs.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net/dial.h"

namespace nettest {
namespace {

using namespace std::chrono_literals;

TEST(DialTcpPosixTest, ServerThatNeverAnswersRunsIntoTheTimeout) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 0), 0);  // never accepted: the queue fills at once
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::uint16_t port = ntohs(addr.sin_port);

  std::vector<std::unique_ptr<net::Stream>> queued;
  for (int i = 0; i < 4; ++i) {
    auto stream = net::DialTcp("127.0.0.1", port, 200ms);
    if (stream.ok()) {
      queued.push_back(std::move(*stream));
      continue;
    }
    EXPECT_EQ(stream.error().kind(), base::ErrorKind::kTimeout) << stream.error().message();
    EXPECT_EQ(stream.error().message(), "dial tcp 127.0.0.1:" + std::to_string(port) + ": i/o timeout");
    return;
  }
  FAIL() << "every connection was queued; the kernel never dropped a SYN";
}

}  // namespace
}  // namespace nettest
