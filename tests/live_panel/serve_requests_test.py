"""standin serve without a browser: what it refuses, how many watch it,
and how it ends.

    serve_requests_test.py STANDIN [--wine PREFIX] AIRCRAFT_FOLDER SMALL_PLUGINS_FOLDER

With --wine, STANDIN is the Windows build's, run under Wine with the prefix.
SMALL_PLUGINS_FOLDER holds the tests' small plug-ins: broken_sound, which
counts its frames, rebuilt_counts_by_two, a new build of it, the new builds
that crash or hang as they start (rebuilt_crashes_in_init,
rebuilt_hangs_in_init), broken_endless_loop, whose time slice never returns
without the datum it waits for, and throws_in_slice.
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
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


def give(serving, directive):
    """An input as the page gives it: its status and the answer's JSON."""
    status, text = answer(serving, "POST", f"/input?token={serving.token}", JSON,
                          json.dumps({"directive": directive}))
    return status, json.loads(text)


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


KEYS = {"parts": lambda p: p["part"], "world": lambda o: str(o["id"]),
        "datums": lambda d: d["receiver"] + "/" + d["datum"]}


def merged(state, delta):
    """The state after a delta, as the page makes it: the fields changed,
    and each list's items set and gone by key."""
    state = dict(state, **{k: v for k, v in delta.items() if k != "changed"})
    for name, change in delta.get("changed", {}).items():
        items = {KEYS[name](item): item for item in state[name]}
        for item in change["set"]:
            items[KEYS[name](item)] = item
        for key in change["gone"]:
            items.pop(str(key), None)
        state[name] = list(items.values())
    return state


