/*
 * Checks that cloning a download request or response gives an object with storage of its own. Each
 * test fills an original, clones it, changes the original and then looks at the copy, which must
 * still hold the old content.
 */
#include "curl/DownloadRequest.h"
#include "curl/DownloadResponse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
TEST(DownloadRequest, CloneCopiesTheUrl)
{
  CDownloadRequest request;
  ASSERT_TRUE(request.SetUrl(L"rtsp://camera/stream"));
  std::unique_ptr<CDownloadRequest> copy(request.Clone());
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(request.GetUrl(), copy->GetUrl());
  EXPECT_STREQ(L"rtsp://camera/stream", copy->GetUrl());
  // Null is a valid argument that clears the URL, and a request without one can still be cloned.
  ASSERT_TRUE(request.SetUrl(nullptr));
  EXPECT_EQ(nullptr, request.GetUrl());
  std::unique_ptr<CDownloadRequest> empty(request.Clone());
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(nullptr, empty->GetUrl());
}

TEST(DownloadResponse, CloneIsADeepCopyOfCodesAndBytes)
{
  CDownloadResponse response;
  EXPECT_EQ(0, response.GetResultCode());
  EXPECT_EQ(0u, response.GetResponseCode());
  ASSERT_TRUE(response.GetReceivedData()->Allocate(100));
  ASSERT_EQ(3u, response.GetReceivedData()->Append("xyz", 3));
  response.SetResultCode(28);
  response.SetResponseCode(200);
  std::unique_ptr<CDownloadResponse> copy(response.Clone());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(28, copy->GetResultCode());
  EXPECT_EQ(200u, copy->GetResponseCode());
  ASSERT_NE(response.GetReceivedData(), copy->GetReceivedData());
  // The capacity of 100 is copied as well, not just the 3 bytes in use.
  EXPECT_EQ(100u, copy->GetReceivedData()->GetSize());
  // Empties the original; with shared storage the copy would lose its bytes too.
  response.GetReceivedData()->Consume(3);
  char bytes[3];
  ASSERT_EQ(3u, copy->GetReceivedData()->Peek(bytes, 3));
  EXPECT_EQ(0, std::memcmp("xyz", bytes, 3));
}
} // namespace
