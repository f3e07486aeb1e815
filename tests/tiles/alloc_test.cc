// A steady stream cycle (diff, buildMessage, copy into the previous frame)
// allocates only the message buffer. Counts every operator new in the
// process; libjpeg's own mallocs are not ours to count.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "test_frame.h"
#include "tiles/diff.h"
#include "tiles/previous_frame.h"
#include "tiles/update_message.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The replacement pairs malloc with free; GCC cannot see that through new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tiles {
namespace {

TEST(SteadyCycle, AllocatesOnlyTheMessage) {
  testing::TestFrame f = testing::paintedFrame(640, 480);
  MessageBuilder builder(2);
  PreviousFrame previous;
  std::vector<Rect> rects;
  auto cycle = [&](int step) {
    // A moving change of a few cells, like a blinking cursor and a clock.
    f.at((step * 70) % 640, (step * 50) % 480)[0] ^= 0xff;
    f.at(600, 470)[1] ^= 0xff;
    diff(previous.bytes(), f.view(), rects);
    auto m = builder.buildMessage(f.view(), rects, 60);
    ASSERT_TRUE(m.ok());
    previous.copyFrom(f.view(), rects);
  };
  for (int step = 0; step < 5; ++step) cycle(step);  // buffers grow to size
  // Same pattern again so no buffer needs to grow further.
  for (int step = 0; step < 5; ++step) {
    const long before = allocations.load();
    cycle(step);
    EXPECT_EQ(allocations.load() - before, 1) << "step " << step;
  }
}

}  // namespace
}  // namespace tiles