def watch_states(serving, until, timeout=60):
    """Reads the states the stream sends (the whole one, then each with
    what changed) until one satisfies `until`; that state, or an
    AssertionError naming the last one seen."""
    last = None
    deadline = time.monotonic() + timeout
    with socket.create_connection(("127.0.0.1", serving.port), timeout=10) as s:
        s.sendall(f"GET /events?token={serving.token} HTTP/1.1\r\n"
                  f"Host: 127.0.0.1:{serving.port}\r\n\r\n".encode())
        seen = b""
        while time.monotonic() < deadline:
            seen += s.recv(65536)
            end = 0
            for found in re.finditer(rb'event: (state|delta)\ndata: (\{.*?\})\n\n', seen):
                end = found.end()
                sent = json.loads(found.group(2))
                last = sent if found.group(1) == b"state" else merged(last, sent)
                if until(last):
                    return last
            seen = seen[end:]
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

    def test_the_charts_history_is_the_last_minute_and_a_state_only_what_is_new(self):
        # As fast as it goes: the sample's data change in its first 12 s only.
        serving = Serving(STANDIN, self.aircraft, "--speed", "0")
        try:
            watch_states(serving, lambda state: state["seconds"] >= 80)
            status, text = answer(serving, "GET", f"/history?token={serving.token}")
            self.assertEqual(status, 200)
            history = json.loads(text)
            self.assertEqual(history["span"], 60)
            self.assertIn("radio", history["kinds"])
            # indn/hyso went 850, 1050, 0 by 11 s: a minute later only the
            # value it held where the minute begins is left.
            self.assertEqual(history["datums"]["indn/hyso"], [[11.0, 0.0]])
            # A state after that carries no point of it: nothing changed.
            state = watch_states(serving, lambda seen: seen["serial"] > history["serial"] + 1)
            self.assertIsNotNone(state["points"])
            self.assertNotIn("indn/hyso", state["points"])
            # A datum that changes is in the points of the state that first
            # holds it, at its time (a watcher that kept up sees that state).
            serials = []
            def given_and_held(seen):
                if not serials:
                    self.assertEqual(give(serving, '<datm> "test" "late" int 640')[0], 200)
                serials.append(seen["serial"])
                return datum(seen, "test", "late") is not None
            changed = watch_states(serving, given_and_held)
            if serials[-1] == serials[-2] + 1:
                [[at, value]] = changed["points"]["test/late"]
                self.assertEqual(value, 640)
                self.assertLessEqual(at, changed["seconds"])
            status, text = answer(serving, "GET", f"/history?token={serving.token}")
            [[at, value]] = json.loads(text)["datums"]["test/late"]
            self.assertEqual(value, 640)
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())

    def test_the_stream_sends_what_changed_and_nothing_while_nothing_does(self):
        serving = Serving(STANDIN, self.aircraft, "--no-events")
        clock = {"frame", "seconds", "time", "serial", "points"}
        try:
            with socket.create_connection(("127.0.0.1", serving.port), timeout=10) as s:
                s.sendall(f"GET /events?token={serving.token} HTTP/1.1\r\n"
                          f"Host: 127.0.0.1:{serving.port}\r\n\r\n".encode())
                s.settimeout(0.2)

                def read_for(seconds):
                    seen = b""
                    deadline = time.monotonic() + seconds
                    while time.monotonic() < deadline:
                        try:
                            seen += s.recv(65536)
                        except socket.timeout:
                            pass
                    return seen

                def events(seen):
                    return [(kind.decode(), json.loads(data)) for kind, data in
                            re.findall(rb'event: (\w+)\ndata: (.*?)\n\n', seen)]

                first = events(read_for(1.5))
                whole = [state for kind, state in first if kind == "state"]
                self.assertEqual(len(whole), 1, [kind for kind, _ in first])
                for field in ("parts", "world", "datums", "gauges", "aircraft", "sounds"):
                    self.assertIn(field, whole[0])
                # Running, with nothing given: only the clock, a few times a
                # second, in a few hundred bytes.
                quiet = read_for(3)
                self.assertLess(len(quiet), 3 * 2000)
                for kind, delta in events(quiet):
                    self.assertEqual(kind, "delta")
                    self.assertLessEqual(set(delta), clock, delta)
                    self.assertEqual(delta["points"], {})
                # Paused: nothing at all but the keep-alive.
                self.assertEqual(request(serving, "POST", f"/command?token={serving.token}", JSON,
                                         '{"command":"pause"}'), 200)
                read_for(0.5)
                self.assertNotIn(b"event:", read_for(2))
                self.assertEqual(request(serving, "POST", f"/command?token={serving.token}", JSON,
                                         '{"command":"resume"}'), 200)
                # A change is sent alone: the datum given, not the others,
                # the parts or the gauges; a position, the aircraft alone.
                cases = [('<datm> "test" "late" int 640', "datums",
                          lambda d: d["changed"]["datums"]["set"] ==
                          [{"receiver": "test", "datum": "late", "form": "int",
                            "value": "640", "number": 640}]),
                         ("<posn> 1 2 3", "aircraft",
                          lambda d: d["aircraft"]["position"] == [1, 2, 3])]
                for directive, field, holds in cases:
                    with self.subTest(directive):
                        read_for(0.3)
                        self.assertEqual(give(serving, directive)[0], 200)
                        sent = [d for kind, d in events(read_for(1.5))
                                if kind == "delta" and set(d) - clock - {"queued"}]
                        self.assertTrue(sent, directive)
                        for delta in sent:
                            self.assertLessEqual(set(delta) - clock - {"queued"}, {field, "changed"})
                        self.assertTrue(any(holds(d) for d in sent
                                            if field in d or field in d.get("changed", {})), sent)
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())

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
            # The page's scripts carry the token in their path, so that a
            # module's relative imports carry it too.
            ("a script of the page", "GET", f"/page/{t}/panel.js", {}, None, None, 200),
            ("a script with a wrong token", "GET", f"/page/{t[:-1]}{'1' if t[-1] == '0' else '0'}/panel.js",
             {}, None, None, 403),
            ("a script with the token in its query", "GET", f"/page/panel.js?token={t}", {}, None,
             None, 403),
            ("a script that is none", "GET", f"/page/{t}/nothing.js", {}, None, None, 404),
            ("the charts' history", "GET", f"/history?token={t}", {}, None, None, 200),
            ("the charts' history without a token", "GET", "/history", {}, None, None, 403),
            ("a script out of the page's folder", "GET", f"/page/{t}/../panel.html", {}, None,
             None, 404),
            ("an input without a token", "POST", "/input", JSON, '{"directive":"<keyp> 71"}',
             None, 403),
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
             '{"directive":"<keyp> 71","pad":"' + "x" * 8000 + '"}', None, 413),
            ("not JSON", "POST", f"/input?token={t}", JSON, '{"directive":', None, 400),
            ("not JSON's type", "POST", f"/input?token={t}", {"Content-Type": "text/plain"},
             '{"directive":"<keyp> 71"}', None, 400),
            ("JSON but no object", "POST", f"/input?token={t}", JSON, "[1,2]", None, 400),
            ("no directive", "POST", f"/input?token={t}", JSON, '{"input":"key","code":71}', None,
             400),
            ("a directive that is no text", "POST", f"/input?token={t}", JSON, '{"directive":71}',
             None, 400),
            ("a directive and more", "POST", f"/input?token={t}", JSON,
             '{"directive":"<keyp> 71","code":71}', None, 400),
        ] + [
            # The definition's readers refuse these under a <when> too.
            (f"the directive {directive}", "POST", f"/input?token={t}", JSON,
             json.dumps({"directive": directive}), None, 400)
            for directive in ("<ejct> 1", '<clik> "gxyz" 1 1 1', "<keyp> C",
                              '<datm> "indxx" "gear" int 1', '<datm> "indx" "gear" int 1.5',
                              "<radi> 2 1 2", "<posn> 1 2", "<levr>", "<keyp> 71 72")
        ] + [
            # Only one directive that sets state is an input.
            (f"the input {directive}", "POST", f"/input?token={t}", JSON,
             json.dumps({"directive": directive}), None, 400)
            for directive in ("", "<keyp> 71 <keyp> 72", '<plug> "loadfactor"', "<when> 1",
                              "<stop> 1", '<bgno> <objt> "gage" "gcom" <endo>')
        ] + [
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
        # The definition's set-up is told at 0.00 s; inputs land in frames from 1.
        played = [line for line in serving.output().splitlines()
                  if "(event)" in line and not line.lstrip().startswith("0.00 s")]
        self.assertEqual(played, [], "a refused input reached the run")

    def test_inputs_are_answered_in_the_words_of_check(self):
        serving = Serving(STANDIN, self.aircraft, "--paused", "--no-events")
        checked = os.path.join(os.path.dirname(self.aircraft), "checked.txt")
        try:
            for directive, status in (("<radi> 2 1 2", 400), ("<keyp> 71 72", 400),
                                      ("<engn> 1 300", 200), ('<clik> "gcom" 10 10 3', 200),
                                      ('<clik> "gcom" 240 10 1', 200)):
                with self.subTest(directive):
                    given, answered = give(serving, directive)
                    self.assertEqual(given, status, answered)
                    # check, on the same line under a <when>, says the same.
                    with open(checked, "w") as definition:
                        definition.write('<airc> "KX9 Kestrel"\n<plug> "voicedial"\n'
                                         '<bgno> <objt> "gage" "gcom" <endo>\n'
                                         f"<when> 1\n{directive}\n")
                    _, said, _ = STANDIN.run("check", checked)
                    for kind in ("error", "warning"):
                        if kind in answered:
                            self.assertIn(f"checked.txt:5: {kind}: {answered[kind]}\n", said)
                        else:
                            self.assertNotIn(f": {kind}: ", said)
        finally:
            serving.stop()

    def test_a_session_plays_again_from_its_recording(self):
        folder = os.path.dirname(self.aircraft)
        recording = os.path.join(folder, "recording.txt")
        live_trace = os.path.join(self.folder, "live.jsonl")
        serving = Serving(STANDIN, self.aircraft, "--paused", "--record", recording,
                          "--trace", live_trace)
        command = lambda body: request(serving, "POST", f"/command?token={serving.token}", JSON,
                                       json.dumps(body))
        inputs = [["<keyp> 67", '<datm> "indx" "gear" int 1'], ['<clik> "gcom" 72 10 3'], [],
                  ["<engn> 1 300", "<levr> 0.25"], ["<radi> 8 1200 7000"]]
        try:
            for frame, directives in enumerate(inputs, start=1):
                for directive in directives:
                    self.assertEqual(give(serving, directive), (200, {}))
                self.assertEqual(command({"command": "step"}), 200)
                watch_states(serving, lambda state: state["frame"] >= frame)
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())
        stopped = re.search(r"stopped at ([0-9.]+) s by", serving.output()).group(1)
        self.assertEqual(stopped, "0.25")
        replay_trace = os.path.join(self.folder, "replay.jsonl")
        status, _, errors = STANDIN.run("run", recording, "--stop", stopped,
                                        "--trace", replay_trace)
        self.assertEqual(status, 0, errors)
        with open(live_trace) as live, open(replay_trace) as replay:
            live, replay = live.read().splitlines(), replay.read().splitlines()
        # The same heading record: what was run. A session has no stop time.
        headings = [json.loads(live[0]), json.loads(replay[0])]
        self.assertEqual([heading["kind"] for heading in headings], ["run", "run"])
        self.assertNotIn("stop", headings[0])
        self.assertEqual(headings[1]["stop"], 0.25)
        for field in ("aircraft", "step", "clock"):
            self.assertEqual(headings[0][field], headings[1][field], field)
        self.assertEqual(headings[0]["definition"], "aircraft.txt")
        self.assertEqual(live[1:], replay[1:])
        self.assertTrue(any('"kind":"click"' in line for line in live[1:]))

    def test_a_rewound_session_branches_and_replays_to_the_same_trace(self):
        folder = os.path.dirname(self.aircraft)
        recording = os.path.join(folder, "branched.txt")
        live_trace = os.path.join(self.folder, "live.jsonl")
        serving = Serving(STANDIN, self.aircraft, "--paused", "--no-events", "--record",
                          recording, "--trace", live_trace)
        command = lambda body: answer(serving, "POST", f"/command?token={serving.token}", JSON,
                                      json.dumps(body))
        frames = [0]

        def step_to(frame):
            state = None
            while frames[0] < frame:
                self.assertEqual(command({"command": "step"})[0], 200)
                frames[0] += 1
                state = watch_states(serving, lambda seen: seen["frame"] >= frames[0])
            return state

        try:
            # Given for the frames at 0.25 s (kept) and at 2.50 s (dropped).
            step_to(4)
            self.assertEqual(give(serving, "<keyp> 67"), (200, {}))
            step_to(49)
            self.assertEqual(give(serving, '<datm> "indx" "gear" int 1'), (200, {}))
            at_3s = step_to(60)
            self.assertEqual(datum(at_3s, "indx", "gear"), 1)
            for time in (3.1, -1, "2"):
                with self.subTest(time=time):
                    self.assertEqual(command({"command": "rewind", "time": time})[0], 400)
            # The frame nearest 1.99 s: 2.00 s, shown as it was then, paused.
            self.assertEqual(command({"command": "rewind", "time": 1.99}), (200, "{}"))
            rewound = watch_states(serving, lambda state: state["restarts"] == 1 and
                                   state["frame"] == 40)
            frames[0] = 40
            self.assertTrue(rewound["paused"])
            self.assertEqual(rewound["time"], "2.00")
            self.assertEqual(datum(rewound, "indx", "gear"), 0)
            # Going on branches: a new input, then a few frames.
            self.assertEqual(give(serving, "<keyp> 71"), (200, {}))
            step_to(45)
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())
        said = "rewound on the page from 3.00 s to 2.00 s: the 1 input(s) given after it " \
               "were dropped"
        self.assertIn(said, serving.output())
        with open(recording) as written:
            timed = written.read().split("// Recorded by standin serve")[1]
        self.assertIn("// Branched here, " + said, timed)
        self.assertIn("<keyp> 67", timed)
        self.assertNotIn("gear", timed)
        stopped = re.search(r"stopped at ([0-9.]+) s by", serving.output()).group(1)
        self.assertEqual(stopped, "2.25")
        replay_trace = os.path.join(self.folder, "replay.jsonl")
        status, _, errors = STANDIN.run("run", recording, "--stop", stopped,
                                        "--trace", replay_trace)
        self.assertEqual(status, 0, errors)
        with open(live_trace) as live, open(replay_trace) as replay:
            live, replay = live.read().splitlines(), replay.read().splitlines()
        self.assertEqual(live[1:], replay[1:])
        self.assertTrue(any('"key":71' in line for line in live[1:]))

    def test_a_session_saved_as_a_flight_passes_standin_test(self):
        folder = os.path.dirname(self.aircraft)
        # A trace named as a flight's snapshot would be.
        serving = Serving(STANDIN, self.aircraft, "--paused", "--trace",
                          os.path.join(folder, "live.expected.jsonl"))
        command = lambda body: request(serving, "POST", f"/command?token={serving.token}", JSON,
                                       json.dumps(body))
        save = lambda body: answer(serving, "POST", f"/flight?token={serving.token}", JSON,
                                   json.dumps(body))
        try:
            self.assertEqual(save({"name": "early"})[0], 400, "nothing to save before a frame")
            for directive in ("<keyp> 67", '<datm> "indx" "gear" int 1'):
                self.assertEqual(give(serving, directive), (200, {}))
            for frame in range(1, 41):
                self.assertEqual(command({"command": "step"}), 200)
                state = watch_states(serving, lambda state: state["frame"] >= frame)
            # A value of the data bus turned into an expectation, at this frame.
            pressure = datum(state, "indn", "hyso")
            self.assertIsNotNone(pressure)
            self.assertEqual(give(serving, f'<expt> "indn" "hyso" {pressure}'), (200, {}))
            self.assertEqual(command({"command": "step"}), 200)
            watch_states(serving, lambda state: state["frame"] >= 41)

            status, body = save({"name": "gear-check"})
            self.assertEqual(status, 200, body)
            self.assertEqual(json.loads(body)["written"],
                             ["gear-check.txt", "gear-check.expected.jsonl"])
            flight = os.path.join(folder, "gear-check.txt")
            with open(flight) as definition:
                text = definition.read()
            self.assertIn(f'<expt> "indn" "hyso" {pressure}', text)
            before = os.listdir(folder)
            # Existing files are replaced only when asked; the session's own
            # definition and outputs, and names that are not plain, never.
            refused = [({"name": "gear-check"}, 409), ({"name": "aircraft"}, 400),
                       ({"name": "aircraft.txt", "replace": True}, 400),
                       ({"name": "live", "replace": True}, 400),
                       ({"name": "../outside"}, 400), ({"name": ".hidden"}, 400),
                       ({"name": "gear-check", "replace": "yes"}, 400)]
            for body, status in refused:
                with self.subTest(body=body):
                    self.assertEqual(save(body)[0], status)
            self.assertEqual(sorted(os.listdir(folder)), sorted(before))
            self.assertEqual(save({"name": "gear-check", "replace": True})[0], 200)
        finally:
            self.assertEqual(serving.stop(), 0, serving.errors())
        status, said, errors = STANDIN.run("test", flight)
        self.assertEqual(status, 0, said + errors)
        self.assertIn("pass", said)
        self.assertIn("1 expectation(s) met", said)

    def test_texts_from_the_aircraft_are_escaped_as_run_escapes_them(self):
        folder = os.path.dirname(self.aircraft)
        named = os.path.join(folder, "named.txt")
        # Not UTF-8 either: the page gets the name with the byte replaced.
        with open(named, "wb") as definition:
            definition.write(b'<airc> "KX9\x1b[2J Kestrel\xff"\n<plug> "loadfactor"\n'
                             b'<bgno> <objt> "subs" "p_gm" <endo>\n')
        serving = Serving(STANDIN, named)
        watch_states(serving, lambda state: state["frame"] > 0)
        self.assertEqual(serving.stop(), 0, serving.errors())
        # The path as the user gave it, as run shows it.
        self.assertIn('Serving ' + named + ' ("KX9\\x1B[2J Kestrel\\xFF")',
                      serving.output())
        self.assertNotIn("\x1b", serving.output() + serving.errors())
        # A fault quoting the text: the same line as run's.
        faulty = os.path.join(folder, "faulty.txt")
        with open(faulty, "w") as definition:
            definition.write('<airc> "KX9" "\x1b[2J"\n')
        served = STANDIN.run("serve", faulty, "--port", "0")
        ran = STANDIN.run("run", faulty)
        self.assertEqual((served[0], ran[0]), (1, 1))
        self.assertNotIn("\x1b", served[1] + served[2])
        self.assertIn("\\x1B[2J", served[2])
        self.assertEqual(served[2], ran[2])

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

        # The stream carries only what changes: inputs keep it flowing, each
        # a line of the timeline, as a busy aircraft's would.
        def give_inputs(i):
            n = 0
            while not stop.is_set():
                n += 1
                try:
                    give(serving, f'<datm> "flow" "n{i}" int {n}')
                except OSError:
                    # The program stopping under an input in flight.
                    if stop.is_set():
                        return
                    raise

        givers = [threading.Thread(target=give_inputs, args=(i,), daemon=True) for i in range(4)]
        for giver in givers:
            giver.start()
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


