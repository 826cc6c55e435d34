"""Starting `standin serve` on a copy of the sample aircraft, for the live
panel's tests: the URL it prints, its output as it comes, and its end; the
Windows build runs under Wine.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse


def copy_aircraft(source_folder, into):
    """A copy of the aircraft's folder without its data/, so that the test
    holds its own data/ and runs beside the other tests."""
    target = os.path.join(into, os.path.basename(source_folder.rstrip("/")))
    shutil.copytree(source_folder, target,
                    ignore=lambda folder, names: ["data"] if folder == source_folder else [])
    return os.path.join(target, "aircraft.txt")


class Standin:
    """The program as the tests start it: itself, or the Windows build under
    Wine with the build's prefix, set as cmake/run-under-wine sets it.

    Its output goes to files, not pipes: Wine's background processes inherit
    a pipe and hold it open long after the program has ended."""

    def __init__(self, path, wine_prefix=None):
        self.path = path
        self.wine = wine_prefix is not None
        self.env = None
        if self.wine:
            self.env = dict(os.environ, WINEPREFIX=wine_prefix, WINEARCH="win32",
                            WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            self.env.pop("DISPLAY", None)
            quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=self.env)
            if not os.path.exists(os.path.join(wine_prefix, "system.reg")):
                subprocess.run(["wineboot", "--init"], check=True, **quiet)
            subprocess.run(["wineserver", "-p", "30"], **quiet)

    @staticmethod
    def from_arguments(arguments):
        """STANDIN [--wine PREFIX] at the start of the arguments; the rest."""
        if len(arguments) > 2 and arguments[1] == "--wine":
            return Standin(arguments[0], arguments[2]), arguments[3:]
        return Standin(arguments[0]), arguments[1:]

    def shown_path(self, path):
        """An absolute path as the program writes it: Wine's drive Z: is /."""
        return "Z:" + path.replace("/", "\\") if self.wine else path

    def command(self, *arguments):
        return (["wine"] if self.wine else []) + [self.path, *arguments]

    # Windows has no SIGTERM for a program to take: Ctrl-C ends it there,
    # which Wine gives the program for SIGINT.
    @property
    def stop_signal(self):
        return signal.SIGINT if self.wine else signal.SIGTERM

    def run(self, *arguments, timeout=None):
        """The program run to its end: its exit status, output and errors.
        One still running after `timeout` seconds is killed, and the test
        fails."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run(self.command(*arguments), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, env=self.env,
                                    timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            return (status, out.read().decode(errors="replace"),
                    err.read().decode(errors="replace"))


def signal_name(number):
    return signal.Signals(number).name


def processes_naming(text):
    """The ids of this machine's processes whose command line holds text."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as command_line:
                if text.encode() in command_line.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


class Serving:
    """standin serve AIRCRAFT OPTIONS, started and read until its URL line."""

    def __init__(self, standin, aircraft, *options, wait=60, port=0):
        self.standin = standin if isinstance(standin, Standin) else Standin(standin)
        self.folder = tempfile.mkdtemp(prefix="serve-output-")
        self.out_path = os.path.join(self.folder, "out")
        self.err_path = os.path.join(self.folder, "err")
        self.ended = None
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(
                self.standin.command("serve", aircraft, "--port", str(port), *options),
                stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=self.standin.env)
        self.url = None
        deadline = time.monotonic() + wait
        while self.url is None:
            found = re.search(r"^panel at (http://\S+)$", self.output(), re.M)
            if found:
                self.url = found.group(1)
            elif self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("no URL line from standin serve; stderr:\n" + self.errors())
            else:
                time.sleep(0.05)
        parts = urllib.parse.urlsplit(self.url)
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]
        self.host = parts.hostname

    def stop(self, how=None, wait=60, signalled=False):
        """Ends the program with the signal (SIGTERM, or Ctrl-C under Wine);
        its exit status. `signalled`: the test sent the signal already, and
        the program is only waited for (a second one could come after it
        stopped listening and end it by the signal)."""
        if self.process.poll() is None and not signalled:
            self.process.send_signal(how or self.standin.stop_signal)
        try:
            status = self.process.wait(wait)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("standin serve did not end after the signal")
        finally:
            if self.ended is None:
                self.ended = (self.output(), self.errors())
                shutil.rmtree(self.folder, ignore_errors=True)
        return status

    def _read(self, path):
        with open(path, "rb") as written:
            return written.read().decode(errors="replace").replace("\r\n", "\n")

    def output(self):
        return self.ended[0] if self.ended else self._read(self.out_path)

    def errors(self):
        return self.ended[1] if self.ended else self._read(self.err_path)


class ScratchFolder:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="live-panel-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
