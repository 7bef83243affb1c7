// End to end: real encoders make the elementary streams, the muxer writes the transport stream,
// and real demuxers and decoders (ffprobe, ffmpeg, GStreamer) read it without one complaint.

#include "ElementaryStream.h"
#include "support/ExternalProgram.h"
#include "TransportStreamReader.h"

#include "common/LinearBuffer.h"
#include "mpegts/TimestampAligner.h"
#include "mpegts/TransportStreamMuxer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace mpegtstest;
using testsupport::ProgramResult;
using testsupport::RunProgram;

namespace
{
constexpr int kSeconds = 3;
constexpr unsigned kFrameRate = 25;

struct StreamSpec
{
  ElementaryKind kind;
  unsigned streamType;
  const char *codecName; // as ffprobe names it
  std::vector<std::string> encoder; // ffmpeg output options
  const char *rawFormat;            // ffmpeg's name of the elementary-stream format
  const char *filter;               // video: the bitstream filter to Annex B, or ""
  unsigned clockRate;               // of the RTP timestamps the test makes up
  // GStreamer's elements after tsdemux: a parser, and a decoder where the one installed decodes
  // this encoder's output cleanly (libde265 warns about x265's streams in any container, and no
  // installed element parses LOAS, so those two are demuxed and parsed, or only demuxed).
  std::vector<std::string> gstChain;
};

struct EndToEndCase
{
  const char *name;
  std::vector<StreamSpec> streams;
};

const StreamSpec kH264 = {ElementaryKind::H264, TRANSPORT_STREAM_TYPE_H264, "h264",
                          {"-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p"},
                          "h264", "h264_mp4toannexb,filter_units=remove_types=6", 90000,
                          {"h264parse", "!", "openh264dec"}};
const StreamSpec kH265 = {ElementaryKind::H265, TRANSPORT_STREAM_TYPE_H265, "hevc",
                          {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error:keyint=25",
                           "-pix_fmt", "yuv420p"},
                          "hevc", "hevc_mp4toannexb", 90000, {"h265parse"}};
const StreamSpec kMpeg2Video = {ElementaryKind::MpegVideo, TRANSPORT_STREAM_TYPE_MPEG2_VIDEO, "mpeg2video",
                                {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "800k"}, "mpeg2video", "", 90000,
                                {"mpegvideoparse", "!", "mpeg2dec"}};
const StreamSpec kAdts = {ElementaryKind::Adts, TRANSPORT_STREAM_TYPE_AAC_ADTS, "aac",
                          {"-c:a", "aac", "-b:a", "96k", "-ar", "48000"}, "adts", "", 48000,
                          {"aacparse", "!", "faad"}};
const StreamSpec kLatm = {ElementaryKind::Loas, TRANSPORT_STREAM_TYPE_AAC_LATM, "aac_latm",
                          {"-c:a", "aac", "-b:a", "64k", "-ar", "44100"}, "latm", "", 44100, {}};
const StreamSpec kMp2 = {ElementaryKind::MpegAudio, TRANSPORT_STREAM_TYPE_MPEG1_AUDIO, "mp2",
                         {"-c:a", "mp2", "-b:a", "128k", "-ar", "48000"}, "mp2", "", 48000,
                         {"mpegaudioparse", "!", "mpg123audiodec"}};

const EndToEndCase kCases[] = {
    {"H264WithAac", {kH264, kAdts}},
    {"H264WithMpegAudio", {kH264, kMp2}},
    {"H265Alone", {kH265}},
    {"AacLatmThenMpegVideo", {kLatm, kMpeg2Video}},
};

bool IsVideo(const StreamSpec &source)
{
  return source.clockRate == 90000;
}

std::string Describe(const ProgramResult &result)
{
  return "exit " + std::to_string(result.exitCode) + (result.started ? "" : " (not started)") + "\n" + result.err;
}

// Runs a tool that must succeed without a word on standard error.
::testing::AssertionResult Quiet(const ProgramResult &result)
{
  if (result.started && result.exitCode == 0 && result.err.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(result);
}

std::vector<std::string> Lines(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

struct Unit
{
  unsigned stream;
  std::vector<uint8_t> bytes;
  uint32_t rtpTimestamp;
  int64_t decodeDelay; // PTS - DTS in 90 kHz ticks
  bool key;
  int64_t order; // decode time, to interleave the streams as they would arrive
};

class MuxEndToEnd : public ::testing::TestWithParam<EndToEndCase>
{
protected:
  // Encodes a stream and splits it into units with made-up RTP timestamps (a random-looking
  // start, the stream's clock rate), as a depacketizer would deliver them.
  void Encode(unsigned stream, const StreamSpec &source, std::vector<Unit> &units, double &duration)
  {
    const std::string base = this->folder.Path() + "/stream" + std::to_string(stream);
    const std::string raw = base + ".es";
    const uint32_t rtpStart = 0xFFFF0000u - stream * 0x01000000u; // wraps within the test
    std::vector<std::string> encode = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i"};
    if (IsVideo(source))
      encode.push_back("testsrc=size=320x240:rate=" + std::to_string(kFrameRate));
    else
      encode.push_back("sine=frequency=440:sample_rate=" + std::to_string(source.clockRate));
    encode.insert(encode.end(), {"-t", std::to_string(kSeconds)});
    encode.insert(encode.end(), source.encoder.begin(), source.encoder.end());
    if (!IsVideo(source))
    {
      encode.insert(encode.end(), {"-f", source.rawFormat, raw});
      ASSERT_TRUE(Quiet(RunProgram(encode)));
      const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(raw);
      std::vector<AccessUnit> frames = SplitAccessUnits(source.kind, bytes);
      ASSERT_GT(frames.size(), 50u) << source.codecName;
      const unsigned samples = AudioFrameSamples(source.kind, bytes);
      for (size_t index = 0; index < frames.size(); index++)
      {
        const uint32_t timestamp = rtpStart + static_cast<uint32_t>(index * samples);
        const int64_t order = static_cast<int64_t>(index) * samples * 90000 / source.clockRate;
        units.push_back(Unit{stream, std::move(frames[index].bytes), timestamp, 0, true, order});
      }
      duration = static_cast<double>(frames.size()) * samples / source.clockRate;
      return;
    }
    // Video goes through MP4 for the PTS and DTS of each picture, then to its raw form.
    const std::string mp4 = base + ".mp4";
    encode.insert(encode.end(), {"-video_track_timescale", "90000", "-f", "mp4", mp4});
    ASSERT_TRUE(Quiet(RunProgram(encode)));
    const ProgramResult probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "packet=pts,dts", "-of", "csv=p=0", mp4});
    ASSERT_TRUE(Quiet(probe));
    std::vector<std::string> convert = {"ffmpeg", "-nostdin", "-v", "error", "-i", mp4, "-c:v", "copy"};
    if (source.filter[0] != '\0')
      convert.insert(convert.end(), {"-bsf:v", source.filter});
    convert.insert(convert.end(), {"-f", source.rawFormat, raw});
    ASSERT_TRUE(Quiet(RunProgram(convert)));
    std::vector<AccessUnit> pictures = SplitAccessUnits(source.kind, testsupport::ReadFileBytes(raw));
    const std::vector<std::string> times = Lines(probe.out);
    ASSERT_EQ(times.size(), pictures.size()) << source.codecName << ": packets in MP4 against units found";
    long long firstPts = 0;
    long long firstDts = 0;
    for (size_t index = 0; index < pictures.size(); index++)
    {
      long long pts = 0;
      long long dts = 0;
      ASSERT_EQ(2, std::sscanf(times[index].c_str(), "%lld,%lld", &pts, &dts)) << times[index];
      if (index == 0)
      {
        firstPts = pts;
        firstDts = dts;
      }
      const uint32_t timestamp = rtpStart + static_cast<uint32_t>(pts - firstPts);
      units.push_back(Unit{stream, std::move(pictures[index].bytes), timestamp, pts - dts, pictures[index].key,
                           dts - firstDts});
    }
    ASSERT_TRUE(units.back().key || pictures.size() > 1);
    duration = static_cast<double>(pictures.size()) / kFrameRate;
  }

  testsupport::TemporaryFolder folder;
};

TEST_P(MuxEndToEnd, ReadsCleanlyInFfmpegAndGstreamer)
{
  const EndToEndCase &test = GetParam();
  CTransportStreamMuxer muxer;
  CTimestampAligner aligner;
  std::vector<Unit> units;
  std::vector<double> durations(test.streams.size());
  for (unsigned stream = 0; stream < test.streams.size(); stream++)
  {
    ASSERT_EQ(stream, muxer.AddStream(test.streams[stream].streamType));
    ASSERT_EQ(stream, aligner.AddTrack(test.streams[stream].clockRate));
    this->Encode(stream, test.streams[stream], units, durations[stream]);
    if (this->HasFatalFailure())
      return;
  }
  std::stable_sort(units.begin(), units.end(), [](const Unit &a, const Unit &b) { return a.order < b.order; });

  // The tracks' first packets arrive at the same instant.
  CLinearBuffer output;
  size_t written = 0;
  for (const Unit &unit : units)
  {
    int64_t pts = 0;
    ASSERT_TRUE(aligner.GetTime(unit.stream, unit.rtpTimestamp, 5000, &pts));
    const int64_t dts = unit.decodeDelay != 0 ? pts - unit.decodeDelay : CTransportStreamMuxer::kNoTimestamp;
    ASSERT_TRUE(muxer.WriteUnit(&output, unit.stream, unit.bytes.data(), static_cast<unsigned>(unit.bytes.size()), pts,
                                dts, unit.key))
        << "unit " << written;
    written++;
  }
  const std::vector<uint8_t> bytes(output.GetReadPosition(), output.GetReadPosition() + output.OccupiedSize());
  const std::string path = this->folder.Path() + "/out.ts";
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const TransportStreamReader reader(bytes);
  EXPECT_EQ(units.size(), reader.PesPackets().size());
  EXPECT_TRUE(reader.Problem().empty()) << reader.Problem();
  int64_t lastPcr = -1;
  for (const TsPacket &packet : reader.Packets())
  {
    if (!packet.hasPcr)
      continue;
    if (lastPcr >= 0)
    {
      EXPECT_LE(packet.pcr - lastPcr, CTransportStreamMuxer::kPcrInterval) << "packet " << packet.index;
    }
    lastPcr = packet.pcr;
  }

  // ffprobe: every stream with its codec, in the order added, and its duration.
  const ProgramResult probe = RunProgram({"ffprobe", "-v", "warning", "-show_entries", "stream=codec_name,start_time,duration",
                                          "-of", "csv=p=0", path});
  ASSERT_TRUE(Quiet(probe));
  // The program's list of streams comes first, then the same streams once more on their own.
  std::vector<std::string> found = Lines(probe.out);
  if (found.size() == 2 * test.streams.size())
    found.erase(found.begin(), found.begin() + static_cast<long>(test.streams.size()));
  ASSERT_EQ(test.streams.size(), found.size()) << probe.out;
  double firstStart = 0;
  for (unsigned stream = 0; stream < test.streams.size(); stream++)
  {
    char codec[64] = {};
    double start = 0;
    double duration = 0;
    ASSERT_EQ(3, std::sscanf(found[stream].c_str(), "%63[^,],%lf,%lf", codec, &start, &duration)) << found[stream];
    EXPECT_STREQ(test.streams[stream].codecName, codec) << "stream " << stream;
    EXPECT_NEAR(durations[stream], duration, 0.1) << "stream " << stream;
    // The tracks started together, and their first pictures and frames are shown together.
    if (stream == 0)
      firstStart = start;
    EXPECT_NEAR(firstStart, start, 0.1) << "stream " << stream;
    EXPECT_NEAR(1.0, start, 0.1) << "stream " << stream << " starts near the aligner's offset";
  }

  // ffmpeg decodes every stream to the end; any decoding error ends it with a failure.
  EXPECT_TRUE(Quiet(RunProgram({"ffmpeg", "-hide_banner", "-nostdin", "-v", "warning", "-threads", "1", "-xerror",
                                "-err_detect", "explode", "-i", path, "-map", "0", "-f", "null", "-"})));

  // GStreamer demuxes, parses and decodes each stream; none of its warnings or errors may appear
  // but four that have nothing to do with the muxer: filesrc's note on gst-launch's start,
  // mpeg2dec's on pictures without a colour description, faad's on its last frame at the end
  // (the bare ADTS file gives it too) and the caps description of tsdemux's MPEG audio pads,
  // which carry no layer whoever muxed the stream.
  std::vector<std::string> launch = {"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "tsdemux", "name=d"};
  for (unsigned stream = 0; stream < test.streams.size(); stream++)
  {
    char pad[32];
    std::snprintf(pad, sizeof(pad), "d.%s_0_%04x", IsVideo(test.streams[stream]) ? "video" : "audio",
                  muxer.GetPid(stream));
    launch.insert(launch.end(), {pad, "!", "queue", "!"});
    const std::vector<std::string> &chain = test.streams[stream].gstChain;
    launch.insert(launch.end(), chain.begin(), chain.end());
    if (!chain.empty())
      launch.push_back("!");
    launch.insert(launch.end(), {"fakesink", "sync=false"});
  }
  const ProgramResult gst = RunProgram(launch, {"GST_DEBUG=2", "GST_DEBUG_NO_COLOR=1"}, std::chrono::seconds(60));
  EXPECT_TRUE(gst.started && gst.exitCode == 0) << Describe(gst);
  for (const std::string &line : Lines(gst.err + gst.out))
  {
    const bool launchLine = line.find("gst_base_src_start_complete:<filesrc0> pad not activated yet") != std::string::npos;
    const bool colorimetry = line.find(" video-info ") != std::string::npos && line.find("colorimetry") != std::string::npos;
    const bool decoderEnd = line.find("<faad0> still 1 frames left after draining") != std::string::npos;
    const bool padDescription = line.find("format_info_get_desc: Unexpected MPEG-1 layer in audio/mpeg") != std::string::npos;
    if (!launchLine && !colorimetry && !decoderEnd && !padDescription)
      ADD_FAILURE() << line;
  }
}

INSTANTIATE_TEST_SUITE_P(, MuxEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EndToEndCase> &info) { return info.param.name; });
} // namespace
