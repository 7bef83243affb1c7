#!/usr/bin/python3
"""A real RTSP server on the loopback address for tests, benchmarks and the demo.

It serves one mount with GStreamer's RTSP server: by default a live MPEG-TS test stream (H.264
test picture) as RTP payload type 33, or a transport-stream file paced by its PCR. When it
listens it prints one line

    READY rtsp://127.0.0.1:<port><mount>

(or the address given with --address, for a benchmark's own network namespaces)

on standard output, then one line per client request it sees ("REQUEST <METHOD> <uri>", with
"transport=..." for SETUP), per session that expires ("EXPIRED <count>") and "STOPPED" when it
ends. SIGTERM or SIGINT stop it cleanly with exit code 0.

With --auth basic, digest or both it asks every client for the --user and --password given
(GStreamer's RTSPAuth); a request without or with wrong credentials is answered 401. With --query
the READY line's URL carries that query string (the mount still matches: the query is not part of
the path).

Run it with Debian's /usr/bin/python3: the GStreamer bindings are installed for that one.
"""

import argparse
import os
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

DEFAULT_LAUNCH = (
    "( videotestsrc is-live=true pattern=smpte "
    "! video/x-raw,width=320,height=240,framerate=25/1 "
    "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bitrate=1000 "
    "! mpegtsmux alignment=7 ! rtpmp2tpay name=pay0 pt=33 )"
)

TRANSPORTS = {
    "udp": GstRtsp.RTSPLowerTrans.UDP,
    "tcp": GstRtsp.RTSPLowerTrans.TCP,
    "multicast": GstRtsp.RTSPLowerTrans.UDP_MCAST,
}

AUTH_METHODS = {
    "basic": int(GstRtsp.RTSPAuthMethod.BASIC),
    "digest": int(GstRtsp.RTSPAuthMethod.DIGEST),
    "both": int(GstRtsp.RTSPAuthMethod.BASIC) | int(GstRtsp.RTSPAuthMethod.DIGEST),
}

REQUEST_SIGNALS = ("options", "describe", "setup", "play", "pause", "teardown",
                   "get-parameter", "set-parameter", "announce", "record")


class EventLog:
    """Writes one line per event to standard output and, when given, to a file."""

    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8") if path else None

    def write(self, line):
        print(line, flush=True)
        if self.file:
            self.file.write(line + "\n")
            self.file.flush()

    def close(self):
        if self.file:
            self.file.close()
            self.file = None


class FileMediaFactory(GstRtspServer.RTSPMediaFactory):
    """Serves a transport-stream file at the pace of its PCR. The pipeline is built element by
    element so that the file name never passes through a launch-line parser."""

    def __init__(self, path):
        super().__init__()
        self.path = path

    def do_create_element(self, url):
        bin_ = Gst.Bin.new("file-source")
        source = Gst.ElementFactory.make("filesrc", None)
        parse = Gst.ElementFactory.make("tsparse", None)
        pay = Gst.ElementFactory.make("rtpmp2tpay", "pay0")
        if not source or not parse or not pay:
            return None
        source.set_property("location", self.path)
        parse.set_property("set-timestamps", True)
        pay.set_property("pt", 33)
        for element in (source, parse, pay):
            bin_.add(element)
        source.link(parse)
        parse.link(pay)
        return bin_


def parse_transports(text):
    flags = GstRtsp.RTSPLowerTrans(0)
    for name in (part.strip() for part in text.split(",")):
        if name not in TRANSPORTS:
            raise argparse.ArgumentTypeError(
                "unknown transport '%s' (choose from %s)" % (name, ", ".join(TRANSPORTS)))
        flags |= TRANSPORTS[name]
    return flags


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="RTSP test server on 127.0.0.1 (GStreamer).")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one (default)")
    parser.add_argument("--address", default="127.0.0.1",
                        help="IPv4 address to listen on (default: 127.0.0.1); another one only inside a "
                             "network namespace that a test or benchmark made itself")
    parser.add_argument("--mount", default="/test", help="mount path (default: /test)")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--launch", default=None,
                        help="GStreamer launch line of the media; its payloader must be named pay0")
    source.add_argument("--file", default=None, help="MPEG-TS file to serve, paced by its PCR")
    parser.add_argument("--session-timeout", type=int, default=None,
                        help="seconds a session lives without keep-alive (server default: 60)")
    parser.add_argument("--transports", type=parse_transports, default=None,
                        help="comma list of udp, tcp, multicast the server allows (default: all)")
    parser.add_argument("--shared", action="store_true", help="one media for all clients")
    parser.add_argument("--log", default=None, help="also append the event lines to this file")
    parser.add_argument("--auth", choices=sorted(AUTH_METHODS), default=None,
                        help="ask clients for credentials with this scheme (both: Basic and Digest offered)")
    parser.add_argument("--user", default=None, help="the user name --auth accepts")
    parser.add_argument("--password", default=None, help="the password --auth accepts")
    parser.add_argument("--query", default=None, help="query string shown in the READY URL (without '?')")
    arguments = parser.parse_args(argv)
    if arguments.auth is not None and (not arguments.user or arguments.password is None):
        parser.error("--auth needs --user and --password")
    if not arguments.mount.startswith("/"):
        parser.error("--mount must start with '/'")
    if not 0 <= arguments.port <= 65535:
        parser.error("--port must lie in 0..65535")
    return arguments


