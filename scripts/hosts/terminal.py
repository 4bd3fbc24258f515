"""A program on a pseudo-terminal of the test's own, driven like a caller at
a keyboard: send keys, wait (with a time limit) for text on its screen."""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time

# Escape sequences and the other control bytes a screen draws with; the
# text left is what a caller reads.
_CONTROL = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[@-Z\\-_]|[\x00-\x08\x0b-\x1f\x7f]")


class Timeout(Exception):
    pass


class Terminal:
    def __init__(self, argv, env=None, cwd=None, rows=25, cols=80, log=None):
        self.log = log
        pid, fd = pty.fork()
        if pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                os.execvpe(argv[0], argv, env if env is not None else os.environ)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.rows, self.cols = rows, cols
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.raw = b""  # everything received
        self.seen = 0  # how much of the text has been matched already
        self.status = None
        self.encoding = "cp437"

    def text(self):
        return _CONTROL.sub(b"", self.raw).decode(self.encoding, "replace")

    def _read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            raise EOFError("the program's terminal closed")
        # A terminal answers "where is the cursor?" (hosts ask it to learn
        # the screen's size): at the bottom right corner.
        for _ in range(data.count(b"\x1b[6n")):
            os.write(self.fd, f"\x1b[{self.rows};{self.cols}R".encode())
        self.raw += data
        if self.log:
            self.log.write(data)
            self.log.flush()
        return True

    def expect(self, pattern, timeout=20):
        """Waits for `pattern` (a regular expression) in the text after the
        last match; returns the match."""
        deadline = time.monotonic() + timeout
        rx = re.compile(pattern)
        while True:
            text = self.text()
            m = rx.search(text, self.seen)
            if m:
                self.seen = m.end()
                return m
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout(f"no {pattern!r} within {timeout} s; the screen's last text:\n"
                              + text[-1500:])
            try:
                self._read(left)
            except EOFError:
                raise Timeout(f"no {pattern!r}: the program ended; its last text:\n" + text[-1500:])

    def drain(self, seconds):
        deadline = time.monotonic() + seconds
        try:
            while time.monotonic() < deadline:
                self._read(deadline - time.monotonic())
        except EOFError:
            pass

    def send(self, data, pause=0.05):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.fd, data)
        time.sleep(pause)

    def type(self, text, pause=0.03):
        """Types `text` a key at a time, as a caller does (hosts' masked
        fields take one key a read)."""
        for ch in text:
            self.send(ch, pause)

    def wait(self, timeout=10):
        """Waits for the program to end; returns its exit status or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
            try:
                self._read(0.05)
            except EOFError:
                time.sleep(0.05)
        return None

    def close(self):
        if self.status is None:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(self.pid, sig)
                except ProcessLookupError:
                    break
                if self.wait(2) is not None:
                    break
        try:
            os.close(self.fd)
        except OSError:
            pass
