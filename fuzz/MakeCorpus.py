#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are the bytes captured from a real RTSP server (tests/fixtures/, see its README) cut
into the units each parser reads, plus the typical and borderline inputs the unit tests use. Run
it again after a change here; it keeps the files named finding-* (inputs a fuzz run once failed
on). The fuzz runs never write into these folders (scripts/fuzz.sh works on a copy).
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "tests", "fixtures"))
CORPUS = os.path.join(HERE, "corpus")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def frames(data):
    """The interleaved frames of a captured stream, in order."""
    position = 0
    while position + 4 <= len(data):
        length = struct.unpack(">H", data[position + 2:position + 4])[0]
        yield data[position:position + 4 + length]
        position += 4 + length


def frame(channel, packet):
    return b"$" + bytes([channel]) + struct.pack(">H", len(packet)) + packet


def rtp(payload_type, payload=b"", first=0x80, marker=False, csrc=(), extension=None):
    header = bytes([first | len(csrc), (0x80 if marker else 0) | payload_type])
    header += struct.pack(">HII", 0x1234, 0x89ABCDEF, 0x01020304)
    header += b"".join(struct.pack(">I", c) for c in csrc)
    if extension is not None:
        header += struct.pack(">HH", 0xBEDE, len(extension) // 4) + extension
    return header + payload


def rtcp(packet_type, count, payload, padding=0):
    body = payload + (bytes(padding - 1) + bytes([padding]) if padding else b"")
    first = 0x80 | (0x20 if padding else 0) | count
    return bytes([first, packet_type]) + struct.pack(">H", len(body) // 4) + body


def sender_info():
    return struct.pack(">IIIIII", 0x11223344, 0xE1E2E3E4, 0x01020304, 0x55667788, 10, 1000)


def report_block(ssrc=0x0A0B0C0D):
    return struct.pack(">IIIIII", ssrc, 0x01000005, 0x00010203, 16, 0x12345678, 0x00000010)


def sdes_chunk(ssrc, items):
    chunk = struct.pack(">I", ssrc)
    for item_type, text in items:
        chunk += bytes([item_type, len(text)]) + text
    chunk += b"\x00"
    return chunk + bytes(-len(chunk) % 4)


def interleaved_seeds():
    seeds = {}
    for name in ("gst-tcp-frames", "gst-two-tcp-frames", "gstudp-udp-frames"):
        captured = list(frames(fixture(name + ".bin")))
        seeds[name + "-first-rtp"] = next(f for f in captured if f[1] == 0)
        seeds[name + "-rtcp"] = next(f for f in captured if f[1] == 1)
        seeds[name + "-last"] = captured[-1]
    seeds["rtp-empty-payload"] = frame(0, rtp(33))
    seeds["rtp-payload-8"] = frame(0, rtp(33, bytes(range(8))))
    seeds["rtp-two-csrc"] = frame(0, rtp(33, b"\x47" + bytes(7), csrc=(0xA1A2A3A4, 0xB1B2B3B4)))
    seeds["rtp-extension"] = frame(0, rtp(96, b"abcd", first=0x90, extension=b"\x01\x02\x03\x04"))
    seeds["rtp-padding"] = frame(0, rtp(33, b"payload" + b"\x00\x00\x03", first=0xA0))
    seeds["rtp-marker-h264"] = frame(2, rtp(96, b"\x65\x88\x84\x00", marker=True))
    seeds["rtp-mpeg-video"] = frame(0, rtp(32, struct.pack(">I", 0x04001A96) + b"\x00\x00\x01\xb3"))
    seeds["rtp-mpeg-audio"] = frame(0, rtp(14, struct.pack(">I", 0x00000010) + b"\xff\xfd\x90\x00"))
    seeds["rtp-mpeg-video-short"] = frame(0, rtp(32, b"\x00\x00\x01"))
    seeds["rtcp-sr-sdes"] = frame(1, rtcp(200, 0, sender_info()) + rtcp(202, 1, sdes_chunk(0x11223344, [(1, b"host1")])))
    seeds["rtcp-sr-block-extension"] = frame(1, rtcp(200, 1, sender_info() + report_block() + b"ext!"))
    seeds["rtcp-rr-two-blocks"] = frame(3, rtcp(201, 2, struct.pack(">I", 0x99) + report_block(1) + report_block(2)))
    seeds["rtcp-sdes-items"] = frame(1, rtcp(202, 2, sdes_chunk(1, [(1, b"cname"), (2, b"name"), (6, b"tool")]) +
                                             sdes_chunk(2, [(8, b"\x03abcpriv"), (7, b"note")])))
    seeds["rtcp-bye-reason"] = frame(1, rtcp(203, 1, struct.pack(">I", 0x01020304) + b"\x03bye"))
    seeds["rtcp-app"] = frame(1, rtcp(204, 3, struct.pack(">I", 0x01020304) + b"TEST" + b"data"))
    seeds["rtcp-padding"] = frame(1, rtcp(201, 0, struct.pack(">I", 7), padding=4))
    seeds["rtcp-unknown-type"] = frame(1, rtcp(207, 1, struct.pack(">II", 1, 2)))
    seeds["not-a-frame"] = b"RTSP/1.0 200 OK\r\n"
    seeds["incomplete-frame"] = b"$\x01\x00\x64" + bytes(50)
    return seeds


def response(*lines, body=b""):
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


def rtsp_response_seeds():
    seeds = {}
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(".rtsp"):
            seeds[name[:-5]] = fixture(name)
    seeds["minimal"] = response(b"RTSP/1.0 200 OK", b"CSeq: 1")
    seeds["line-feeds"] = b"RTSP/1.0 200 OK\nCSeq: 1\n\n"
    seeds["line-feed-returns"] = b"RTSP/1.0 200 OK\n\rCSeq: 1\n\r\n\r"
    seeds["returns-only"] = b"RTSP/1.0 200 OK\rCSeq: 1\r\r"
    seeds["content"] = response(b"RTSP/1.0 200 OK", b"CSeq: 2", b"Content-Length: 4", body=b"abcd")
    seeds["content-and-more"] = response(b"RTSP/1.0 200 OK", b"CSeq: 2", b"Content-Length: 4", body=b"abcd$\x00\x00\x00")
    seeds["short-content"] = response(b"RTSP/1.0 200 OK", b"CSeq: 2", b"Content-Length: 10", body=b"abc")
    seeds["public"] = response(b"RTSP/1.0 200 OK", b"CSeq: 1", b"Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY",
                               b"Allow: GET_PARAMETER, SET_PARAMETER, PAUSE, RECORD, REDIRECT, ANNOUNCE")
    seeds["session-timeout"] = response(b"RTSP/1.0 200 OK", b"CSeq:  7 ", b"Session: 12345678;timeout=30",
                                        b"Transport: RTP/AVP/TCP;unicast;interleaved=0-1")
    seeds["session-no-equals"] = response(b"RTSP/1.0 200 OK", b"CSeq: 3", b"Session: 12345678;timeout", b"Session: ;x")
    seeds["uris"] = response(b"RTSP/1.0 301 Moved", b"CSeq: 4", b"Location: rtsp://10.0.0.1/other",
                             b"Content-Base: rtsp://10.0.0.1/test/", b"Content-Location: rtsp://10.0.0.1/test/",
                             b"Content-Type: application/sdp", b"Server: test")
    seeds["error-status"] = response(b"RTSP/1.0 454 Session Not Found", b"CSeq: 5")
    seeds["challenges"] = response(b"RTSP/1.0 401 Unauthorized", b"CSeq: 2",
                                   b'WWW-Authenticate: Digest realm="cam", nonce="n1", qop="auth,auth-int", '
                                   b'opaque="op", algorithm=SHA-256, stale=true',
                                   b'WWW-Authenticate: Basic realm="cam", Negotiate abc=, NTLM')
    seeds["challenge-quotes"] = response(b"RTSP/1.0 401 Unauthorized", b"CSeq: 2",
                                         b'WWW-Authenticate: Digest realm="a\\"b", nonce="', b"WWW-Authenticate: ,=, x")
    seeds["no-reason"] = response(b"RTSP/1.0 200", b"CSeq: 1")
    seeds["no-cseq"] = response(b"RTSP/1.0 200 OK", b"Foo:", b"cseq: 7")
    seeds["response-then-frame"] = fixture("gst-04-play.rtsp") + next(frames(fixture("gst-tcp-frames.bin")))[:64]
    seeds["interleaved-frame"] = b"$\x00\x00\x0c\x80\x21\x00\x01\x00\x00\x00\x02\x00\x00\x00\x03"
    return seeds


def rtsp_transport_seeds():
    seeds = {}
    for name in ("gst-03-setup", "gst-two-03-setup", "gstudp-03-setup"):
        for line in fixture(name + ".rtsp").split(b"\r\n"):
            if line.startswith(b"Transport: "):
                seeds[name] = line[len(b"Transport: "):]
    values = {
        "interleaved": b"RTP/AVP/TCP;unicast;interleaved=0-1",
        "udp-ports-ssrc": b"RTP/AVP;unicast;client_port=600-601;server_port=700-701;ssrc=0A1B2C3D",
        "udp-lower": b"RTP/AVP/UDP;unicast;client_port=600-601;server_port=700-701;ssrc=0a1b2c3d",
        "savp": b"RTP/SAVP/TCP;interleaved=0-1",
        "multicast": b"RTP/AVP;multicast;destination=224.2.0.1;port=3456-3457;ttl=16;layers=2;append",
        "single-numbers": b"RTP/AVP;interleaved=3;ttl=abc;mode=\"PLAY\"",
        "comma": b"RTP/AVP;unicast,RTP/AVP/TCP;interleaved=0-1",
        "space-after-semicolon": b"RTP/AVP; unicast;destination=x",
        "refused-no-parameters": b"RTP/AVP",
        "refused-short-ssrc": b"RTP/AVP;ssrc=0A1B2C3",
        "refused-empty-profile": b"RTP//TCP;unicast",
    }
    seeds.update(values)
    return seeds


def sdp_seeds():
    seeds = {}
    for name in ("gst", "gst-two", "gstudp"):
        seeds[name] = fixture(name + ".sdp")
    minimal = [b"v=0", b"o=- 1 1 IN IP4 10.0.0.1", b"s=Test"]
    seeds["minimal-lf"] = b"\n".join(minimal) + b"\n"
    seeds["minimal-cr"] = b"\r".join(minimal)
    seeds["minimal-crlf-unterminated"] = b"\r\n".join(minimal)
    seeds["media-control"] = b"\n".join(minimal + [b"c=IN IP4 224.2.1.1/127/3", b"t=0 0", b"a=control:*",
                                                   b"m=video 900/2 RTP/AVP 33 96", b"a=control:trackID=1",
                                                   b"a=rtpmap:96 H264/90000", b"a=recvonly"]) + b"\n"
    seeds["audio-rtpmap"] = b"\n".join(minimal + [b"m=audio 0 RTP/AVP 97 14", b"i=dropped", b"c=IN IP6 ff15::101",
                                                  b"c=IN IP4 10.0.0.9", b"a=rtpmap:97 MPEG4-GENERIC/44100/2",
                                                  b"a=rtpmap:96 H264", b"a=fmtp:97 profile-level-id=42",
                                                  b"m=application 0 RTP/AVP ",
                                                  b"a=control:rtsp://10.0.0.1/s/trackID=2"]) + b"\n"
    seeds["origin-ipv6"] = b"v=abc\r\no=user 1 2 IN IP6 ::1\r\ns=x\r\nv=1\r\n"
    seeds["refused-empty-line"] = b"v=0\r\n\r\ns=x\r\n"
    seeds["refused-media"] = b"v=0\nm=video 0 RTP/AVP\n"
    return seeds


TARGETS = {
    "interleaved": interleaved_seeds,
    "rtsp_response": rtsp_response_seeds,
    "rtsp_transport": rtsp_transport_seeds,
    "sdp": sdp_seeds,
}


def main():
    for target, make in TARGETS.items():
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder, exist_ok=True)
        # Inputs a fuzz run failed on are kept as they are; the seeds are written again.
        for old in os.listdir(folder):
            if not old.startswith("finding-"):
                os.remove(os.path.join(folder, old))
        for name, data in make().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print(f"{target}: {len(os.listdir(folder))} seeds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