def describe_request(context):
    request = context.request
    if request is None:
        return "?", ""
    result, method, uri, _version = request.parse_request()
    if result != GstRtsp.RTSPResult.OK:
        return "?", ""
    return GstRtsp.rtsp_method_as_text(method), uri or ""


def watch_client(client, timeout, events):
    def on_request(_client, context, signal_name):
        method, uri = describe_request(context)
        line = "REQUEST %s %s" % (method, uri)
        if signal_name == "setup":
            result, transport = context.request.get_header(GstRtsp.RTSPHeaderField.TRANSPORT, 0)
            if result == GstRtsp.RTSPResult.OK:
                line += " transport=%s" % transport
        events.write(line)

    for name in REQUEST_SIGNALS:
        client.connect("pre-%s-request" % name, lambda c, ctx, n=name: on_request(c, ctx, n) or GstRtsp.RTSPStatusCode.OK)
    if timeout is not None:
        client.connect("new-session", lambda _client, session: session.set_timeout(timeout))
    client.connect("closed", lambda _client: events.write("CLOSED"))


def make_factory(arguments):
    if arguments.file is not None:
        factory = FileMediaFactory(arguments.file)
    else:
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(arguments.launch or DEFAULT_LAUNCH)
    factory.set_shared(arguments.shared)
    if arguments.transports is not None:
        factory.set_protocols(arguments.transports)
    if arguments.transports is None or arguments.transports & GstRtsp.RTSPLowerTrans.UDP_MCAST:
        # Multicast needs addresses to hand out; without a pool a multicast-only media cannot
        # even be described. Administratively scoped, time-to-live 1: nothing leaves the host.
        pool = GstRtspServer.RTSPAddressPool()
        pool.add_range("239.255.42.1", "239.255.42.20", 45000, 45100, 1)
        factory.set_address_pool(pool)
    return factory


def set_supported_methods(auth, methods):
    """The methods are flag bits in C, but the bindings take one enum value: both at once go
    through the C function itself."""
    if methods in (int(GstRtsp.RTSPAuthMethod.BASIC), int(GstRtsp.RTSPAuthMethod.DIGEST)):
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod(methods))
        return
    import ctypes
    import ctypes.util
    library = ctypes.CDLL(ctypes.util.find_library("gstrtspserver-1.0") or "libgstrtspserver-1.0.so.0")
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    library.gst_rtsp_auth_set_supported_methods.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    library.gst_rtsp_auth_set_supported_methods(get_pointer(auth.__gpointer__, None), methods)


def make_auth(arguments):
    """The server's authentication: one user, allowed to reach and build every media."""
    auth = GstRtspServer.RTSPAuth()
    set_supported_methods(auth, AUTH_METHODS[arguments.auth])
    token = GstRtspServer.RTSPToken()
    token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
    if arguments.auth in ("basic", "both"):
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(arguments.user, arguments.password), token)
    if arguments.auth in ("digest", "both"):
        auth.add_digest(arguments.user, arguments.password, token)
    return auth


def main(argv):
    arguments = parse_arguments(argv)
    Gst.init(None)
    events = EventLog(arguments.log)

    server = GstRtspServer.RTSPServer()
    server.set_address(arguments.address)
    server.set_service(str(arguments.port))
    factory = make_factory(arguments)
    if arguments.auth is not None:
        server.set_auth(make_auth(arguments))
        factory.add_role_from_structure(Gst.Structure.from_string(
            "viewer, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
    server.get_mount_points().add_factory(arguments.mount, factory)
    server.connect("client-connected",
                   lambda _server, client: watch_client(client, arguments.session_timeout, events))

    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        print("velmora rtsp-test-server: cannot listen on %s:%d" % (arguments.address, arguments.port), file=sys.stderr)
        return 1

    def cleanup_sessions():
        removed = server.get_session_pool().cleanup()
        if removed:
            events.write("EXPIRED %d" % removed)
        return GLib.SOURCE_CONTINUE

    GLib.timeout_add_seconds(1, cleanup_sessions)

    # A server whose starter died without stopping it (a test process that aborted) ends too,
    # instead of being left running.
    parent = os.getppid()

    def starter_alive():
        if os.getppid() != parent:
            loop.quit()
            return GLib.SOURCE_REMOVE
        return GLib.SOURCE_CONTINUE

    GLib.timeout_add(500, starter_alive)
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal_number, lambda: loop.quit() or GLib.SOURCE_REMOVE)

    query = "?" + arguments.query if arguments.query else ""
    events.write("READY rtsp://%s:%d%s%s" % (arguments.address, server.get_bound_port(), arguments.mount, query))
    loop.run()
    events.write("STOPPED")
    events.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
