#!/usr/bin/python3
"""Prints the tables of the measurement scripts from the results that bench/runclient.py wrote.

    report.py row RESULT.json                 one line about one run (progress)
    report.py compare RESULT.json...          the side-by-side table
    report.py soak --rate MBIT RESULT.json... the soak figures
    report.py liveness RESULT.json            the liveness figures

Each RESULT.json lies in the run's own folder, beside the server's log (server.log, lines
stamped with the wall time) and, for velmora-receive, its stats.json. Rates are in Mbit/s of
the transport stream; "sent after the first byte" is that rate times the time from the first
byte to the stop, since the server sends at the pace of the stream's PCR.
"""

import json
import os
import re
import sys

CLIENT_NAMES = {"velmora": "velmora-receive", "ffmpeg": "ffmpeg", "gstreamer": "gstreamer rtspsrc"}
TRANSPORT_NAMES = {"tcp": "interleaved TCP", "udp": "UDP"}


def load(path):
    with open(path, encoding="utf-8") as text:
        result = json.load(text)
    folder = os.path.dirname(os.path.abspath(path))
    result["folder"] = folder
    stats = os.path.join(folder, "stats.json")
    if os.path.exists(stats):
        try:
            with open(stats, encoding="utf-8") as text:
                result["stats"] = json.load(text)
        except ValueError:
            result["stats"] = None
    result["server"] = read_server_log(os.path.join(folder, "server.log"), result.get("started_epoch", 0))
    media = result.get("media")
    result["media_info"] = None
    if media and os.path.exists(media + ".json"):
        with open(media + ".json", encoding="utf-8") as text:
            result["media_info"] = json.load(text)
    return result


def read_server_log(path, started):
    """The server's requests and events, with times in seconds since the client started."""
    events = []
    if not os.path.exists(path):
        return events
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            stamp, _, text = line.rstrip("\n").partition(" ")
            try:
                when = float(stamp) - started
            except ValueError:
                continue
            events.append((when, text))
    return events


def server_transports(result):
    seen = []
    for _, text in result["server"]:
        match = re.match(r"REQUEST SETUP \S+ transport=(\S+)", text)
        if match:
            value = match.group(1)
            seen.append("tcp" if "interleaved" in value else "udp" if "client_port" in value else value)
    return seen


def server_count(result, method):
    return sum(1 for _, text in result["server"] if text.startswith("REQUEST %s " % method))


def remux_factor(result):
    if result["client"] != "ffmpeg":
        return 1.0
    info = result.get("media_info") or {}
    return float(info.get("ffmpeg_remux_factor") or 1.0)


def read_timeline(result):
    path = os.path.join(result["folder"], "timeline.txt")
    points = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                seconds, size = line.split()
                points.append((float(seconds), int(size)))
    return points


def last_growth(result):
    """When the output last grew before the stop (seconds since the start), from the timeline."""
    last, size_before = None, None
    for seconds, size in read_timeline(result):
        if seconds > result["stop_s"]:
            break
        if size != size_before:
            last, size_before = seconds, size
    return last


def flow(result, rate):
    """Received bytes (as transport-stream bytes of the source) from the start of the
    measurement to the stop, the time between, the Mbit/s and the keep-up ratio. The
    measurement starts at the first byte, or "settle" seconds after it when the run says so:
    a client that buffers at its start (ffmpeg probes the stream before it writes) puts out
    that buffer as one burst at its first byte."""
    if result.get("first_byte_s") is None or result.get("stop_s") is None:
        return 0, 0.0, 0.0, 0.0
    start, start_bytes = result["first_byte_s"], result["bytes_at_first"]
    settle = float(result.get("settle", 0) or 0)
    if settle > 0:
        for seconds, size in read_timeline(result):
            if seconds >= start + settle and seconds < result["stop_s"]:
                start, start_bytes = seconds, size
                break
    span = result["stop_s"] - start
    received = (result["bytes_at_stop"] - start_bytes) / remux_factor(result)
    if span <= 0:
        return received, 0.0, 0.0, 0.0
    mbit = received * 8 / span / 1e6
    return received, span, mbit, mbit / rate if rate else 0.0


def losses(result):
    """Text for the gaps column: continuity gaps from the output, or packets the client's log
    reports lost (ffmpeg re-muxes, so its counters are its own)."""
    if result.get("first_byte_s") is None:
        return "-"
    if result["client"] == "ffmpeg":
        return "%d RTP lost" % result.get("log_count", 0)
    ts = result.get("ts")
    if ts is None:
        return "-"
    text = "%d gaps" % ts["continuity_gaps"]
    if ts["continuity_gaps"]:
        text += " (>=%d pkts)" % ts["missing_packets_estimate"]
    if ts["resyncs"] or ts["bytes_skipped"]:
        text += ", %d cuts" % ts["resyncs"]
    return text


