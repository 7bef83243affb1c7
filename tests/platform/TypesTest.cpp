#include "platform/Memory.h"
#include "platform/Time.h"
#include "platform/Types.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct ResultCase
{
  const char *name;
  HRESULT result;
  uint32_t value;
};

// The numbers the host and the log lines show.
const ResultCase kResultCases[] = {
    {"ok", S_OK, 0},
    {"not_implemented", E_NOTIMPL, 0x80004001u},
    {"pointer", E_POINTER, 0x80004003u},
    {"fail", E_FAIL, 0x80004005u},
    {"out_of_memory", E_OUTOFMEMORY, 0x8007000Eu},
    {"invalid_argument", E_INVALIDARG, 0x80070057u},
    {"more_data", HRESULT_FROM_WIN32(ERROR_MORE_DATA), 0x800700EAu},
    {"invalid_data", HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 0x8007000Du},
    {"timeout", HRESULT_FROM_WIN32(WSAETIMEDOUT), 0x8007274Cu},
    {"invalid_state", HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 0x8007139Fu},
    {"success_stays_ok", HRESULT_FROM_WIN32(ERROR_SUCCESS), 0},
};

class ResultValues : public ::testing::TestWithParam<ResultCase>
{
};

TEST_P(ResultValues, MatchTheSystemNumbers)
{
  EXPECT_EQ(GetParam().value, static_cast<uint32_t>(GetParam().result));
  EXPECT_EQ(GetParam().value >= 0x80000000u, FAILED(GetParam().result));
}

INSTANTIATE_TEST_SUITE_P(, ResultValues, ::testing::ValuesIn(kResultCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LastError, IsPerThread)
{
  SetLastError(ERROR_TIMEOUT);
  DWORD seenByOther = 1;
  std::thread other([&] { seenByOther = GetLastError(); });
  other.join();
  EXPECT_EQ(0u, seenByOther);
  EXPECT_EQ(ERROR_TIMEOUT, GetLastError());
}

TEST(TaskAllocator, RefusesTheChosenAllocationOnce)
{
  PlatformFailAllocationAfter(1);
  void *first = CoTaskMemAlloc(8);
  void *second = CoTaskMemAlloc(8);
  void *third = CoTaskMemAlloc(8);
  PlatformFailAllocationAfter(-1);
  EXPECT_NE(nullptr, first);
  EXPECT_EQ(nullptr, second);
  EXPECT_NE(nullptr, third);
  CoTaskMemFree(first);
  CoTaskMemFree(third);
  CoTaskMemFree(nullptr);
}

TEST(Clock, TicksAdvanceWithSleepAndLocalTimeIsPlausible)
{
  const DWORD start = GetTickCount();
  Sleep(20);
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 10000u);

  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_TRUE(now.wMonth >= 1 && now.wMonth <= 12);
  EXPECT_TRUE(now.wDay >= 1 && now.wDay <= 31);
  EXPECT_LT(now.wMilliseconds, 1000);

  DWORD otherThread = 0;
  std::thread other([&] { otherThread = GetCurrentThreadId(); });
  other.join();
  EXPECT_NE(0u, GetCurrentThreadId());
  EXPECT_NE(otherThread, GetCurrentThreadId());
}
} // namespace
