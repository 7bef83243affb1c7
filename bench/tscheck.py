#!/usr/bin/python3
"""Checks a received MPEG-2 transport stream file and prints its figures as one JSON object.

    tscheck.py FILE [--timeline FILE] [--max-gaps N] [--allow-start-offset]

What it counts: whole 188-byte packets (resynchronising on the sync byte 0x47 where the
stream is cut), null packets, and on every PID the continuity counter, which must step by one
from packet to packet that carries a payload. A packet whose adaptation field sets the
discontinuity indicator may jump; one repeated packet (same counter) is allowed. The null PID
0x1FFF is not checked. Each gap is listed with its byte offset, its PID, the counters expected
and found, the stream time of the last PCR before it (seconds since the first PCR) and, when a
timeline is given, the wall time at which the receiver had written that offset.

The timeline is the file that bench/runclient.py writes: one "SECONDS BYTES" line per sample
of the output's size.

It also reports the stream time the file covers (first to last PCR) and the PCR's own rate
(bytes between the first and last PCR over their time), which tells the mux rate of the sender.
Runs with Debian's /usr/bin/python3 and no module beyond the standard library.
"""

import argparse
import bisect
import json
import sys

PACKET = 188
SYNC = 0x47
NULL_PID = 0x1FFF
PCR_WRAP = (1 << 33) * 300  # PCR base is 33 bits of 90 kHz, extension 9 bits of 27 MHz
CHUNK_PACKETS = 65536