def notes(result):
    out = []
    if result.get("killed"):
        out.append("killed: no stop within %.0f s of SIGINT" % (result["end_s"] - result["stop_s"]))
    elif result["client"] == "ffmpeg" and result["exit_code"] in (0, 255):
        pass  # ffmpeg ends with 255 when it stops on SIGINT
    elif result["exit_code"] != 0:
        out.append("exit %d" % result["exit_code"])
    if result.get("exited_by_itself"):
        out.append("ended by itself at %.1f s" % result["stop_s"])
    if result.get("first_byte_s") is None:
        out.append("no byte")
    else:
        last = last_growth(result)
        if last is not None and result["stop_s"] - last > 2.0:
            out.append("output stopped growing at %.1f s" % last)
    stats = result.get("stats")
    if stats and stats.get("attempts", 1) > 1:
        out.append("%d attempts" % stats["attempts"])
    if stats and stats.get("error"):
        out.append(str(stats["error"])[:60])
    seen = server_transports(result)
    if seen and any(kind != result["transport"] for kind in seen):
        out.append("server saw " + ",".join(seen))
    plays = server_count(result, "PLAY")
    if plays > 1:
        out.append("%d PLAYs" % plays)
    return "; ".join(out)


def table(headers, rows, right):
    widths = [max(len(str(row[i])) for row in [headers] + rows) for i in range(len(headers))]
    lines = []
    for index, row in enumerate([headers] + rows):
        cells = []
        for i, cell in enumerate(row):
            cell = str(cell)
            cells.append(cell.rjust(widths[i]) if right[i] else cell.ljust(widths[i]))
        lines.append("  ".join(cells).rstrip())
        if index == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines)


def command_row(paths):
    result = load(paths[0])
    rate = float(result.get("rate", 0) or 0)
    _, _, mbit, keep = flow(result, rate)
    print("  %-17s %-15s %7.1f Mbit/s  keep-up %.3f  %s  CPU %.2f s  RSS %.1f MB %s" % (
        CLIENT_NAMES.get(result["client"], result["client"]), TRANSPORT_NAMES.get(result["transport"]),
        mbit, keep, losses(result), result["cpu_s"], result["maxrss_kb"] / 1024, notes(result)))
    return 0


def command_compare(paths):
    results = [load(path) for path in paths]
    velmora = {}
    for result in results:
        if result["client"] == "velmora" and result.get("first_byte_s") is not None:
            velmora[(result["rate"], result["transport"])] = result["cpu_s"]
    headers = ["rate", "client", "transport", "Mbit/s", "keep-up", "gaps / lost", "CPU s", "user", "sys",
               "peak RSS MB", "velmora CPU / this", "notes"]
    right = [True, False, False, True, True, False, True, True, True, True, True, False]
    rows = []
    for result in results:
        rate = float(result["rate"])
        _, _, mbit, keep = flow(result, rate)
        ratio = "-"
        mine = velmora.get((result["rate"], result["transport"]))
        if result["client"] != "velmora" and mine is not None and result["cpu_s"] > 0:
            ratio = "%.2f" % (mine / result["cpu_s"])
        rows.append([result["rate"], CLIENT_NAMES.get(result["client"], result["client"]),
                     TRANSPORT_NAMES.get(result["transport"], result["transport"]),
                     "%.1f" % mbit, "%.3f" % keep, losses(result), "%.2f" % result["cpu_s"],
                     "%.2f" % result["user_s"], "%.2f" % result["sys_s"], "%.1f" % (result["maxrss_kb"] / 1024),
                     ratio, notes(result)])
    print(table(headers, rows, right))
    print()
    settle = float(results[0].get("settle", 0) or 0)
    print("Mbit/s and keep-up: transport-stream bytes written from %s to the stop, over" %
          ("%g s after the first byte" % settle if settle else "the first byte"))
    print("that time, and over what the server sent in it (the stream's rate: the server paces by the PCR).")
    if any(r["client"] == "ffmpeg" for r in results):
        factors = sorted({"%.4f" % remux_factor(r) for r in results if r["client"] == "ffmpeg"})
        print("ffmpeg re-muxes (it drops the null padding): its bytes are divided by the size factor of")
        print("an ffmpeg re-mux of the whole file (%s); its losses are the RTP packets its log reports missed." %
              ", ".join(factors))
    print("CPU: user+sys seconds of the client process over the whole run (start to exit), peak RSS its VmHWM.")
    return 0


