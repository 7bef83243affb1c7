// Real RTP captures of GStreamer's payloaders (tests/fixtures/depacketizer/, made by
// make-captures.py there) through the depacketizer their media section selects: every packet is
// taken, no unit is dropped, and the elementary stream decodes with ffmpeg without one error
// (-xerror), with as many frames as units (pictures or audio frames).

#include "DepacketizerTestSupport.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sys/wait.h>

using namespace depacketizertest;

namespace
{
struct CaptureCase
{
  const char *name;
  const char *capture;
  CodecKind kind;
  const char *demuxer;   // ffmpeg's name of the elementary-stream format
  const char *codec;     // the codec ffprobe names
  unsigned frames;        // frames the stream decodes to; 0: one per unit
};

void PrintTo(const CaptureCase &c, std::ostream *out)
{
  *out << c.name;
}

std::string CaseName(const testing::TestParamInfo<CaptureCase> &info)
{
  return info.param.name;
}

const std::vector<CaptureCase> kCaptures = {
    {"H264", "h264", CodecKind::H264, "h264", "h264", 0},
    {"H265", "h265", CodecKind::H265, "hevc", "hevc", 0},
    {"AacHbr", "aac-hbr", CodecKind::AacAdts, "aac", "aac", 0},
    {"AacLatm", "aac-latm", CodecKind::AacLatm, "loas", "aac_latm", 0},
    {"MpegAudio", "mpa", CodecKind::MpegAudio, "mp3", "mp3", 0},
    // GStreamer's payloader gives some pairs of pictures one timestamp: 8 pictures in 5 units.
    {"MpegVideo", "mpv", CodecKind::MpegVideo, "mpegvideo", "mpeg2video", 8},
};

struct CommandResult
{
  int status;
  std::string output;
};

// Runs a shell command with its standard error joined to the output.
CommandResult RunCommand(const std::string &command)
{
  CommandResult result{-1, ""};
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return result;
  char buffer[4096];
  size_t count = 0;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    result.output.append(buffer, count);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
} // namespace

class CaptureDecodeTest : public testing::TestWithParam<CaptureCase>
{
};

TEST_P(CaptureDecodeTest, DecodesWithoutAnError)
{
  const CaptureCase &c = GetParam();
  std::wstring reason;
  const std::unique_ptr<CDepacketizer> depacketizer = FromMediaSection(ReadMediaSection(c.capture), reason);
  ASSERT_NE(depacketizer, nullptr) << std::string(reason.begin(), reason.end());
  EXPECT_EQ(depacketizer->GetCodecKind(), c.kind);

  const std::vector<std::unique_ptr<CRtpPacket>> packets = ReadCapture(c.capture);
  ASSERT_FALSE(packets.empty());
  std::set<unsigned> timestamps;
  testsupport::TemporaryFolder folder;
  const std::string path = folder.Path() + "/stream." + c.demuxer;
  std::ofstream out(path, std::ios::binary);
  unsigned units = 0;
  unsigned keys = 0;
  unsigned previous = 0;
  for (const std::unique_ptr<CRtpPacket> &packet : packets)
  {
    timestamps.insert(packet->GetTimestamp());
    EXPECT_TRUE(depacketizer->PushRtpPacket(*packet)) << "packet " << packet->GetSequenceNumber();
    if (packet == packets.back())
      depacketizer->Flush();
    while (CAccessUnit *unit = depacketizer->TakeAccessUnit())
    {
      const std::unique_ptr<CAccessUnit> owned(unit);
      if (units > 0)
      {
        EXPECT_NE(unit->GetTimestamp(), previous);
      }
      previous = unit->GetTimestamp();
      out.write(reinterpret_cast<const char *>(unit->GetData()), unit->GetSize());
      units++;
      keys += unit->IsKey() ? 1 : 0;
    }
  }
  out.close();
  EXPECT_EQ(depacketizer->GetDroppedUnits(), 0u);
  EXPECT_EQ(depacketizer->GetRefusedPackets(), 0u);
  EXPECT_GE(keys, 1u);
  if (IsVideoCodecKind(c.kind))
  {
    EXPECT_EQ(units, timestamps.size()); // one picture per timestamp
  }

  const CommandResult decode =
      RunCommand(std::string("ffmpeg -nostdin -v error -xerror -err_detect explode -f ") + c.demuxer + " -i '" + path + "' -f null -");
  EXPECT_EQ(decode.status, 0) << decode.output;
  EXPECT_EQ(decode.output, "");

  const CommandResult probe = RunCommand(std::string("ffprobe -v error -count_frames -select_streams 0 -show_entries "
                                                     "stream=codec_name,nb_read_frames -of csv=p=0 -f ") +
                                         c.demuxer + " '" + path + "'");
  ASSERT_EQ(probe.status, 0) << probe.output;
  std::string line = probe.output.substr(0, probe.output.find('\n'));
  while (!line.empty() && line.back() == ',')
    line.pop_back();
  EXPECT_EQ(line, std::string(c.codec) + "," + std::to_string(c.frames == 0 ? units : c.frames));
}

INSTANTIATE_TEST_SUITE_P(GStreamer, CaptureDecodeTest, testing::ValuesIn(kCaptures), CaseName);

namespace
{
struct TakenUnits
{
  std::vector<Unit> units;
  uint64_t dropped = 0;
};

// The units of a capture, without the packet at `lose` (none when past the end).
TakenUnits Depacketize(const std::string &capture, size_t lose)
{
  TakenUnits result;
  std::wstring reason;
  const std::unique_ptr<CDepacketizer> depacketizer = FromMediaSection(ReadMediaSection(capture), reason);
  if (depacketizer == nullptr)
    return result;
  const std::vector<std::unique_ptr<CRtpPacket>> packets = ReadCapture(capture);
  for (size_t i = 0; i < packets.size(); i++)
    if (i != lose)
      depacketizer->PushRtpPacket(*packets[i]);
  depacketizer->Flush();
  result.units = TakeUnits(*depacketizer);
  result.dropped = depacketizer->GetDroppedUnits();
  return result;
}
} // namespace

// A packet lost from a real capture: the units it touched are dropped and counted (a unit of that
// one packet is gone unseen), every other unit is delivered exactly as without the loss, none is
// spliced from the parts around the gap.
TEST_P(CaptureDecodeTest, LostPacketCostsWholeUnitsOnly)
{
  const CaptureCase &c = GetParam();
  const TakenUnits clean = Depacketize(c.capture, SIZE_MAX);
  ASSERT_FALSE(clean.units.empty());
  for (const size_t lose : {size_t(1), size_t(2), size_t(5)})
  {
    const TakenUnits lossy = Depacketize(c.capture, lose);
    EXPECT_GE(lossy.dropped, 1u) << "packet " << lose;
    EXPECT_LE(lossy.dropped, 2u) << "packet " << lose;
    EXPECT_LE(lossy.units.size() + lossy.dropped, clean.units.size()) << "packet " << lose;
    EXPECT_GE(lossy.units.size() + lossy.dropped + 1, clean.units.size()) << "packet " << lose;
    size_t next = 0;
    for (const Unit &unit : lossy.units)
    {
      while (next < clean.units.size() && clean.units[next].timestamp != unit.timestamp)
        next++;
      ASSERT_LT(next, clean.units.size()) << "packet " << lose << ": a unit not in the clean run";
      EXPECT_EQ(unit, clean.units[next]) << "packet " << lose;
    }
  }
}
