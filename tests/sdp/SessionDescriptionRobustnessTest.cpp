// Descriptions arrive from the network: cut, mutated, oversized or parsed while allocations fail,
// the parser must never read outside the text, crash or leak, and must never report success for a
// tree it did not build completely.

#include "SdpTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace
{
// The texts the server really sent.
std::vector<std::wstring> CapturedTexts()
{
  std::vector<std::wstring> texts;
  for (const char *file : {"gst.sdp", "gstudp.sdp", "gst-two.sdp"})
    texts.push_back(sdptest::FixtureText(file));
  for (const char *file : {"gst-02-describe.rtsp", "gstudp-02-describe.rtsp", "gst-two-02-describe.rtsp"})
    texts.push_back(sdptest::ResponseBody(file));
  return texts;
}

// Parses the characters from a heap block of exactly their size, without a terminator, so that
// the address sanitizer reports any read past the end.
bool ParseExactBlock(CSessionDescription &description, const std::wstring &text, size_t count)
{
  std::unique_ptr<wchar_t[]> block(new wchar_t[count == 0 ? 1 : count]);
  std::wmemcpy(block.get(), text.data(), count);
  return description.Parse(block.get(), static_cast<unsigned>(count));
}

TEST(CutDescription, EveryPrefixParsesSafelyAndWholeLinesAreAccepted)
{
  const std::vector<std::wstring> texts = CapturedTexts();
  for (const std::wstring &text : texts)
    for (size_t count = 0; count <= text.size(); count++)
    {
      CSessionDescription description;
      const bool parsed = ParseExactBlock(description, text, count);
      // Every line the server sent is valid, so a cut after any complete line is a valid text.
      const bool atLineEnd = count > 2 && text[count - 1] == L'\n';
      if (atLineEnd)
      {
        EXPECT_TRUE(parsed) << "prefix of " << count << " characters";
      }
    }
}

TEST(MutatedDescription, ThousandsOfRandomEditsNeverBreakTheParser)
{
  std::vector<std::wstring> texts = CapturedTexts();
  if (texts.empty())
    texts.push_back(L"v=0\r\ns=x\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 X/1/2\r\na=control:a\r\n");
  // Characters that steer the parser, plus a few it never expects.
  const std::wstring alphabet = L"vosicmatbk=: /*\r\n\t0123456789-\xFEFF\x7F\x1F\xD800";
  std::mt19937 random(20260101u);
  unsigned accepted = 0;
  for (unsigned round = 0; round < 4000; round++)
  {
    std::wstring text = texts[random() % texts.size()];
    const unsigned edits = 1 + random() % 4;
    for (unsigned edit = 0; edit < edits && !text.empty(); edit++)
    {
      const size_t at = random() % text.size();
      const wchar_t c = alphabet[random() % alphabet.size()];
      switch (random() % 4)
      {
      case 0:
        text[at] = c;
        break;
      case 1:
        text.insert(at, 1, c);
        break;
      case 2:
        text.erase(at, 1 + random() % 8);
        break;
      default:
        text.insert(at, text.substr(at, random() % 64));
        break;
      }
    }
    CSessionDescription description;
    if (!ParseExactBlock(description, text, text.size()))
      continue;
    accepted++;
    // A second parse of the same text into the same object gives the same tree: nothing of the
    // first parse stays behind.
    const std::wstring first = sdptest::PrintTree(description);
    ASSERT_TRUE(ParseExactBlock(description, text, text.size()));
    ASSERT_EQ(first, sdptest::PrintTree(description));
  }
  EXPECT_GT(accepted, 0u) << "some mutations must still be valid descriptions";
}

TEST(FailingAllocations, NeverGiveAPartialTreeAsSuccess)
{
  const std::wstring text = sdptest::FixtureText("gst-two.sdp");
  CSessionDescription reference;
  ASSERT_TRUE(sdptest::Parse(reference, text));
  const std::wstring expected = sdptest::PrintTree(reference);

  unsigned failures = 0;
  unsigned successesInRow = 0;
  for (long countdown = 0; countdown < 100000 && successesInRow < 50; countdown++)
  {
    CSessionDescription description;
    PlatformFailAllocationAfter(countdown);
    const bool parsed = sdptest::Parse(description, text);
    PlatformFailAllocationAfter(-1);
    if (!parsed)
    {
      failures++;
      successesInRow = 0;
      continue;
    }
    successesInRow++;
    ASSERT_EQ(expected, sdptest::PrintTree(description)) << "allocation " << countdown << " failed silently";
  }
  EXPECT_EQ(50u, successesInRow);
  EXPECT_GT(failures, 100u);
}

TEST(OversizedDescription, LongRunsReadAsTheyShould)
{
  // Every entry of a run of spaces reads the number after the run.
  std::wstring text = L"m=video 0 RTP/AVP 1" + std::wstring(20000, L' ') + L"7\n";
  CMediaDescription media;
  ASSERT_EQ(text.size(), media.Parse(text.c_str(), static_cast<unsigned>(text.size())));
  const CMediaFormatCollection *formats = media.GetMediaFormats();
  ASSERT_EQ(20001u, formats->Count());
  EXPECT_EQ(1u, formats->ItemAt(0)->GetPayloadType());
  EXPECT_EQ(7u, formats->ItemAt(1)->GetPayloadType());
  EXPECT_EQ(7u, formats->ItemAt(20000)->GetPayloadType());

  // A trailing run reads no number at all.
  text = L"m=video 0 RTP/AVP " + std::wstring(20000, L' ');
  ASSERT_EQ(text.size(), media.Parse(text.c_str(), static_cast<unsigned>(text.size())));
  ASSERT_EQ(20000u, formats->Count());
  EXPECT_EQ(UINT_MAX, formats->ItemAt(19999)->GetPayloadType());

  // Many formats of one payload type all take the section's rtpmap.
  text = L"m=audio 0 RTP/AVP";
  for (unsigned i = 0; i < 20000; i++)
    text += L" 96";
  text += L"\na=rtpmap:96 L16/44100/2\n";
  ASSERT_EQ(text.size(), media.Parse(text.c_str(), static_cast<unsigned>(text.size())));
  ASSERT_EQ(20000u, formats->Count());
  EXPECT_EQ(2u, formats->ItemAt(19999)->GetChannels());
  EXPECT_EQ(44100u, formats->ItemAt(19999)->GetClockRate());
}

TEST(OversizedDescription, ManySectionsAllArrive)
{
  std::wstring text = L"v=0\r\ns=many\r\n";
  for (unsigned i = 0; i < 5000; i++)
    text += L"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=" + std::to_wstring(i) + L"\r\n";
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, text));
  const CMediaDescriptionCollection *media = description.GetMediaDescriptions();
  ASSERT_EQ(5000u, media->Count());
  EXPECT_EQ(std::wstring(L"trackID=4999"), sdptest::Text(sdptest::FirstControl(media->ItemAt(4999))->GetControlUrl()));
  EXPECT_EQ(2u, media->ItemAt(4999)->GetAttributes()->Count());

  // One bad line in the last section still fails everything.
  text += L"a=:broken\r\n";
  EXPECT_FALSE(sdptest::Parse(description, text));
}
} // namespace