def rss_at(samples, when):
    for seconds, rss in samples:
        if seconds >= when:
            return seconds, rss
    return samples[-1] if samples else (None, None)


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    den = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / den if den else 0.0


def command_soak(arguments):
    rate = float(arguments[arguments.index("--rate") + 1])
    paths = [a for a in arguments if a.endswith(".json")]
    for path in paths:
        result = load(path)
        received, span, mbit, keep = flow(result, rate)
        sent = rate * 1e6 / 8 * span
        samples = result.get("rss_samples") or []
        first = result.get("first_byte_s") or 0.0
        live = [(s, r) for s, r in samples if s >= first]
        start_s, start_rss = rss_at(samples, first)
        warm_s, warm_rss = rss_at(samples, first + max(10.0, 0.1 * span))
        end_s, end_rss = live[-1] if live else (None, None)
        tail = [(s / 60.0, r) for s, r in live if warm_s is not None and s >= warm_s]
        total_gb = result["bytes"] / 1e9
        print("== %s over %s, %.0f Mbit/s, %.1f min" % (CLIENT_NAMES.get(result["client"], result["client"]),
              TRANSPORT_NAMES.get(result["transport"]), rate, result["window_s"] / 60))
        rows = [
            ["bytes received after the first byte", "{:,.0f}".format(received)],
            ["bytes sent in that time (rate x time)", "{:,.0f}".format(sent)],
            ["received / sent", "%.4f" % keep],
            ["received Mbit/s", "%.2f" % mbit],
            ["bytes written in all", "{:,}".format(result["bytes"])],
        ]
        if result["client"] == "ffmpeg":
            rows.append(["RTP packets reported lost", str(result.get("log_count", 0))])
        ts = result.get("ts")
        if ts is not None:
            rows.append(["TS continuity errors", "%d (packets missing >= %d, cuts %d)" % (
                ts["continuity_gaps"], ts["missing_packets_estimate"], ts["resyncs"])])
        if start_rss is not None:
            rows.append(["RSS at the first byte (%.0f s)" % start_s, "%.1f MB" % (start_rss / 1024)])
        if warm_rss is not None:
            rows.append(["RSS after warm-up (%.0f s)" % warm_s, "%.1f MB" % (warm_rss / 1024)])
        if end_rss is not None:
            rows.append(["RSS at the end (%.0f s)" % end_s, "%.1f MB" % (end_rss / 1024)])
            rows.append(["RSS growth after warm-up", "%+.1f MB (slope %+.1f kB/min)" % (
                (end_rss - warm_rss) / 1024, slope(tail))])
        rows.append(["peak RSS (VmHWM)", "%.1f MB" % (result["maxrss_kb"] / 1024)])
        rows.append(["CPU user+sys", "%.2f s (user %.2f, sys %.2f)" % (result["cpu_s"], result["user_s"], result["sys_s"])])
        rows.append(["CPU seconds per GB written", "%.2f" % (result["cpu_s"] / total_gb) if total_gb else "-"])
        rows.append(["samples", os.path.join(result["folder"], "samples.csv")])
        extra = notes(result)
        if extra:
            rows.append(["notes", extra])
        print(table(["figure", "value"], rows, [False, False]))
        print()
    return 0


def stalls(result, threshold):
    """Intervals after the first byte in which the output did not grow, longer than threshold;
    the last one may run into the stop."""
    points = read_timeline(result)
    out = []
    if not points or result.get("first_byte_s") is None:
        return out
    stop = result["stop_s"]
    last_growth = None
    last_size = -1
    for seconds, size in points:
        if seconds < result["first_byte_s"]:
            continue
        if seconds > stop:
            break
        if size != last_size:
            if last_growth is not None and seconds - last_growth > threshold:
                out.append((last_growth, seconds - last_growth))
            last_growth, last_size = seconds, size
    if last_growth is not None and stop - last_growth > threshold:
        out.append((last_growth, stop - last_growth))
    return out


