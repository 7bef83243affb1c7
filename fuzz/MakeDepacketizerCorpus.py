#!/usr/bin/python3
"""Writes the seed corpora of the depacketizer fuzz targets (fuzz/corpus/depacketizer_*/).

The seeds are the RTP captures of tests/fixtures/depacketizer/ (GStreamer's payloaders, made by
make-captures.py there) in the targets' record form, whole and with a packet lost or repeated, and
a few hand-made packets of each payload format. A record is a control octet (bit 0 marker, bit 1
loss reported, bits 2-3 sequence step 1/2/0/1, bits 4-7 timestamp step in frame durations), a
length octet and that many payload octets; payloads longer than 255 octets are cut there.

    /usr/bin/python3 fuzz/MakeDepacketizerCorpus.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CAPTURES = os.path.normpath(os.path.join(HERE, "..", "tests", "fixtures", "depacketizer"))
CORPUS = os.path.join(HERE, "corpus")

# Target, capture, frame duration in its clock (the targets' timestamp step).
TARGETS = {
    "depacketizer_h264": ("h264", 3600),
    "depacketizer_h265": ("h265", 3600),
    "depacketizer_aac_generic": ("aac-hbr", 1024),
    "depacketizer_aac_latm": ("aac-latm", 1024),
    "depacketizer_mpa": ("mpa", 2160),
    "depacketizer_mpv": ("mpv", 3600),
}

HAND_MADE = {
    "depacketizer_h264": {
        "stap-a-and-fu-a": [(0, "780004674200140004 68ce0102"), (0, "7c85 8884"), (1, "7c45 bb")],
        "lost-fragment": [(0, "7c85 8884"), (8, "7c05aa"), (1, "7c45 bb"), (0x11, "419a")],
    },
    "depacketizer_h265": {
        "aggregation-and-fragments": [(0, "6001000440010c02"), (0, "6201 93 aa"), (1, "6201 53 cc")],
    },
    "depacketizer_aac_generic": {
        "several-units": [(1, "0030 0018 0010 0020 aabbcc dddd eeeeeeee")],
        "fragment": [(0, "0010 0028 a1a2"), (1, "0010 0028 a3a4a5")],
    },
    "depacketizer_aac_latm": {
        "two-elements": [(1, "03aabbcc02dddd")],
        "fragment": [(0, "05a1a2"), (1, "a3a4a5")],
    },
    "depacketizer_mpa": {
        "fragments": [(0, "00000000fffb1400" + "11" * 40), (0, "0000002c" + "22" * 52)],
    },
    "depacketizer_mpv": {
        "extension": [(0, "04000100 11223344 000001b3aa"), (1, "00000100 00000101bb")],
    },
}


def read_capture(name):
    with open(os.path.join(CAPTURES, name + ".rtp"), "rb") as f:
        data = f.read()
    packets = []
    position = 0
    while position + 2 <= len(data):
        (size,) = struct.unpack(">H", data[position:position + 2])
        packets.append(data[position + 2:position + 2 + size])
        position += 2 + size
    return packets


def records(packets, duration, lose=None, repeat=None):
    """The record form of RTP packets (header of 12 octets, no CSRC or extension)."""
    out = bytearray()
    previous = None
    for index, packet in enumerate(packets):
        if index == lose:
            previous = struct.unpack(">I", packet[4:8])[0] if previous is None else previous
            continue
        marker = packet[1] >> 7
        (timestamp,) = struct.unpack(">I", packet[4:8])
        steps = 0 if previous is None else min(15, ((timestamp - previous) & 0xFFFFFFFF) // duration)
        previous = timestamp
        sequence = 1 if lose is None or index != lose + 1 else 2
        control = marker | ({1: 0, 2: 1}[sequence] << 2) | (steps << 4)
        payload = packet[12:][:255]
        out += bytes([control, len(payload)]) + payload
        if index == repeat:
            out += bytes([marker | (2 << 2), len(payload)]) + payload
    return bytes(out)


def hand_made(items):
    out = bytearray()
    for control, payload in items:
        data = bytes.fromhex(payload.replace(" ", ""))
        out += bytes([control, len(data)]) + data
    return bytes(out)


def main():
    for target, (capture, duration) in TARGETS.items():
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            os.remove(os.path.join(folder, old))
        packets = read_capture(capture)
        seeds = {
            "gst-" + capture: records(packets, duration),
            "gst-" + capture + "-lost-2": records(packets, duration, lose=2),
            "gst-" + capture + "-repeat-1": records(packets, duration, repeat=1),
        }
        for name, items in HAND_MADE[target].items():
            seeds[name] = hand_made(items)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print(f"{target}: {len(seeds)} seeds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
