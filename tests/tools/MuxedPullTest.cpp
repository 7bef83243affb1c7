// velmora-receive against GStreamer's RTSP server serving elementary streams (H.264, H.265, AAC
// as mpeg4-generic and as MP4A-LATM, MPEG audio) as one or two tracks: the output is one transport stream that ffmpeg decodes to the
// end without an error, in which ffprobe finds every track with its codec, as long as the pull,
// with audio and video starting at the same instant of the source. The server is started and
// stopped by each case.

#include "support/ExternalProgram.h"
#include "support/GstRtspServer.h"
#include "support/TestSupport.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using testsupport::GstRtspServer;
using testsupport::GstRtspServerOptions;
using testsupport::JsonField;
using testsupport::ReadFileText;
using testsupport::RunProgram;
using testsupport::TemporaryFolder;

constexpr int kPullSeconds = 5;

const char kH264[] = "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1 "
                     "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bitrate=500 ! rtph264pay name=pay0 pt=96";
const char kH265[] = "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1 "
                     "! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bitrate=500 ! rtph265pay name=pay0 pt=96";
const char kMpegAudio[] = "audiotestsrc is-live=true ! audioconvert ! lamemp3enc ! rtpmpapay name=pay1";
const char kAac[] = "audiotestsrc is-live=true ! audioconvert ! voaacenc ! rtpmp4gpay name=pay1 pt=97";
const char kAacLatm[] = "audiotestsrc is-live=true ! audioconvert ! voaacenc ! rtpmp4apay name=pay1 pt=97";

struct MuxedCase
{
  const char *name;
  std::vector<const char *> parts; // the launch line's branches, in track order
  std::vector<const char *> elements;
  const char *transport;
  std::vector<const char *> codecs; // as ffprobe names them, in track order
  const char *label;                // the tracks on the progress line
};

void PrintTo(const MuxedCase &row, std::ostream *out)
{
  *out << row.name;
}

const MuxedCase kMuxedCases[] = {
  {"h264_mpa_interleaved", {kH264, kMpegAudio}, {"x264enc", "lamemp3enc", "rtpmpapay"}, "interleaved", {"h264", "mp3"},
   "video H264 + audio MPA"},
  {"h264_mpa_udp", {kH264, kMpegAudio}, {"x264enc", "lamemp3enc", "rtpmpapay"}, "udp", {"h264", "mp3"}, "video H264 + audio MPA"},
  {"h264_aac_interleaved", {kH264, kAac}, {"x264enc", "voaacenc", "rtpmp4gpay"}, "interleaved", {"h264", "aac"},
   "video H264 + audio AAC"},
  {"h264_aac_udp", {kH264, kAac}, {"x264enc", "voaacenc", "rtpmp4gpay"}, "udp", {"h264", "aac"}, "video H264 + audio AAC"},
  {"h264_latm_udp", {kH264, kAacLatm}, {"x264enc", "voaacenc", "rtpmp4apay"}, "udp", {"h264", "aac_latm"},
   "video H264 + audio AAC-LATM"},
  {"h265_interleaved", {kH265}, {"x265enc", "rtph265pay"}, "interleaved", {"hevc"}, "video H265"},
  {"h264_udp", {kH264}, {"x264enc"}, "udp", {"h264"}, "video H264"},
};

std::string MissingElements(const std::vector<const char *> &elements)
{
  std::string missing;
  for (const char *element : elements)
    if (RunProgram({"gst-inspect-1.0", "--exists", element}, {}, std::chrono::milliseconds(30000)).exitCode != 0)
      missing += std::string(missing.empty() ? "" : ", ") + element;
  return missing;
}

struct ProbedStream
{
  std::string codec;
  double start = 0;
};

std::string CompactField(const std::string &line, const std::string &key)
{
  const size_t at = ("|" + line).find("|" + key + "=");
  if (at == std::string::npos)
    return "";
  const size_t from = at + key.size() + 1;
  return line.substr(from, line.find('|', from) - from);
}

