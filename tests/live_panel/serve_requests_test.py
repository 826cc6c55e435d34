"""standin serve without a browser: what it refuses, how many watch it,
and how it ends.

    serve_requests_test.py STANDIN [--wine PREFIX] AIRCRAFT_FOLDER SMALL_PLUGINS_FOLDER

With --wine, STANDIN is the Windows build's, run under Wine with the prefix.
SMALL_PLUGINS_FOLDER holds the tests' small plug-ins: broken_sound, which
counts its frames, and rebuilt_counts_by_two, a new build of it.
"""
import http.client
import json
import os
import re
import shutil
import socket
import sys
import threading
import time
import unittest

from serve_support import (ScratchFolder, Serving, Standin, copy_aircraft, processes_naming,
                           signal_name)

STANDIN, (AIRCRAFT_FOLDER, SMALL_PLUGINS) = Standin.from_arguments(sys.argv[1:])
SUFFIX = ".dll" if STANDIN.wine else ".so"
# SIGTERM, or under Wine Ctrl-C, as Windows has it.
STOPPED_BY = signal_name(STANDIN.stop_signal)


def request(serving, method, path, headers=None, body=None, host=None):
    return answer(serving, method, path, headers, body, host)[0]


def answer(serving, method, path, headers=None, body=None, host=None, address="127.0.0.1"):
    """The status and the body of the answer."""
    connection = http.client.HTTPConnection(address, serving.port, timeout=10)
    connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    connection.putheader("Host", host or f"127.0.0.1:{serving.port}")
    for name, value in (headers or {}).items():
        connection.putheader(name, value)
    data = body.encode() if isinstance(body, str) else body
    if data is not None:
        connection.putheader("Content-Length", str(len(data)))
    connection.endheaders(data)
    response = connection.getresponse()
    text = response.read().decode(errors="replace")
    connection.close()
    return response.status, text


def simulated_time(serving):
    """The time of the latest state the stream sends a new watcher."""
    with socket.create_connection(("127.0.0.1", serving.port), timeout=10) as s:
        s.sendall(f"GET /events?token={serving.token} HTTP/1.1\r\n"
                  f"Host: 127.0.0.1:{serving.port}\r\n\r\n".encode())
        seen = b""
        while True:
            seen += s.recv(65536)
            found = re.search(rb'event: state\ndata: (\{.*?\})\n', seen)
            if found:
                return json.loads(found.group(1))["seconds"]


def watch_states(serving, until, timeout=60):
    """Reads the states the stream sends until one satisfies `until`; that
    state, or an AssertionError naming the last one seen."""
    last = None
    deadline = time.monotonic() + timeout
    with socket.create_connection(("127.0.0.1", serving.port), timeout=10) as s:
        s.sendall(f"GET /events?token={serving.token} HTTP/1.1\r\n"
                  f"Host: 127.0.0.1:{serving.port}\r\n\r\n".encode())
        seen = b""
        while time.monotonic() < deadline:
            seen += s.recv(65536)
            for found in re.finditer(rb'event: state\ndata: (\{.*?\})\n', seen):
                last = json.loads(found.group(1))
                if until(last):
                    return last
            seen = seen[seen.rfind(b"event: "):]
    raise AssertionError(f"no state as wanted in {timeout} s; the last: {last}")


def datum(state, receiver, name):
    for entry in state["datums"]:
        if entry["receiver"] == receiver and entry["datum"] == name:
            return entry["number"]
    return None


def wait_for(condition, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain")
        time.sleep(0.05)


def replace_file(source, target):
    """As a build puts its output in place: whole, at once."""
    shutil.copyfile(source, target + ".new")
    os.replace(target + ".new", target)


def send_until_cut_off(port, first, again, most):
    """Sends `first`, then `again` over and over until the server cuts the
    connection off or `most` bytes are sent; the bytes sent."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        sent = 0
        piece = again.encode()
        try:
            s.sendall(first.encode())
            while sent < most:
                s.sendall(piece)
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass
        return sent


def resident_kilobytes(serving):
    """The program's resident memory, where /proc tells it (not of a
    Windows build under Wine)."""
    if serving.standin.wine:
        return None
    with open(f"/proc/{serving.process.pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))


def outward_address():
    """The address this machine reaches the wide network from, if any."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect(("198.51.100.1", 9))
        except OSError:
            return None
        address = probe.getsockname()[0]
        return None if address.startswith("127.") else address


JSON = {"Content-Type": "application/json"}


