// The in-memory pair's own promises beyond the common stream tests: bounded
// buffering and writes towards a closed end.

#include <gtest/gtest.h>

#include <future>

#include "stream_io.h"
#include "support/memory_stream.h"

namespace nettest {
namespace {

TEST(MemoryStreamTest, FullBufferHoldsTheWriterUntilTheReaderDrainsIt) {
  auto [a, b] = testsupport::MakeStreamPair(8);
  const std::string text = "0123456789abcdefghij";  // more than twice the capacity
  auto writer = std::async(std::launch::async, [&, &a = a] { return WriteString(*a, text); });
  auto got = ReadExactly(*b, text.size());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, text);
  EXPECT_FALSE(writer.get());
}

TEST(MemoryStreamTest, WritesTowardsAClosedEndFail) {
  auto [a, b] = testsupport::MakeStreamPair();
  ASSERT_FALSE(b->Close());
  const base::Error err = WriteString(*a, "x");
  EXPECT_TRUE(err);
  EXPECT_NE(err.kind(), base::ErrorKind::kTimeout);
}

TEST(MemoryStreamTest, DestroyingAnEndEndsThePeersStream) {
  auto [a, b] = testsupport::MakeStreamPair();
  ASSERT_FALSE(WriteString(*a, "bye"));
  a.reset();
  auto got = ReadExactly(*b, 3);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "bye");
  std::uint8_t byte;
  auto n = b->Read({&byte, 1});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), base::ErrorKind::kEndOfStream);
}

}  // namespace
}  // namespace nettest
