"""Starting `standin serve` on a copy of the sample aircraft, for the live
panel's tests: the URL it prints, its output kept as it comes, and its end.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import urllib.parse


def copy_aircraft(source_folder, into):
    """A copy of the aircraft's folder without its data/, so that the test
    holds its own data/ and runs beside the other tests."""
    target = os.path.join(into, os.path.basename(source_folder.rstrip("/")))
    shutil.copytree(source_folder, target,
                    ignore=lambda folder, names: ["data"] if folder == source_folder else [])
    return os.path.join(target, "aircraft.txt")


class Serving:
    """standin serve AIRCRAFT OPTIONS, started and read until its URL line."""

    def __init__(self, standin, aircraft, *options, wait=60):
        self.process = subprocess.Popen(
            [standin, "serve", aircraft, "--port", "0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.out, self.err = [], []
        self._url = threading.Event()
        self.url = None
        # Both streams are read all along: a full pipe would stall the run.
        self.readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self.out, True),
                             daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, self.err, False),
                             daemon=True)]
        for reader in self.readers:
            reader.start()
        if not self._url.wait(wait):
            self.stop()
            raise AssertionError("no URL line from standin serve; stderr:\n" + "".join(self.err))
        parts = urllib.parse.urlsplit(self.url)
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]
        self.host = parts.hostname

    def _read(self, stream, lines, watch_url):
        for line in stream:
            lines.append(line)
            if watch_url and self.url is None:
                found = re.fullmatch(r"panel at (http://\S+)\n", line)
                if found:
                    self.url = found.group(1)
                    self._url.set()

    def stop(self, how=signal.SIGTERM, wait=60):
        """Ends the program with the signal; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(how)
        try:
            status = self.process.wait(wait)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("standin serve did not end after the signal")
        for reader in self.readers:
            reader.join(10)
        self.process.stdout.close()
        self.process.stderr.close()
        return status

    def output(self):
        return "".join(self.out)

    def errors(self):
        return "".join(self.err)


class ScratchFolder:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="live-panel-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
