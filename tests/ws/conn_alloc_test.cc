// How much a fragmented message makes Conn allocate. The global operator new
// of this test program counts the bytes that the reading thread asks for
// while a test has counting switched on.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/memory_stream.h"
#include "ws/conn.h"
#include "ws/frames.h"

namespace {

thread_local bool counting = false;
thread_local std::size_t counted_bytes = 0;

}  // namespace

// Once GCC inlines these replacements into each other it takes the free()
// in operator delete[] for a mismatch with operator new[]; they do match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (counting) counted_bytes += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using wstest::Bytes;
using wstest::Encode;
using wstest::Frame;

// Bytes allocated by this thread while `fn` runs.
template <typename Fn>
std::size_t BytesAllocatedBy(Fn&& fn) {
  counted_bytes = 0;
  counting = true;
  fn();
  counting = false;
  return counted_bytes;
}

// A peer may split a message of MaxSize bytes into as many frames as it
// likes; the client must still not allocate more than MaxSize for it (the
// frame headers and the returned message's bookkeeping aside).
TEST(ConnAllocationTest, FragmentedMessageOfMaxSizeAllocatesAtMostMaxSize) {
  constexpr std::size_t kMaxSize = 1 << 20;
  constexpr std::size_t kSlack = 4096;
  for (const std::size_t fragments : {2u, 3u, 4u, 16u, 1000u}) {
    SCOPED_TRACE(fragments);
    auto [client, peer] = testsupport::MakeStreamPair();
    ws::Conn conn(std::move(client), /*client=*/true);
    conn.MaxSize = kMaxSize;

    Bytes stream;
    std::size_t sent = 0;
    for (std::size_t i = 0; i < fragments; ++i) {
      const std::size_t n = i + 1 == fragments ? kMaxSize - sent : kMaxSize / fragments;
      const Bytes part = Encode(Frame(i == 0 ? ws::kBinary : ws::kContinuation, Bytes(n, static_cast<std::uint8_t>(i)))
                                    .Fin(i + 1 == fragments));
      stream.insert(stream.end(), part.begin(), part.end());
      sent += n;
    }
    ASSERT_FALSE(wstest::WriteAll(*peer, stream));

    base::Result<ws::Message> msg = base::Error("not read");
    const std::size_t allocated = BytesAllocatedBy([&] { msg = conn.Read(); });
    ASSERT_TRUE(msg.ok()) << msg.error().message();
    EXPECT_EQ(msg->payload.size(), kMaxSize);
    EXPECT_EQ(msg->payload.back(), static_cast<std::uint8_t>(fragments - 1));
    EXPECT_LE(allocated, kMaxSize + kSlack);
  }
}

// An unfragmented message gets exactly its own size.
TEST(ConnAllocationTest, SingleFrameAllocatesItsLength) {
  auto [client, peer] = testsupport::MakeStreamPair();
  ws::Conn conn(std::move(client), /*client=*/true);
  conn.MaxSize = 1 << 20;
  ASSERT_FALSE(wstest::WriteAll(*peer, Encode(Frame(ws::kText, Bytes(1000, 'a')))));
  base::Result<ws::Message> msg = base::Error("not read");
  const std::size_t allocated = BytesAllocatedBy([&] { msg = conn.Read(); });
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(msg->payload.size(), 1000u);
  EXPECT_LE(allocated, 1000u + 1024u);
}

}  // namespace
