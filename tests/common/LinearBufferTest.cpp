#include "common/LinearBuffer.h"
#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace
{
std::string Contents(const CLinearBuffer &buffer)
{
  std::string bytes(buffer.OccupiedSize(), '\0');
  buffer.Peek(bytes.data(), static_cast<unsigned>(bytes.size()));
  return bytes;
}

// A buffer of the given size holding the given bytes.
std::unique_ptr<CLinearBuffer> Filled(unsigned size, const std::string &bytes)
{
  auto buffer = std::make_unique<CLinearBuffer>();
  EXPECT_TRUE(buffer->Allocate(size));
  EXPECT_EQ(bytes.size(), buffer->Append(bytes.data(), static_cast<unsigned>(bytes.size())));
  return buffer;
}

struct BufferCase
{
  const char *name;
  unsigned size;
  const char *initial;
  std::function<unsigned(CLinearBuffer &)> operation; // answers the operation's count or bool
  unsigned expectedResult;
  const char *expectedContents;
  unsigned expectedSize;
};

const std::string kTen = "0123456789";

const BufferCase kBufferCases[] = {
  {"append_more_than_free_writes_nothing", 9, "", [](CLinearBuffer &b) { return b.Append(kTen.data(), 10); }, 0, "", 9},
  {"append_growing_grows_to_what_is_needed", 9, "", [](CLinearBuffer &b) { return b.AppendGrowing(kTen.data(), 10, 0); }, 10,
   "0123456789", 10},
  {"append_growing_takes_the_larger_minimum", 9, "ab", [](CLinearBuffer &b) { return b.AppendGrowing(kTen.data(), 10, 64); },
   10, "ab0123456789", 64},
  {"append_growing_without_need_keeps_the_block", 32, "ab", [](CLinearBuffer &b) { return b.AppendGrowing("cd", 2, 64); }, 2,
   "abcd", 32},
  {"append_zero_length_writes_nothing", 8, "ab", [](CLinearBuffer &b) { return b.Append("cd", 0); }, 0, "ab", 8},
  {"append_into_unallocated_buffer_fails", 0, nullptr, [](CLinearBuffer &b) { return b.Append("a", 1); }, 0, "", 0},
  {"append_growing_into_unallocated_buffer_allocates", 0, nullptr, [](CLinearBuffer &b) { return b.AppendGrowing("abc", 3, 0); },
   3, "abc", 3},
  {"consume_more_than_occupied_empties", 8, "abc", [](CLinearBuffer &b) { b.Consume(100); return b.FreeSize(); }, 8, "", 8},
  {"consume_zero_changes_nothing", 8, "abc", [](CLinearBuffer &b) { b.Consume(0); return b.FreeSize(); }, 5, "abc", 8},
  {"consume_part_moves_the_rest_down", 10, "abcdef", [](CLinearBuffer &b) { b.Consume(3); return b.FreeSize(); }, 7, "def", 10},
  {"resize_below_occupied_fails_and_keeps_data", 10, "abcdef", [](CLinearBuffer &b) { return unsigned(b.Resize(5)); }, 0,
   "abcdef", 10},
  {"resize_can_shrink_to_occupied", 10, "abcdef", [](CLinearBuffer &b) { return unsigned(b.Resize(6)); }, 1, "abcdef", 6},
  {"resize_compacts_after_consume", 10, "abcdef", [](CLinearBuffer &b) { b.Consume(2); return unsigned(b.Resize(20)); }, 1,
   "cdef", 20},
  {"peek_takes_at_most_occupied", 10, "abc", [](CLinearBuffer &b) { char out[8]; return b.Peek(out, sizeof(out)); }, 3, "abc", 10},
  {"peek_does_not_consume", 10, "abc", [](CLinearBuffer &b) { char out[2]; return b.Peek(out, 2); }, 2, "abc", 10},
};

class LinearBufferCases : public ::testing::TestWithParam<BufferCase>
{
};

TEST_P(LinearBufferCases, GivesResultAndContents)
{
  const BufferCase &row = GetParam();
  CLinearBuffer buffer;
  if (row.initial != nullptr)
  {
    ASSERT_TRUE(buffer.Allocate(row.size));
    ASSERT_EQ(std::strlen(row.initial), buffer.Append(row.initial, static_cast<unsigned>(std::strlen(row.initial))));
  }
  EXPECT_EQ(row.expectedResult, row.operation(buffer));
  EXPECT_EQ(std::string(row.expectedContents), Contents(buffer));
  EXPECT_EQ(row.expectedSize, buffer.GetSize());
  // Unread bytes always start at the block start, so the free room is all at the end.
  EXPECT_EQ(buffer.block, buffer.readPosition);
  EXPECT_EQ(buffer.GetSize(), buffer.OccupiedSize() + buffer.FreeSize());
}

INSTANTIATE_TEST_SUITE_P(, LinearBufferCases, ::testing::ValuesIn(kBufferCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LinearBuffer, NewBufferIsAllZero)
{
  const CLinearBuffer buffer;
  EXPECT_EQ(nullptr, buffer.block);
  EXPECT_EQ(nullptr, buffer.readPosition);
  EXPECT_EQ(nullptr, buffer.writePosition);
  EXPECT_EQ(0u, buffer.size);
  EXPECT_EQ(0u, buffer.OccupiedSize());
  EXPECT_EQ(0u, buffer.FreeSize());
}

TEST(LinearBuffer, ConsumeGrowsFreeSizeByTheCount)
{
  auto buffer = Filled(100, "abcdef");
  const unsigned freeBefore = buffer->FreeSize();
  buffer->Consume(3);
  EXPECT_EQ(freeBefore + 3, buffer->FreeSize());
  EXPECT_EQ("def", Contents(*buffer));
}

TEST(LinearBuffer, CloneKeepsSizeAndCopiesUnreadBytes)
{
  auto buffer = Filled(100, "wxyz");
  buffer->Consume(1);
  std::unique_ptr<CLinearBuffer> copy(buffer->Clone());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(100u, copy->GetSize());
  EXPECT_EQ("xyz", Contents(*copy));
  EXPECT_NE(buffer->block, copy->block);
  buffer->Consume(3);
  EXPECT_EQ("xyz", Contents(*copy));
}

TEST(LinearBuffer, CloneOfUnallocatedBufferIsEmpty)
{
  const CLinearBuffer buffer;
  std::unique_ptr<CLinearBuffer> copy(buffer.Clone());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0u, copy->GetSize());
  EXPECT_EQ(0u, copy->OccupiedSize());
}

TEST(LinearBuffer, RefusedAllocationsLeaveTheBufferAsItWas)
{
  auto buffer = Filled(4, "abcd");
  PlatformFailAllocationAfter(0);
  EXPECT_FALSE(buffer->Resize(64));
  EXPECT_EQ("abcd", Contents(*buffer));
  EXPECT_EQ(4u, buffer->GetSize());

  PlatformFailAllocationAfter(0);
  EXPECT_EQ(0u, buffer->AppendGrowing("e", 1, 0));
  EXPECT_EQ("abcd", Contents(*buffer));

  PlatformFailAllocationAfter(0);
  EXPECT_EQ(nullptr, buffer->Clone());

  PlatformFailAllocationAfter(0);
  EXPECT_FALSE(buffer->Allocate(16));
  EXPECT_EQ(nullptr, buffer->block);
  EXPECT_EQ(0u, buffer->GetSize());
  EXPECT_EQ(0u, buffer->OccupiedSize());
  PlatformFailAllocationAfter(-1);
}

TEST(LinearBuffer, AllocateDropsOldContents)
{
  auto buffer = Filled(8, "abc");
  ASSERT_TRUE(buffer->Allocate(16));
  EXPECT_EQ(16u, buffer->GetSize());
  EXPECT_EQ(0u, buffer->OccupiedSize());
  buffer->Release();
  EXPECT_EQ(nullptr, buffer->block);
  EXPECT_EQ(0u, buffer->GetSize());
}

bool SameByte(unsigned char expected, char actual)
{
  return expected == static_cast<unsigned char>(actual);
}

// Appends, growing appends, peeks, consumes and resizes in a random order must always agree with
// a plain byte queue, and the buffer's invariants must hold after every step.
TEST(LinearBuffer, RandomOperationsAgreeWithAQueue)
{
  std::mt19937 random(20240611u);
  CLinearBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(64));
  std::deque<unsigned char> model;
  unsigned char nextByte = 0;
  for (int step = 0; step < 20000; step++)
  {
    const unsigned length = random() % 200;
    std::string data(length, '\0');
    for (char &c : data)
      c = static_cast<char>(nextByte++);
    switch (random() % 5)
    {
    case 0: {
      const bool fits = length > 0 && buffer.FreeSize() >= length;
      ASSERT_EQ(fits ? length : 0u, buffer.Append(data.data(), length));
      if (fits)
        model.insert(model.end(), data.begin(), data.end());
      break;
    }
    case 1: {
      const unsigned minimum = random() % 512;
      ASSERT_EQ(length, buffer.AppendGrowing(data.data(), length, minimum));
      model.insert(model.end(), data.begin(), data.end());
      break;
    }
    case 2: {
      std::string peeked(length, '\0');
      const unsigned expected = std::min<unsigned>(length, static_cast<unsigned>(model.size()));
      ASSERT_EQ(expected, buffer.Peek(peeked.data(), length));
      ASSERT_TRUE(std::equal(model.begin(), model.begin() + expected, peeked.begin(), SameByte));
      break;
    }
    case 3: {
      buffer.Consume(length);
      model.erase(model.begin(), model.begin() + std::min<size_t>(length, model.size()));
      break;
    }
    default: {
      const unsigned newSize = static_cast<unsigned>(model.size()) + random() % 300;
      const bool shrinkBelow = (random() % 4 == 0) && !model.empty();
      ASSERT_EQ(!shrinkBelow, buffer.Resize(shrinkBelow ? static_cast<unsigned>(model.size()) - 1 : newSize));
      break;
    }
    }
    ASSERT_EQ(model.size(), buffer.OccupiedSize());
    ASSERT_LE(buffer.block, buffer.readPosition);
    ASSERT_LE(buffer.readPosition, buffer.writePosition);
    ASSERT_LE(buffer.writePosition, buffer.block + buffer.size);
    ASSERT_EQ(buffer.size, buffer.OccupiedSize() + buffer.FreeSize());
  }
  std::string rest(model.size(), '\0');
  buffer.Peek(rest.data(), static_cast<unsigned>(rest.size()));
  EXPECT_TRUE(std::equal(model.begin(), model.end(), rest.begin(), SameByte));
}
} // namespace