class ServeRequests(unittest.TestCase):
    def setUp(self):
        self.scratch = ScratchFolder()
        self.folder = self.scratch.__enter__()
        self.aircraft = copy_aircraft(AIRCRAFT_FOLDER, self.folder)

    def tearDown(self):
        self.scratch.__exit__(None, None, None)

    def test_refused_requests_leave_the_run_alone(self):
        serving = Serving(STANDIN, self.aircraft, "--no-events")
        t = serving.token
        port = serving.port
        own = f"http://127.0.0.1:{port}"
        cases = [
            # name, method, path, headers, body, Host header, status
            ("the page", "GET", f"/?token={t}", {}, None, None, 200),
            ("the page by localhost", "GET", f"/?token={t}", {}, None, f"localhost:{port}", 200),
            ("no token", "GET", "/", {}, None, None, 403),
            ("a wrong token", "GET", f"/?token={t[:-1]}{'1' if t[-1] == '0' else '0'}", {}, None,
             None, 403),
            ("a token cut short", "GET", f"/?token={t[:8]}", {}, None, None, 403),
            ("the token elsewhere in the URL", "GET", f"/?tokens={t}", {}, None, None, 403),
            ("the stream without a token", "GET", "/events", {}, None, None, 403),
            ("an input without a token", "POST", "/input", JSON, '{"input":"key","code":71}', None, 403),
            ("another site's name for this machine", "GET", f"/?token={t}", {}, None,
             f"panel.example:{port}", 403),
            ("another port", "GET", f"/?token={t}", {}, None, f"127.0.0.1:{port + 1}", 403),
            ("no Host header value", "GET", f"/?token={t}", {}, None, " ", 403),
            ("a page from another site", "POST", f"/command?token={t}",
             {**JSON, "Origin": "http://panel.example"}, '{"command":"speed","speed":1}', None, 403),
            ("a page from a file", "POST", f"/command?token={t}",
             {**JSON, "Origin": "null"}, '{"command":"speed","speed":1}', None, 403),
            ("the panel's own page", "POST", f"/command?token={t}",
             {**JSON, "Origin": own}, '{"command":"speed","speed":1}', None, 200),
            ("an unknown path", "GET", f"/admin?token={t}", {}, None, None, 404),
            ("an unknown path without a token", "GET", "/admin", {}, None, None, 403),
            ("a body above the limit", "POST", f"/input?token={t}", JSON,
             '{"input":"key","code":71,"pad":"' + "x" * 8000 + '"}', None, 413),
            ("not JSON", "POST", f"/input?token={t}", JSON, '{"input":', None, 400),
            ("not JSON's type", "POST", f"/input?token={t}", {"Content-Type": "text/plain"},
             '{"input":"key","code":71}', None, 400),
            ("JSON but no object", "POST", f"/input?token={t}", JSON, "[1,2]", None, 400),
            ("an unknown input", "POST", f"/input?token={t}", JSON, '{"input":"eject"}', None, 400),
            ("a click outside the gauge", "POST", f"/input?token={t}", JSON,
             '{"input":"click","gauge":"gcom","x":240,"y":10,"kind":1}', None, 400),
            ("a click of kind 3", "POST", f"/input?token={t}", JSON,
             '{"input":"click","gauge":"gcom","x":10,"y":10,"kind":3}', None, 400),
            ("a click on no gauge", "POST", f"/input?token={t}", JSON,
             '{"input":"click","gauge":"gxyz","x":1,"y":1,"kind":1}', None, 400),
            ("a key code of 0", "POST", f"/input?token={t}", JSON, '{"input":"key","code":0}', None, 400),
            ("a key code as text", "POST", f"/input?token={t}", JSON, '{"input":"key","code":"67"}', None, 400),
            ("a datum tag of five characters", "POST", f"/input?token={t}", JSON,
             '{"input":"datum","receiver":"indxx","datum":"gear","form":"int","value":1}', None, 400),
            ("a datum tag with a quote", "POST", f"/input?token={t}", JSON,
             '{"input":"datum","receiver":"in\\"x","datum":"gear","form":"int","value":1}', None, 400),
            ("an int datum of 1.5", "POST", f"/input?token={t}", JSON,
             '{"input":"datum","receiver":"indx","datum":"gear","form":"int","value":1.5}', None, 400),
            ("a radio kind the host does not keep", "POST", f"/input?token={t}", JSON,
             '{"input":"radio","radio":2,"active":1,"standby":2}', None, 400),
            ("a position of two numbers", "POST", f"/input?token={t}", JSON,
             '{"input":"position","xyz":[1,2]}', None, 400),
            ("an unknown command", "POST", f"/command?token={t}", JSON, '{"command":"fly"}', None, 400),
            ("a negative speed", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":-1}', None, 400),
            # Any slower would make a frame's wait overflow the clock.
            ("a speed of 1e-300", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":1e-300}', None, 400),
            ("a speed below the range", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":0.0009}', None, 400),
            ("a speed above the range", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":1000.5}', None, 400),
            ("the slowest speed", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":0.001}', None, 200),
            ("the fastest speed", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":1000}', None, 200),
            ("as fast as it goes", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":0}', None, 200),
            ("back to the wall clock", "POST", f"/command?token={t}", JSON,
             '{"command":"speed","speed":1}', None, 200),
        ]
        for name, method, path, headers, body, host, status in cases:
            with self.subTest(name):
                self.assertEqual(request(serving, method, path, headers, body, host), status)
        status, why = answer(serving, "POST", f"/command?token={t}", JSON,
                             '{"command":"speed","speed":1e-300}')
        self.assertIn("from 0.001 to 1000", why)
        # Still running, at its pace, with nothing refused taken in.
        before = simulated_time(serving)
        time.sleep(1.0)
        self.assertGreater(simulated_time(serving), before + 0.5)
        self.assertEqual(serving.stop(), 0, serving.errors())
        self.assertRegex(serving.output(), rf"by {STOPPED_BY}; \d+ frames run; 0 host memory "
                                           r"block\(s\) still held; 0 error\(s\), 0 warning\(s\)")
        self.assertNotIn("(event)", serving.output(), "a refused input reached the run")

    def test_eight_watchers_and_one_that_never_reads(self):
        serving = Serving(STANDIN, self.aircraft)
        started = time.monotonic()
        get = (f"GET /events?token={serving.token} HTTP/1.1\r\n"
               f"Host: 127.0.0.1:{serving.port}\r\n\r\n").encode()
        received = [0] * 7
        joined = [threading.Event() for _ in received]
        stop = threading.Event()

        def watch(i):
            with socket.create_connection(("127.0.0.1", serving.port), timeout=10) as s:
                s.sendall(get)
                while not stop.is_set():
                    received[i] += len(s.recv(65536))
                    joined[i].set()

        readers = [threading.Thread(target=watch, args=(i,), daemon=True) for i in range(7)]
        for reader in readers:
            reader.start()
        # The eighth asks for the stream and never reads it.
        stalled = socket.socket()
        stalled.connect(("127.0.0.1", serving.port))
        stalled.sendall(get)
        # Its status line says it has joined; it reads nothing after.
        self.assertIn(b" 200 ", stalled.recv(16))
        for event in joined:
            self.assertTrue(event.wait(20))
        # A ninth is turned away; the page's commands still get through.
        self.assertIn(b" 503 ", self.first_line(serving, get))
        self.assertEqual(request(serving, "POST", f"/command?token={serving.token}", JSON,
                                 '{"command":"speed","speed":1}'), 200)
        # The stalled one is dropped within seconds of its first unread
        # byte (5 s, and the little the system holds for it), not once the
        # system's buffers have taken minutes of the stream: its slot is
        # free again.
        slot_freed = time.monotonic() + 30
        while b" 200 " not in self.first_line(serving, get):
            self.assertLess(time.monotonic(), slot_freed, "the stalled watcher keeps its slot")
            time.sleep(0.5)
        elapsed = time.monotonic() - started
        stop.set()
        stalled.close()
        status = serving.stop()
        self.assertEqual(status, 0, serving.errors())
        self.assertTrue(all(count > 1000 for count in received), received)
        # The run kept to the wall clock meanwhile (by a wide margin: the
        # machine is shared), frames of 0.05 s.
        frames = int(re.search(r"(\d+) frames run", serving.output()).group(1))
        self.assertGreater(frames * 0.05, elapsed * 0.5)

    def test_idle_connections_do_not_keep_the_page_out(self):
        serving = Serving(STANDIN, self.aircraft, "--no-events")
        try:
            idle = [socket.create_connection(("127.0.0.1", serving.port), timeout=10)
                    for _ in range(500)]
            # The page's command is answered at once, whatever those hold
            # (the time itself is for scripts/measure-live-panel; this
            # bound only tells being answered from waiting behind them).
            started = time.monotonic()
            self.assertEqual(request(serving, "POST", f"/command?token={serving.token}", JSON,
                                     '{"command":"speed","speed":1}'), 200)
            self.assertLess(time.monotonic() - started, 5.0)
            # Each is closed within seconds: a connection that has not shown
            # the token lives a short while, and only a few at once.
            deadline = time.monotonic() + 15
            for connection in idle:
                connection.settimeout(max(0.1, deadline - time.monotonic()))
                try:
                    self.assertEqual(connection.recv(100), b"")
                except ConnectionResetError:
                    pass
                except socket.timeout:
                    self.fail("an idle connection is still open after 15 s")
                connection.close()
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())

    def test_a_request_too_large_in_any_part_is_cut_off(self):
        serving = Serving(STANDIN, self.aircraft, "--no-events")
        t = serving.token
        head = (f"POST /input?token={t} HTTP/1.1\r\nHost: 127.0.0.1:{serving.port}\r\n"
                "Content-Type: application/json\r\n")
        chunked = head + "Transfer-Encoding: chunked\r\n\r\n"
        cases = [
            # name, what is sent first, then what is sent again and again
            ("one endless chunk extension", chunked + "1;", "x" * 65536),
            ("many chunks with long extensions", chunked,
             "1;" + "x" * 4000 + "\r\n{\r\n"),
            ("an endless trailer", chunked + "1\r\n{\r\n0\r\nX-Pad: ", "x" * 65536),
            ("many trailer fields", chunked + "1\r\n{\r\n0\r\n", "X-Pad: " + "x" * 100 + "\r\n"),
            ("an endless header field", head + "X-Pad: ", "x" * 65536),
            ("an endless request line without the token", "GET /", "x" * 65536),
        ]
        try:
            memory = resident_kilobytes(serving)
            for name, first, again in cases:
                with self.subTest(name):
                    sent = send_until_cut_off(serving.port, first, again, 64 << 20)
                    # Cut off once the request is past its limit: a little
                    # above it, and what the systems' buffers took meanwhile.
                    self.assertLess(sent, 16 << 20)
            if memory is not None:
                self.assertLess(resident_kilobytes(serving) - memory, 32 << 10)
            # And it goes on serving.
            self.assertEqual(request(serving, "GET", f"/?token={t}"), 200)
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())

    def test_speeds_outside_the_range_are_refused(self):
        for speed in ("1e-300", "0.0009", "1001", "-1", "nan"):
            with self.subTest(speed):
                status, _, errors = STANDIN.run("serve", self.aircraft, "--speed", speed,
                                                timeout=60)
                self.assertEqual(status, 2, errors)
                self.assertIn("from 0.001 to 1000", errors)
        # A step of the definition far longer than the clock counts: the
        # first frame is not due for ages, not overdue at once.
        with open(self.aircraft) as definition:
            text = definition.read()
        with open(self.aircraft, "w") as definition:
            definition.write(text.replace("<step> 0.05", "<step> 1e300"))
        serving = Serving(STANDIN, self.aircraft, "--speed", "0.001")
        time.sleep(1.5)
        self.assertEqual(serving.stop(), 0, serving.errors())
        self.assertRegex(serving.output(), r"\b0 frames run")

    def test_serving_every_address_takes_this_machines_names(self):
        serving = Serving(STANDIN, self.aircraft, "--no-events", "--bind", "0.0.0.0")
        try:
            t = serving.token
            port = serving.port
            # The URL names an address another machine can reach when this
            # one has one, and it serves by that name.
            outward = outward_address()
            if outward:
                self.assertEqual(serving.host, outward)
            self.assertEqual(answer(serving, "GET", f"/?token={t}", host=f"{serving.host}:{port}",
                                    address=serving.host)[0], 200)
            self.assertEqual(request(serving, "GET", f"/?token={t}",
                                     host=f"{socket.gethostname()}:{port}"), 200)
            self.assertEqual(request(serving, "GET", f"/?token={t}",
                                     host=f"panel.example:{port}"), 403)
        finally:
            serving.stop()

    @unittest.skipIf(STANDIN.wine, "the desktop's opener is a Linux program")
    def test_opening_the_page_puts_the_token_in_no_arguments(self):
        bin_folder = os.path.join(self.folder, "bin")
        os.mkdir(bin_folder)
        record = os.path.join(self.folder, "opened")
        opener = os.path.join(bin_folder, "xdg-open")
        # A stand-in for the desktop's opener: what it was given, the mode
        # of the file and its folder, and what the file says.
        with open(opener, "w") as script:
            script.write("#!/bin/sh\n"
                         f'{{ printf "%s\\n" "$@"; stat -c %a "$1" "$(dirname "$1")"; '
                         f'cat "$1"; }} > "{record}.part"\n'
                         f'mv "{record}.part" "{record}"\n')
        os.chmod(opener, 0o755)
        standin = Standin(STANDIN.path)
        standin.env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"])
        serving = Serving(standin, self.aircraft, "--no-events", "--open")
        try:
            wait_for(lambda: os.path.exists(record), timeout=30)
            with open(record) as written:
                recorded = written.read()
            page = recorded.splitlines()[0]
            self.assertNotIn(serving.token, page)
            _, file_mode, folder_mode, *forwarding = recorded.splitlines()
            self.assertEqual((file_mode, folder_mode), ("600", "700"))
            self.assertIn(f'url={serving.url}"', "\n".join(forwarding))
            self.assertEqual(processes_naming(serving.token), [])
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())
        self.assertFalse(os.path.exists(page), "the forwarding page is left behind")

    @staticmethod
    def first_line(serving, get):
        with socket.create_connection(("127.0.0.1", serving.port), timeout=10) as s:
            s.sendall(get)
            return s.recv(100).split(b"\r\n")[0]

    def test_stopping_leaves_nothing_held(self):
        trace = os.path.join(self.folder, "live.jsonl")
        serving = Serving(STANDIN, self.aircraft, "--trace", trace)
        time.sleep(1.5)
        self.assertEqual(serving.stop(), 0, serving.errors())
        out = serving.output()
        self.assertRegex(out, rf"stopped at [0-9.]+ s by {STOPPED_BY}; \d+ frames run; "
                              r"0 host memory block\(s\) still held; 0 error\(s\)")
        # No process of the session is left (under Wine, the program's own:
        # Wine's server may stay a while for the next program).
        self.assertEqual(processes_naming(self.aircraft), [])
        # The trace is complete, and data/ is free: a run takes it at once.
        with open(trace) as written:
            lines = written.read().splitlines()
        self.assertTrue(lines and all(json.loads(line) for line in lines))
        status, _, errors = STANDIN.run("run", self.aircraft, "--stop", "0.1")
        self.assertEqual(status, 0, errors)

    def test_a_rebuilt_plugin_takes_the_running_ones_place(self):
        modules = os.path.join(self.folder, "modules")
        os.mkdir(modules)
        counter = os.path.join(modules, "counter" + SUFFIX)
        shutil.copyfile(os.path.join(SMALL_PLUGINS, "broken_sound" + SUFFIX), counter)
        aircraft = os.path.join(self.folder, "counter.txt")
        with open(aircraft, "w") as definition:
            definition.write('<airc> "Counter"\n<plug> counter\n'
                             '<datm> "indn" "tick" int 1\n'
                             '<bgno> <objt> subs tstc <endo>\n<stop> 1000\n')
        serving = Serving(STANDIN, aircraft, "--modules", modules, "--speed", "4")
        try:
            count = lambda state: datum(state, "indn", "tstc") or 0
            watch_states(serving, lambda state: count(state) >= 20)

            # Not a library: said, and the running build counts on.
            replace_file(aircraft, counter)
            wait_for(lambda: "was not taken" in serving.errors())
            self.assertRegex(serving.errors(),
                             r"the new build of counter was not taken \(cannot load "
                             r'plug-in "counter": .*\); the running build goes on')
            before = count(watch_states(serving, lambda state: True))
            watch_states(serving, lambda state: count(state) >= before + 20)

            # The rebuilt plug-in: a new object of it counts by two.
            replace_file(os.path.join(SMALL_PLUGINS, "rebuilt_counts_by_two" + SUFFIX),
                         counter)
            wait_for(lambda: "reloaded" in serving.output())
            self.assertRegex(serving.output(),
                             r"counter +reloaded: its new build runs from here")
            now = count(watch_states(serving, lambda state: True))
            later = watch_states(serving, lambda state: count(state) >= now + 20)
            self.assertEqual(count(later) % 2, 0, later)
            self.assertLess(count(later), before + 20 + now, "counted afresh")
        finally:
            status = serving.stop()
        # The build that did not load was an error of the session.
        self.assertEqual(status, 1, serving.errors())
        self.assertRegex(serving.output(), r"0 host memory block\(s\) still held")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