// ffprobe's streams (codec and start time) and the file's duration. ffprobe shows each stream
// twice, in the program and on its own: the index tells them apart.
bool Probe(const std::string &path, std::vector<ProbedStream> &streams, double &duration, std::string &error)
{
  const testsupport::ProgramResult probe =
    RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_name,start_time:format=duration", "-of", "compact", path});
  if (probe.exitCode != 0 || !probe.err.empty())
  {
    error = "ffprobe: " + probe.err;
    return false;
  }
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);)
  {
    const std::string index = CompactField(line, "index");
    if (!index.empty() && static_cast<size_t>(std::atoi(index.c_str())) == streams.size())
      streams.push_back(ProbedStream{CompactField(line, "codec_name"), std::atof(CompactField(line, "start_time").c_str())});
    else if (line.rfind("format|", 0) == 0)
      duration = std::atof(CompactField(line, "duration").c_str());
  }
  return true;
}

class PullMuxedFromGStreamer : public ::testing::TestWithParam<MuxedCase>
{
};

TEST_P(PullMuxedFromGStreamer, GivesOnePlayableTransportStream)
{
  const MuxedCase &row = GetParam();
  std::string missing;
  if (!GstRtspServer::Available(missing))
    GTEST_SKIP() << "needs " << missing << "; install them with scripts/packages.sh endtoend";
  missing = MissingElements(row.elements);
  if (!missing.empty())
    GTEST_SKIP() << "needs the GStreamer elements " << missing;
  if (RunProgram({"ffprobe", "-version"}).exitCode != 0 || RunProgram({"ffmpeg", "-version"}).exitCode != 0)
    GTEST_SKIP() << "needs ffmpeg and ffprobe";

  GstRtspServerOptions options;
  options.launch = "(";
  for (const char *part : row.parts)
    options.launch += std::string(" ") + part;
  options.launch += " )";
  GstRtspServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  TemporaryFolder folder;
  const std::string output = folder.Path() + "/out.ts";
  const std::string stats = folder.Path() + "/stats.json";
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-t", std::to_string(kPullSeconds), "--transport", row.transport,
                                     "-o", output, "--stats", stats, server.Url()});
  server.Stop();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Not a terminal: one progress line a second, with the tracks.
  EXPECT_NE(result.err.find(std::string("Mbit/s  ") + row.label), std::string::npos) << result.err;

  const testsupport::ProgramResult decoded =
    RunProgram({"ffmpeg", "-v", "error", "-xerror", "-err_detect", "explode", "-i", output, "-f", "null", "-"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  EXPECT_EQ(decoded.err, "");

  std::vector<ProbedStream> streams;
  double duration = 0;
  std::string error;
  ASSERT_TRUE(Probe(output, streams, duration, error)) << error;
  ASSERT_EQ(streams.size(), row.codecs.size());
  for (size_t i = 0; i < streams.size(); i++)
    EXPECT_EQ(streams[i].codec, row.codecs[i]) << "stream " << i;
  const std::string json = ReadFileText(stats);
  const double seconds = std::atof(JsonField(json, "seconds").c_str());
  EXPECT_NEAR(duration, seconds, 0.5) << json;
  // The source's audio and video start together; so do their first times in the file.
  if (streams.size() == 2)
  {
    EXPECT_LT(std::fabs(streams[0].start - streams[1].start), 0.1) << streams[0].start << " " << streams[1].start;
  }

  // Every track delivered units and lost none on the loopback.
  const size_t tracks = json.find("\"tracks\":[");
  ASSERT_NE(tracks, std::string::npos) << json;
  std::string rest = json.substr(tracks);
  for (size_t i = 0; i < row.codecs.size(); i++)
  {
    const size_t object = rest.find('{');
    ASSERT_NE(object, std::string::npos) << json;
    rest = rest.substr(object + 1);
    const std::string track = "{" + rest.substr(0, rest.find('}') + 1);
    EXPECT_NE(JsonField(track, "units_delivered"), "0") << track;
    EXPECT_EQ(JsonField(track, "units_dropped"), "0") << track;
    EXPECT_NE(JsonField(track, "format"), "null") << track;
  }
}

INSTANTIATE_TEST_SUITE_P(, PullMuxedFromGStreamer, ::testing::ValuesIn(kMuxedCases),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
