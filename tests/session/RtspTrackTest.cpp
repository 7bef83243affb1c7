// The session's data objects: tracks and their port lookups, and the copy of the session state.

#include "session/RtspDownloadResponse.h"
#include "session/RtspTrack.h"

#include "rtsp/RtspOptionsRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The length is passed without the closing zero. A failed parse marks the test as failed but still
// returns the header, so callers need no null check.
std::unique_ptr<CRtspTransportResponseHeader> ParsedTransport(const wchar_t *line)
{
  std::unique_ptr<CRtspTransportResponseHeader> header(new CRtspTransportResponseHeader());
  EXPECT_TRUE(header->Parse(line, static_cast<unsigned>(wcslen(line))));
  return header;
}

// Returns nothing because ASSERT_EQ can only be used in a void function; on failure it leaves this
// helper, not the calling test. The buffer may grow to twice its present size, and the result must
// equal the full length, so a partial append fails.
void Append(CRtspTrack &track, const char *text)
{
  CLinearBuffer *buffer = track.GetDownloadResponse()->GetReceivedData();
  ASSERT_EQ(buffer->AppendGrowing(text, static_cast<unsigned>(strlen(text)), 2 * buffer->GetSize()), strlen(text));
}
} // namespace

// UINT32_MAX marks a port that is not set. The download response is there from the start with an
// empty buffer, while URL, servers and transport header stay null until they are set.
TEST(RtspTrack, NewTrackHasNoPortsNothingBufferedAndNothingElse)
{
  CRtspTrack track;
  EXPECT_EQ(track.GetServerDataPort(), UINT32_MAX);
  EXPECT_EQ(track.GetServerControlPort(), UINT32_MAX);
  EXPECT_EQ(track.GetClientDataPort(), UINT32_MAX);
  EXPECT_EQ(track.GetClientControlPort(), UINT32_MAX);
  ASSERT_NE(track.GetDownloadResponse(), nullptr);
  EXPECT_EQ(track.GetDownloadResponse()->GetReceivedData()->OccupiedSize(), 0u);
  EXPECT_EQ(track.GetTrackUrl(), nullptr);
  EXPECT_EQ(track.GetDataServer(), nullptr);
  EXPECT_EQ(track.GetTransportResponseHeader(), nullptr);
}

struct LookupCase
{
  const char *name;
  bool fourPorts;
  unsigned ports[4]; // two-port lookups use the first two
  // Position in the order the tracks were added, or UINT32_MAX when no track matches.
  unsigned index;
};

class RtspTrackLookup : public ::testing::TestWithParam<LookupCase>
{
};

// Four ports are given as server data, server control, client data, client control; two as server,
// then client. The third track has one port on each side, which serves for both data and control.
// Its 70000 lies above 65535, so a port cut down to 16 bits would not be found.
TEST_P(RtspTrackLookup, FindsTheTrack)
{
  CRtspTrackCollection tracks;
  ASSERT_TRUE(tracks.AddTrack(5000, 5001, 50000, 50001));
  ASSERT_TRUE(tracks.AddTrack(6000, 6001, 60000, 60001));
  ASSERT_TRUE(tracks.AddTrack(7000, 70000));
  const unsigned *ports = GetParam().ports;
  const unsigned index = GetParam().fourPorts ? tracks.GetTrackIndex(ports[0], ports[1], ports[2], ports[3])
                                              : tracks.GetTrackIndex(ports[0], ports[1]);
  EXPECT_EQ(index, GetParam().index);
  const CRtspTrack *track = GetParam().fourPorts ? tracks.GetTrack(ports[0], ports[1], ports[2], ports[3]) : tracks.GetTrack(ports[0], ports[1]);
  // Ties both lookups together: for a miss, GetTrack has to return the same as ItemAt does for
  // UINT32_MAX.
  EXPECT_EQ(track, tracks.ItemAt(index));
}

// A pair must belong together: 5000 is a data port and 50001 a control port of the same track, yet
// they do not match as a pair. With four ports both pairs must fit: 5000/50000 is right in the
// sixth row, but 5000/50001 is not the control pair 5001/50001.
const LookupCase kLookups[] = {
    {"data_pair", false, {5000, 50000}, 0},
    {"control_pair", false, {6001, 60001}, 1},
    {"one_port_track", false, {7000, 70000}, 2},
    {"crossed_pairs", false, {5000, 50001}, UINT32_MAX},
    {"all_four", true, {6000, 6001, 60000, 60001}, 1},
    {"four_with_one_pair_wrong", true, {5000, 5000, 50000, 50001}, UINT32_MAX},
    {"four_of_one_port_track", true, {7000, 7000, 70000, 70000}, 2},
};

INSTANTIATE_TEST_SUITE_P(, RtspTrackLookup, ::testing::ValuesIn(kLookups), [](const auto &info) { return std::string(info.param.name); });

// The control ports stay unset here, so the data pair must not be accepted for them. The last
// check swaps server and client, which must not match either.
TEST(RtspTrack, DataPortsDoNotLookAtTheControlPair)
{
  CRtspTrack track;
  track.SetServerDataPort(5000);
  track.SetClientDataPort(50000);
  EXPECT_TRUE(track.IsDataPorts(5000, 50000));
  EXPECT_FALSE(track.IsControlPorts(5000, 50000));
  EXPECT_FALSE(track.IsDataPorts(50000, 5000));
}

