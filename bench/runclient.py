#!/usr/bin/python3
"""Runs one receiving client for a window of time and measures it; writes one JSON object.

    runclient.py --window SECONDS --output FILE --result JSON [options] -- COMMAND...

The client runs in a session of its own. While it runs, the size of its output file is
sampled (every 10 ms until the first byte, then every --poll seconds) into the timeline, and
once a second its resident memory (VmRSS, VmHWM of /proc/<pid>/status) and its CPU time
(utime + stime of /proc/<pid>/stat, all threads) go into the samples CSV. When the window is
over it gets SIGINT (every client here stops cleanly on it: TEARDOWN, output closed), then
SIGKILL for its whole process group after --grace seconds. User and system CPU seconds and
the peak resident size come from the kernel's accounting of the reaped process (wait4; the
peak is the larger of its maxrss and the last VmHWM seen).

Times in the result are seconds since the client was started:
  first_byte_s  the first sample at which the output was not empty
  stop_s        when SIGINT was sent (or when the client ended by itself, if earlier)
  bytes_at_first, bytes_at_stop  the output's size at those two samples
With --check-ts the output is then checked by tscheck.py (its report goes under "ts"), and
with --remove-output the output file is deleted afterwards (it can be large).
--count-log REGEX adds up the first group of every match in the client's log ("log_count"),
e.g. the packets a client reports as lost. --label KEY=VALUE is copied into the result.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")


def read_status(pid):
    values = {}
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as status:
            for line in status:
                if line.startswith(("VmRSS:", "VmHWM:")):
                    values[line[:5]] = int(line.split()[1])
    except OSError:
        return None
    return values


def read_cpu(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8") as stat:
            text = stat.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def output_size(path):
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Runs one client for a window and measures it.")
    parser.add_argument("--window", type=float, required=True, help="seconds until SIGINT")
    parser.add_argument("--output", required=True, help="the file the client writes")
    parser.add_argument("--result", required=True, help="JSON file for the figures")
    parser.add_argument("--log", default=os.devnull, help="the client's standard output and error")
    parser.add_argument("--timeline", default=None, help="'SECONDS BYTES' samples of the output size")
    parser.add_argument("--samples", default=None, help="CSV of per-second RSS and CPU samples")
    parser.add_argument("--poll", type=float, default=0.05, help="output size sampling interval after the first byte")
    parser.add_argument("--grace", type=float, default=15.0, help="seconds after SIGINT before SIGKILL")
    parser.add_argument("--check-ts", action="store_true", help="check the output's TS continuity afterwards")
    parser.add_argument("--remove-output", action="store_true", help="delete the output after the check")
    parser.add_argument("--count-log", default=None, help="regex: add up group 1 of its matches in the log")
    parser.add_argument("--label", action="append", default=[], help="KEY=VALUE copied into the result")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- the client's command line")
    arguments = parser.parse_args(argv)
    if arguments.command[:1] == ["--"]:
        arguments.command = arguments.command[1:]
    if not arguments.command:
        parser.error("no client command given")
    if arguments.window <= 0:
        parser.error("--window must be positive")
    return arguments


class Run:
    def __init__(self, arguments):
        self.arguments = arguments
        self.process = None
        self.interrupted = None

    def stop_group(self, sig):
        if self.process is not None:
            try:
                os.killpg(self.process.pid, sig)
            except (ProcessLookupError, PermissionError):
                pass

    def on_signal(self, signum, _frame):
        # Interrupted from outside: the loop stops the client as at the end of the window (with
        # a short grace), then the run ends without a result.
        if self.interrupted is None:
            self.interrupted = signum
        else:
            self.stop_group(signal.SIGKILL)

    def execute(self):
        a = self.arguments
        for path in (a.output, a.timeline, a.samples):
            if path and os.path.exists(path):
                os.remove(path)
        timeline = open(a.timeline, "w", encoding="utf-8") if a.timeline else None
        samples = open(a.samples, "w", encoding="utf-8") if a.samples else None
        if samples:
            samples.write("seconds,rss_kb,hwm_kb,cpu_s,cpu_percent,bytes\n")
        log = open(a.log, "wb")
        signal.signal(signal.SIGTERM, self.on_signal)
        signal.signal(signal.SIGINT, self.on_signal)

        started_epoch = time.time()
        start = time.monotonic()
        self.process = subprocess.Popen(a.command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                        start_new_session=True)
        pid = self.process.pid
        first_byte = None
        bytes_at_first = 0
        stop_at = None
        bytes_at_stop = None
        next_sample = 1.0
        last_cpu = 0.0
        last_sample = 0.0
        last_size = -1
        rss_samples = []
        hwm_seen = 0
        status = None
        usage = None
        exited_by_itself = False
        killed = False  # SIGKILL after the grace: the client did not stop on SIGINT
        while True:
            waited, wait_status, wait_usage = os.wait4(pid, os.WNOHANG)
            now = time.monotonic() - start
            if waited == pid:
                status, usage = wait_status, wait_usage
                if stop_at is None:
                    exited_by_itself = True
                    stop_at = now
                    bytes_at_stop = output_size(a.output)
                break
            size = output_size(a.output)
            if timeline and size != last_size:
                timeline.write("%.3f %d\n" % (now, size))
                last_size = size
            if first_byte is None and size > 0:
                first_byte, bytes_at_first = now, size
            if now >= next_sample and stop_at is None:
                cpu = read_cpu(pid)
                memory = read_status(pid)
                if cpu is not None and memory is not None:
                    percent = (cpu - last_cpu) * 100.0 / max(1e-6, now - last_sample)
                    last_cpu, last_sample = cpu, now
                    rss_samples.append((round(now, 3), memory.get("VmRSS", 0)))
                    hwm_seen = max(hwm_seen, memory.get("VmHWM", 0), memory.get("VmRSS", 0))
                    if samples:
                        samples.write("%.3f,%d,%d,%.2f,%.1f,%d\n" % (now, memory.get("VmRSS", 0),
                                                                   memory.get("VmHWM", 0), cpu, percent, size))
                        samples.flush()
                next_sample += 1.0
            if stop_at is None and (now >= a.window or self.interrupted is not None):
                stop_at, bytes_at_stop = now, size
                os.kill(pid, signal.SIGINT)
            grace = a.grace if self.interrupted is None else min(a.grace, 3.0)
            if stop_at is not None and now >= stop_at + grace and not killed:
                self.stop_group(signal.SIGKILL)
                killed = True
            time.sleep(0.01 if first_byte is None else a.poll)
        end = time.monotonic() - start
        self.stop_group(signal.SIGKILL)  # anything the client left in its group
        self.process.returncode = 0  # reaped here, not by Popen
        log.close()
        final_size = output_size(a.output)
        if timeline:
            timeline.write("%.3f %d\n" % (end, final_size))
            timeline.close()
        if samples:
            samples.close()
        if self.interrupted is not None:
            return 128 + self.interrupted

        if os.WIFEXITED(status):
            exit_code = os.WEXITSTATUS(status)
        else:
            exit_code = -os.WTERMSIG(status)
        result = {
            "command": a.command,
            "window_s": a.window,
            "started_epoch": started_epoch,
            "exit_code": exit_code,
            "exited_by_itself": exited_by_itself,
            "killed": killed,
            "first_byte_s": first_byte,
            "stop_s": stop_at,
            "end_s": end,
            "bytes_at_first": bytes_at_first,
            "bytes_at_stop": bytes_at_stop,
            "bytes": final_size,
            "user_s": usage.ru_utime,
            "sys_s": usage.ru_stime,
            "cpu_s": usage.ru_utime + usage.ru_stime,
            "maxrss_kb": max(usage.ru_maxrss, hwm_seen),
            "rss_samples": rss_samples,
        }
        for label in a.label:
            key, _, value = label.partition("=")
            result[key] = value
        if a.count_log and a.log != os.devnull:
            pattern = re.compile(a.count_log.encode())
            with open(a.log, "rb") as text:
                result["log_count"] = sum(int(m.group(1)) for m in pattern.finditer(text.read()))
        if a.check_ts:
            command = [sys.executable, os.path.join(HERE, "tscheck.py"), a.output]
            if a.timeline:
                command += ["--timeline", a.timeline]
            checked = subprocess.run(command, check=True, stdout=subprocess.PIPE)
            result["ts"] = json.loads(checked.stdout)
        if a.remove_output and os.path.exists(a.output):
            os.remove(a.output)
        with open(a.result, "w", encoding="utf-8") as out:
            json.dump(result, out, indent=1)
            out.write("\n")
        return 0


if __name__ == "__main__":
    sys.exit(Run(parse_arguments(sys.argv[1:])).execute())