class Checker:
    def __init__(self, max_gaps):
        self.max_gaps = max_gaps
        self.packets = 0
        self.null_packets = 0
        self.bytes_skipped = 0  # bytes not part of a whole, synchronised packet
        self.resyncs = 0
        self.gaps = []
        self.gap_count = 0
        self.missing_estimate = 0  # packets missing as the counters tell (modulo 16)
        self.repeats = 0
        self.last_cc = {}
        self.packets_per_pid = {}
        self.first_pcr = None  # (offset, pcr)
        self.last_pcr = None
        self.pcr_unwrapped = 0  # last PCR, unwrapped, relative to the first
        self.pcr_jumps = 0  # PCR stepping backwards or more than a second forwards

    # One packet whose header says it carries an adaptation field: discontinuity and PCR.
    def adaptation(self, packet, offset):
        length = packet[4]
        if length == 0:
            return False
        flags = packet[5]
        if flags & 0x10 and length >= 7:
            base = (packet[6] << 25) | (packet[7] << 17) | (packet[8] << 9) | (packet[9] << 1) | (packet[10] >> 7)
            extension = ((packet[10] & 1) << 8) | packet[11]
            self.pcr(base * 300 + extension, offset)
        return bool(flags & 0x80)

    def pcr(self, value, offset):
        if self.first_pcr is None:
            self.first_pcr = (offset, value)
            self.last_pcr = (offset, value)
            return
        step = (value - self.last_pcr[1]) % PCR_WRAP
        if step > 27_000_000:  # backwards (a wrap of the modulo) or a jump of over a second
            self.pcr_jumps += 1
            step = 0
        self.pcr_unwrapped += step
        self.last_pcr = (offset, value)

    def stream_time(self):
        return self.pcr_unwrapped / 27e6 if self.first_pcr is not None else None

    def gap(self, offset, pid, expected, found):
        self.gap_count += 1
        self.missing_estimate += (found - expected) % 16
        if len(self.gaps) < self.max_gaps:
            self.gaps.append({"offset": offset, "pid": pid, "expected": expected, "found": found,
                              "stream_time": self.stream_time()})

    # Whole packets, aligned: data[i*188] is the sync byte of each.
    def aligned(self, data, base):
        count = len(data) // PACKET
        b1 = data[1::PACKET]
        b2 = data[2::PACKET]
        b3 = data[3::PACKET]
        last_cc = self.last_cc
        per_pid = self.packets_per_pid
        for index in range(count):
            pid = ((b1[index] & 0x1F) << 8) | b2[index]
            per_pid[pid] = per_pid.get(pid, 0) + 1
            if pid == NULL_PID:
                self.null_packets += 1
                continue
            flags = b3[index]
            discontinuity = False
            if flags & 0x20:
                start = index * PACKET
                discontinuity = self.adaptation(data[start:start + 12], base + start)
            if not flags & 0x10:
                continue  # no payload: the counter does not advance
            cc = flags & 0x0F
            previous = last_cc.get(pid)
            last_cc[pid] = cc
            if previous is None or discontinuity:
                continue
            expected = (previous + 1) & 0x0F
            if cc == expected:
                continue
            if cc == previous:
                self.repeats += 1
                continue
            self.gap(base + index * PACKET, pid, expected, cc)
        self.packets += count

    def run(self, stream):
        offset = 0  # file offset of buffer[0]
        buffer = b""
        while True:
            chunk = stream.read(PACKET * CHUNK_PACKETS)
            buffer += chunk
            position = 0
            while len(buffer) - position >= PACKET:
                count = (len(buffer) - position) // PACKET
                block = buffer[position:position + count * PACKET]
                syncs = block[0::PACKET]
                if syncs.count(SYNC) == len(syncs):
                    self.aligned(block, offset + position)
                    position += count * PACKET
                    break
                bad = next(i for i, value in enumerate(syncs) if value != SYNC)
                if bad:
                    self.aligned(block[:bad * PACKET], offset + position)
                    position += bad * PACKET
                    continue
                # Cut stream: resynchronise where three sync bytes line up.
                limit = len(buffer) - 2 * PACKET
                at = position + 1
                while at < limit and not (buffer[at] == SYNC and buffer[at + PACKET] == SYNC
                                          and buffer[at + 2 * PACKET] == SYNC):
                    at += 1
                if at >= limit:
                    if chunk:  # keep the tail: the next read goes on with the search
                        drop = max(0, limit - position)
                        self.bytes_skipped += drop
                        position += drop
                    break
                self.resyncs += 1
                self.bytes_skipped += at - position
                position = at
                self.last_cc.clear()  # across a cut nothing can be said about the counters
            buffer = buffer[position:]
            offset += position
            if not chunk:
                self.bytes_skipped += len(buffer)
                return offset + len(buffer)

    def report(self, size, timeline):
        stream_time = self.stream_time()
        pcr_rate = None
        if self.first_pcr is not None and self.pcr_unwrapped > 0:
            pcr_rate = (self.last_pcr[0] - self.first_pcr[0]) * 8 / (self.pcr_unwrapped / 27e6) / 1e6
        if timeline:
            for entry in self.gaps:
                entry["wall_time"] = timeline.time_of(entry["offset"])
        return {
            "bytes": size,
            "packets": self.packets,
            "null_packets": self.null_packets,
            "payload_bytes": (self.packets - self.null_packets) * PACKET,
            "bytes_skipped": self.bytes_skipped,
            "resyncs": self.resyncs,
            "continuity_gaps": self.gap_count,
            "missing_packets_estimate": self.missing_estimate,
            "repeated_packets": self.repeats,
            "pids": len(self.packets_per_pid),
            "stream_seconds": stream_time,
            "pcr_jumps": self.pcr_jumps,
            "pcr_mbit_per_s": pcr_rate,
            "gaps": self.gaps,
        }


class Timeline:
    """Wall time at which the receiver's output reached a size, from 'SECONDS BYTES' lines."""

    def __init__(self, path):
        self.times = []
        self.sizes = []
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                parts = line.split()
                if len(parts) == 2:
                    self.times.append(float(parts[0]))
                    self.sizes.append(int(parts[1]))

    def time_of(self, offset):
        index = bisect.bisect_right(self.sizes, offset)
        return self.times[index] if index < len(self.times) else None


def main(argv):
    parser = argparse.ArgumentParser(description="Checks the continuity of a received MPEG-TS file; prints JSON.")
    parser.add_argument("file", help="the transport-stream file ('-' for standard input)")
    parser.add_argument("--timeline", help="size samples of the output (SECONDS BYTES per line) to time the gaps")
    parser.add_argument("--max-gaps", type=int, default=200, help="gaps listed at most (all are counted)")
    arguments = parser.parse_args(argv)
    checker = Checker(arguments.max_gaps)
    if arguments.file == "-":
        size = checker.run(sys.stdin.buffer)
    else:
        with open(arguments.file, "rb") as stream:
            size = checker.run(stream)
    timeline = Timeline(arguments.timeline) if arguments.timeline else None
    json.dump(checker.report(size, timeline), sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