def read_lines(serving, until, timeout=30):
    """The timeline lines a new watcher of the stream gets, read until one
    satisfies `until`; that line's JSON."""
    deadline = time.monotonic() + timeout
    with socket.create_connection(("127.0.0.1", serving.port), timeout=10) as s:
        s.sendall(f"GET /events?token={serving.token} HTTP/1.1\r\n"
                  f"Host: 127.0.0.1:{serving.port}\r\n\r\n".encode())
        seen = b""
        while time.monotonic() < deadline:
            seen += s.recv(65536)
            for found in re.finditer(rb'event: line\ndata: (\{.*?\})\n', seen):
                line = json.loads(found.group(1))
                if until(line):
                    return line
    raise AssertionError(f"no line as wanted in {timeout} s")


def trace_records(path):
    """The trace's records; it must be in place, whole, with no part file
    beside it."""
    folder = os.path.dirname(path)
    self_parts = [name for name in os.listdir(folder) if name.endswith(".part")]
    assert not self_parts, f"left half written: {self_parts}"
    with open(path, encoding="utf-8") as written:
        return [json.loads(line) for line in written.read().splitlines()]


class ServeSurvives(unittest.TestCase):
    """What a stranger's aircraft, a rebuilt plug-in or a stop signal does to
    a session: it ends in order or goes on, never lost."""

    def setUp(self):
        self.scratch = ScratchFolder()
        self.folder = self.scratch.__enter__()
        self.modules = os.path.join(self.folder, "modules")
        os.mkdir(self.modules)

    def tearDown(self):
        self.scratch.__exit__(None, None, None)

    def plugin(self, small_plugin, name):
        """The tests' small plug-in as the module `name`; its path."""
        path = os.path.join(self.modules, name + SUFFIX)
        shutil.copyfile(os.path.join(SMALL_PLUGINS, small_plugin + SUFFIX), path)
        return path

    def aircraft(self, name, text):
        path = os.path.join(self.folder, name + ".txt")
        with open(path, "wb") as definition:
            definition.write(text)
        return path

    def counter(self):
        """A counting plug-in `counter` under an aircraft that feeds it; the
        plug-in's path and the aircraft's."""
        return self.plugin("broken_sound", "counter"), self.aircraft(
            "counter", b'<airc> "Counter"\n<plug> counter\n<datm> "indn" "tick" int 1\n'
                       b"<bgno> <objt> subs tstc <endo>\n")

    def test_texts_that_are_not_utf8_reach_the_page_replaced(self):
        aircraft = copy_aircraft(AIRCRAFT_FOLDER, self.folder)
        named = os.path.join(os.path.dirname(aircraft), "latin1.txt")
        with open(named, "wb") as definition:
            definition.write(b'<airc> "K\xe9strel"\n<plug> "fxspawner"\n'
                             b'<bgno> <objt> "subs" "sefx"\n  <pxCG> "0,0.6,2.5"\n'
                             b'  <scnd> 1.5\n  <num_> 1\n  <arry> "p\xe9ff"\n<endo>\n'
                             b"<engn> 1 4\n")
        trace = os.path.join(self.folder, "live.jsonl")
        recording = os.path.join(os.path.dirname(aircraft), "recording.txt")
        serving = Serving(STANDIN, named, "--trace", trace, "--record", recording)
        try:
            state = watch_states(serving, lambda state: state["world"])
            self.assertEqual(state["world"][0]["model"], "p\ufffdff")
        finally:
            status = serving.stop()
        self.assertEqual(status, 0, serving.errors())
        self.assertEqual(trace_records(trace)[0]["aircraft"], "K\ufffdstrel")
        self.assertTrue(os.path.exists(recording))

    @unittest.skipIf(STANDIN.wine, "a C++ exception crosses no DLL's boundary under Windows")
    def test_an_exception_on_the_session_thread_ends_it_in_order(self):
        self.plugin("throws_in_slice", "thrower")
        aircraft = self.aircraft(
            "thrower", b'<airc> "Thrower"\n<plug> thrower\n<datm> "indn" "tick" int 1\n'
                       b"<bgno> <objt> subs tstc <endo>\n")
        trace = os.path.join(self.folder, "live.jsonl")
        recording = os.path.join(self.folder, "recording.txt")
        serving = Serving(STANDIN, aircraft, "--modules", self.modules, "--trace", trace,
                          "--record", recording)
        try:
            serving.process.wait(60)
        finally:
            status = serving.stop()
        self.assertEqual(status, 1, serving.errors())
        self.assertIn("the session failed: a plug-in's own fault; it ends here",
                      serving.errors())
        self.assertRegex(serving.output(), r"\d+ frames run; 0 host memory block")
        self.assertEqual(trace_records(trace)[0]["kind"], "run")
        self.assertTrue(os.path.exists(recording), serving.errors())

    def test_a_new_build_that_crashes_or_hangs_as_it_starts_is_not_taken(self):
        counter, aircraft = self.counter()
        serving = Serving(STANDIN, aircraft, "--modules", self.modules, "--speed", "4")
        count = lambda state: datum(state, "indn", "tstc") or 0
        try:
            for refused, why in (("rebuilt_crashes_in_init", r"its start-up crashed"),
                                 ("rebuilt_hangs_in_init",
                                  r"its start-up did not finish within 5 s: a hang")):
                with self.subTest(refused):
                    before = serving.errors().count("was not taken")
                    replace_file(os.path.join(SMALL_PLUGINS, refused + SUFFIX), counter)
                    wait_for(lambda: serving.errors().count("was not taken") > before)
                    self.assertRegex(serving.errors(),
                                     rf"the new build of counter was not taken \({why}.*\); "
                                     r"the running build goes on")
                    now = count(watch_states(serving, lambda state: True))
                    watch_states(serving, lambda state: count(state) >= now + 10)
        finally:
            status = serving.stop()
        # The refused builds are errors of the session; it ended in order.
        self.assertEqual(status, 1, serving.errors())
        self.assertRegex(serving.output(), r"0 host memory block\(s\) still held")

    def test_a_build_copied_over_the_running_file_in_place_is_a_reload(self):
        counter, aircraft = self.counter()
        serving = Serving(STANDIN, aircraft, "--modules", self.modules, "--speed", "4")
        count = lambda state: datum(state, "indn", "tstc") or 0
        try:
            watch_states(serving, lambda state: count(state) >= 10)
            # As cp does it: the same file truncated and written again.
            shutil.copyfile(os.path.join(SMALL_PLUGINS, "rebuilt_counts_by_two" + SUFFIX),
                            counter)
            wait_for(lambda: "reloaded" in serving.output())
            now = count(watch_states(serving, lambda state: True))
            later = watch_states(serving, lambda state: count(state) >= now + 20)
            self.assertEqual(count(later) % 2, 0, later)
        finally:
            status = serving.stop()
        self.assertEqual(status, 0, serving.errors())

    def test_a_stop_signal_ends_a_session_whose_plugin_does_not_return(self):
        endless = self.aircraft(
            "endless", b'<airc> "Endless"\n<plug> looper\n<datm> "indn" "tick" int 1\n'
                       b"<bgno> <objt> subs tstc <endo>\n"
                       b'<when> 0.5\n<datm> "indn" "tick" int 0\n')
        hanging = self.aircraft(
            "hanging", b'<airc> "Hanging"\n<plug> hanger\n<bgno> <objt> subs tstc <endo>\n')
        self.plugin("broken_endless_loop", "looper")
        self.plugin("rebuilt_hangs_in_init", "hanger")
        status_wanted = 130 if STANDIN.stop_signal == signal.SIGINT else 143
        for name, aircraft, stuck, recorded in (
                ("a time slice", endless, "looper did not return from ObjectTimeSlice", True),
                ("the first load", hanging, "hanger did not return from DLLInit", False)):
            with self.subTest(name):
                trace = os.path.join(self.folder, name.replace(" ", "-") + ".jsonl")
                recording = os.path.join(self.folder, name.replace(" ", "-") + ".txt")
                out_path = os.path.join(self.folder, "out")
                with open(out_path, "wb") as out:
                    process = subprocess.Popen(
                        STANDIN.command("serve", aircraft, "--port", "0", "--modules",
                                        self.modules, "--trace", trace, "--record", recording),
                        stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                        env=STANDIN.env)
                # Time enough to load, and to reach the frame that never ends.
                time.sleep(3.0 if not STANDIN.wine else 15.0)
                self.assertIsNone(process.poll())
                sent = time.monotonic()
                process.send_signal(STANDIN.stop_signal)
                try:
                    status = process.wait(30)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                elapsed = time.monotonic() - sent
                with open(out_path, encoding="utf-8", errors="replace") as out:
                    said = out.read()
                # Within 2 s, loosely: the machine is shared.
                self.assertLess(elapsed, 5.0, said)
                self.assertEqual(status, status_wanted, said)
                self.assertIn(stuck, said)
                self.assertIn(f"by {STOPPED_BY}", said)
                trace_records(trace)
                self.assertEqual(os.path.exists(recording), recorded, said)

    def test_the_trace_stops_whole_at_its_ceiling(self):
        aircraft = copy_aircraft(AIRCRAFT_FOLDER, self.folder)
        trace = os.path.join(self.folder, "live.jsonl")
        serving = Serving(STANDIN, aircraft, "--paused", "--trace", trace,
                          "--trace-limit", "600")
        try:
            for _ in range(5):
                self.assertEqual(request(serving, "POST", f"/command?token={serving.token}",
                                         JSON, '{"command":"step"}'), 200)
            wait_for(lambda: "ceiling" in serving.errors())
            line = read_lines(serving, lambda line: "ceiling" in line["text"])
            self.assertEqual(line["kind"], "warning")
        finally:
            status = serving.stop()
        self.assertEqual(status, 0, serving.errors())
        self.assertIn("reached its ceiling of 600 bytes", serving.errors())
        records = trace_records(trace)
        self.assertTrue(records)
        self.assertLessEqual(os.path.getsize(trace), 600)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + os.environ.get("KX9_TESTS_ONLY", "").split(), verbosity=2)