// The track keeps its own copy, as the differing pointers show, so the caller's header may go away
// afterwards. Passing null is a valid call that reports success.
TEST(RtspTrack, TransportHeaderIsCopiedAndNullRemovesIt)
{
  CRtspTrack track;
  const auto header = ParsedTransport(L"Transport: RTP/AVP/TCP;unicast;interleaved=2-3");
  ASSERT_TRUE(track.SetTransportResponseHeader(header.get()));
  ASSERT_NE(track.GetTransportResponseHeader(), nullptr);
  EXPECT_NE(track.GetTransportResponseHeader(), header.get());
  EXPECT_EQ(track.GetTransportResponseHeader()->GetMinInterleavedChannel(), 2u);
  EXPECT_TRUE(track.SetTransportResponseHeader(nullptr));
  EXPECT_EQ(track.GetTransportResponseHeader(), nullptr);
}

TEST(RtspTrack, CloneCopiesPortsBytesUrlAndHeaderButNotTheServers)
{
  CRtspTrack track;
  // Four different numbers, so that a clone which mixes up server and client or data and control
  // fails the pair checks below.
  track.SetServerDataPort(1);
  track.SetServerControlPort(2);
  track.SetClientDataPort(3);
  track.SetClientControlPort(4);
  ASSERT_TRUE(track.SetTrackUrl(L"rtsp://host/s/trackID=1"));
  const auto header = ParsedTransport(L"Transport: RTP/AVP;unicast;client_port=3-4;server_port=1-2");
  ASSERT_TRUE(track.SetTransportResponseHeader(header.get()));
  // The new servers are handed to the track and not deleted here. A clone holding the same
  // pointers would leave two tracks with one server, so its own must be null.
  track.SetDataServer(new CUdpServer());
  track.SetControlServer(new CUdpServer());
  Append(track, "payload bytes");

  const std::unique_ptr<CRtspTrack> clone(track.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->IsDataPorts(1, 3));
  EXPECT_TRUE(clone->IsControlPorts(2, 4));
  EXPECT_STREQ(clone->GetTrackUrl(), L"rtsp://host/s/trackID=1");
  ASSERT_NE(clone->GetTransportResponseHeader(), nullptr);
  EXPECT_EQ(clone->GetTransportResponseHeader()->GetMaxServerPort(), 2u);
  EXPECT_EQ(clone->GetDataServer(), nullptr);
  EXPECT_EQ(clone->GetControlServer(), nullptr);
  const CLinearBuffer *bytes = clone->GetDownloadResponse()->GetReceivedData();
  // "payload bytes" is 13 characters long; the size is asserted first so that memcmp does not read
  // beyond the copied bytes.
  ASSERT_EQ(bytes->OccupiedSize(), 13u);
  EXPECT_EQ(std::memcmp(bytes->GetReadPosition(), "payload bytes", 13), 0);
}

// Setting a text succeeds whatever it holds, as it is judged only when parsed. Missing and
// malformed text end alike: the parse returns false and the tree is null.
TEST(RtspDownloadResponse, ParsingWithoutTextLeavesNoTree)
{
  CRtspDownloadResponse response;
  EXPECT_FALSE(response.ParseSessionDescription());
  EXPECT_EQ(response.GetSessionDescription(), nullptr);
  ASSERT_TRUE(response.SetSessionDescriptionText(L"v=0\nthis is not SDP\n"));
  EXPECT_FALSE(response.ParseSessionDescription());
  EXPECT_EQ(response.GetSessionDescription(), nullptr);
}

TEST(RtspDownloadResponse, CloneCopiesStateAndTracksButNotTheMailbox)
{
  CRtspDownloadResponse response;
  ASSERT_TRUE(response.SetSessionDescriptionText(L"v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=Test\r\nm=video 0 RTP/AVP 33\r\na=control:trackID=1\r\n"));
  ASSERT_TRUE(response.ParseSessionDescription());
  ASSERT_TRUE(response.SetContentBase(L"rtsp://host/s/"));
  ASSERT_TRUE(response.SetContentLocation(L"rtsp://host/location/"));
  response.SetResultCode(56);
  ASSERT_TRUE(response.GetRtspTracks()->AddTrack(5000, 50000));
  // Gives the original a server, so that the null in the copy shows it was left out rather than
  // never set.
  response.GetRtspTracks()->ItemAt(0)->SetDataServer(new CUdpServer());
  CRtspOptionsRequest request;
  request.SetSequenceNumber(3);
  ASSERT_NE(response.SetRtspRequest(&request), nullptr);

  // Clone returns the base type and the caller owns the result. The cast proves that the copy is a
  // full RTSP response and gives access to its session state.
  const std::unique_ptr<CDownloadResponse> copy(response.Clone());
  const CRtspDownloadResponse *clone = dynamic_cast<const CRtspDownloadResponse *>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetResultCode(), 56);
  EXPECT_STREQ(clone->GetContentBase(), L"rtsp://host/s/");
  EXPECT_STREQ(clone->GetContentLocation(), L"rtsp://host/location/");
  ASSERT_NE(clone->GetSessionDescription(), nullptr);
  // The copy must have a tree of its own: with a shared one, its lifetime would depend on the
  // original.
  EXPECT_NE(clone->GetSessionDescription(), response.GetSessionDescription());
  EXPECT_EQ(clone->GetSessionDescription()->GetMediaDescriptions()->Count(), 1u);
  ASSERT_EQ(clone->GetRtspTracks()->Count(), 1u);
  EXPECT_TRUE(clone->GetRtspTracks()->ItemAt(0)->IsDataPorts(5000, 50000));
  EXPECT_EQ(clone->GetRtspTracks()->ItemAt(0)->GetDataServer(), nullptr);
  // The request was set on the original above, so null here means that a pending exchange is not
  // carried over.
  EXPECT_EQ(clone->GetRtspRequest(), nullptr);
  EXPECT_EQ(clone->GetRtspResponse(), nullptr);
}