def keepalives(events):
    """Requests that keep a played session alive: OPTIONS, GET_PARAMETER or SET_PARAMETER after
    a PLAY, except an OPTIONS that opens the next session (a DESCRIBE follows it). Returns them
    as (time, method) and the intervals from the PLAY or the keep-alive before each."""
    requests = []
    for when, text in events:
        match = re.match(r"REQUEST (\S+) ", text)
        if match:
            requests.append((when, match.group(1)))
    found, intervals = [], []
    last = None  # time of the PLAY or keep-alive before, while a session plays
    for index, (when, method) in enumerate(requests):
        following = requests[index + 1][1] if index + 1 < len(requests) else None
        if method == "PLAY":
            last = when
        elif method in ("DESCRIBE", "SETUP", "TEARDOWN"):
            last = None
        elif method in ("OPTIONS", "GET_PARAMETER", "SET_PARAMETER") and last is not None:
            if method == "OPTIONS" and following == "DESCRIBE":
                last = None
                continue
            found.append((when, method))
            intervals.append(when - last)
            last = when
    return found, intervals


def command_liveness(paths):
    result = load(paths[0])
    name = CLIENT_NAMES.get(result["client"], result["client"])
    ts = result.get("ts") or {}
    window = result["window_s"]
    first = result.get("first_byte_s")
    stop = result.get("stop_s") or 0.0
    pauses = stalls(result, 2.0)
    rows = [
        ["client", "%s over %s" % (name, TRANSPORT_NAMES.get(result["transport"], result["transport"]))],
        ["run", "%.1f s (stopped at %.1f s)" % (window, stop)],
        ["first byte at", "%.2f s" % first if first is not None else "never"],
        ["bytes", "{:,}".format(result["bytes"])],
    ]
    if ts:
        rows.append(["stream time covered (PCR)", "%.1f s" % (ts.get("stream_seconds") or 0.0)])
    gaps = ts.get("continuity_gaps", 0) if result["client"] != "ffmpeg" else None
    if result["client"] == "ffmpeg":
        rows.append(["RTP packets reported lost", str(result.get("log_count", 0))])
    else:
        continuous = (first is not None and gaps == 0 and not ts.get("resyncs") and not ts.get("pcr_jumps")
                      and not pauses)
        rows.append(["TS continuity", "continuous throughout" if continuous else
                     "%d gaps, %d cuts, %d PCR jumps, %d stalls" % (gaps, ts.get("resyncs", 0),
                                                                     ts.get("pcr_jumps", 0), len(pauses))])
    sessions = server_count(result, "PLAY")
    after_play, intervals = keepalives(result["server"])
    rows.append(["sessions played (PLAY requests)", str(sessions)])
    if after_play:
        methods = sorted({method for _, method in after_play})
        times = [when for when, _ in after_play]
        rows.append(["keep-alives seen by the server", "%d (%s), at %s s" % (
            len(after_play), ",".join(methods), ", ".join("%.1f" % t for t in times[:12])
            + (" ..." if len(times) > 12 else ""))])
        rows.append(["keep-alive intervals", "%.1f .. %.1f s" % (min(intervals), max(intervals))])
    else:
        rows.append(["keep-alives seen by the server", "none"])
    expired = [(when, text) for when, text in result["server"] if text.startswith("EXPIRED")]
    if expired:
        rows.append(["sessions expired on the server", ", ".join("at %.1f s" % when for when, _ in expired)])
    extra = notes(result)
    if extra:
        rows.append(["notes", extra])
    print(table(["figure", "value"], rows, [False, False]))
    if gaps:
        print()
        gap_rows = []
        for gap in ts.get("gaps", []):
            wall = gap.get("wall_time")
            stream = gap.get("stream_time")
            gap_rows.append(["%.2f" % wall if wall is not None else "-", "%.2f" % stream if stream is not None else "-",
                             "{:,}".format(gap["offset"]), "0x%04x" % gap["pid"], gap["expected"], gap["found"]])
        print(table(["at s (wall)", "stream s", "byte offset", "PID", "expected cc", "found cc"], gap_rows,
                    [True, True, True, False, True, True]))
        if gaps > len(gap_rows):
            print("(%d more gaps not listed)" % (gaps - len(gap_rows)))
    if pauses:
        print()
        print(table(["output stalled at s", "for s"], [["%.2f" % a, "%.2f" % b] for a, b in pauses], [True, True]))
    return 0


def main(argv):
    if len(argv) < 2 or argv[0] not in ("row", "compare", "soak", "liveness"):
        print(__doc__.strip(), file=sys.stderr)
        return 1
    command, rest = argv[0], argv[1:]
    if command == "row":
        return command_row(rest)
    if command == "compare":
        return command_compare(rest)
    if command == "soak":
        return command_soak(rest)
    return command_liveness(rest)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
