"""COM ports under Wine for the Windows tests: pseudo-terminals made here,
each the Unix device behind a COM port of a Wine prefix of the test's own.

Wine's COM ports are made by its mount manager when the prefix's Wine server
starts: one for each value "COMn" = "/dev/..." under the registry key
HKLM\\Software\\Wine\\Ports, and one for each serial device it finds. A
prefix whose server already runs takes no new port, and tests side by side
share the build's prefix, so each test that needs a port makes a prefix of
its own: the build prefix's registry with its ports added, its drive C:
shared (the tests write only under Z:), its own Wine server, stopped and
removed at the end.

On such a port Wine's serial driver reads and writes the pseudo-terminal,
sets its speed and modes, and purges it. A pseudo-terminal has no modem
lines: GetCommModemStatus fails (ERROR_NOT_SUPPORTED), DTR and RTS are not
set, and DCD can be neither raised nor dropped. When the master end closes
(the caller hangs up), a read gives no bytes and no error, while the
device's state can no longer be read (ClearCommError, GetCommState and
WriteFile fail with ERROR_NOT_READY).

ModemLines gives the pseudo-terminals modem lines: null-modem cables a
library preloaded into Wine's processes models (tests/windows/
modem_lines.c, built as modem_lines.so), whose state this end reads and
sets too.
"""
import fcntl
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

# Holds a pseudo-terminal as the controlling terminal of a session of its
# own, so that no Wine process makes it its own: the Wine server opens the
# devices, and would get the SIGHUP of each hang-up. With "open" it also
# keeps the slave open (the master then reads nothing, not EIO, while no
# COM port has it open). It ends at the hang-up, or after its time limit.
KEEPER = """import fcntl, os, sys, termios, time
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
if sys.argv[1] != "open":
    os.close(0)
print("ready", flush=True)
time.sleep(float(sys.argv[2]))
"""


class ModemLines:
    """The modem lines of null-modem cables between pseudo-terminals' slaves
    (COM ports of Wine) and ends this test plays itself (a caller's modem),
    for the Wine processes whose environment env() gives: the DTR of one end
    is the DCD and DSR of the other, its RTS the other's CTS. An end is a
    device path or a name; each end's lines start off."""

    LINES = ("dtr", "rts")

    def __init__(self, library):
        self.library = os.path.abspath(library)
        if not os.path.isfile(self.library):
            raise OSError(f"no modem-lines library at {self.library}")
        self.path = tempfile.mkdtemp(prefix="ovend-modem-lines-")

    def cable(self, one, other):
        with open(os.path.join(self.path, "cables"), "a", encoding="utf-8") as f:
            f.write(f"{one} {other}\n")

    def _file(self, end):
        return os.path.join(self.path, end.lstrip("/").replace("/", "-"))

    def outputs(self, end):
        """The end's lines that are on, of "dtr" and "rts"."""
        try:
            with open(self._file(end), encoding="utf-8") as f:
                words = f.read().split()
        except FileNotFoundError:
            return set()
        return {w for w in words if w in self.LINES}

    def set(self, end, **lines):
        """The end's lines changed as lines says (dtr=False, rts=True)."""
        with open(os.path.join(self.path, "lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            on = self.outputs(end)
            for line, value in lines.items():
                if line not in self.LINES:
                    raise ValueError(f"no modem line {line}")
                on = on | {line} if value else on - {line}
            work = self._file(end) + f".{os.getpid()}"
            with open(work, "w", encoding="utf-8") as f:
                f.write(" ".join(sorted(on)) + "\n")
            os.replace(work, self._file(end))

    def env(self, env=None):
        env = dict(os.environ if env is None else env)
        env["LD_PRELOAD"] = " ".join(filter(None, [self.library, env.get("LD_PRELOAD")]))
        env["OVEND_TEST_MODEM_LINES"] = self.path
        return env

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Pty:
    """A pseudo-terminal whose slave is a COM port's device; the master is
    this end."""

    def __init__(self, keep_open=True, limit=600):
        self.master, slave = os.openpty()
        self.device = os.ttyname(slave)
        self.keeper = subprocess.Popen(
            [sys.executable, "-c", KEEPER, "open" if keep_open else "ctty", str(limit)],
            stdin=slave, stdout=subprocess.PIPE, start_new_session=True)
        ready = self.keeper.stdout.readline()
        os.close(slave)
        if ready.strip() != b"ready":
            self.close()
            raise OSError(f"no keeper for {self.device}")

    def read(self, timeout):
        """What arrived within timeout: bytes, b"" for none, None when no
        COM port has the slave open."""
        ready, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if not ready:
            return b""
        try:
            return os.read(self.master, 65536)
        except OSError:  # EIO: the slave is closed
            return None

    def write(self, data):
        os.write(self.master, data)

    def hang_up(self):
        """The far end gone: the slave's openers see the hang-up."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def close(self):
        self.hang_up()
        if self.keeper.poll() is None:
            self.keeper.kill()
        self.keeper.wait()
        self.keeper.stdout.close()


def base_prefix(wine_run):
    """The build's Wine prefix (WINEPREFIX when set, as for wine-run), made
    by wine-run when it is not there yet."""
    base = os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(os.path.abspath(wine_run)),
                                                        "wine-prefix")
    registry = os.path.join(base, "system.reg")
    if not os.path.isfile(registry):
        subprocess.run([wine_run, "cmd", "/c", "exit"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240, check=False)
    # A new prefix's registry reaches its files when its Wine server saves
    # it: as the server ends, seconds after the last program, or at its
    # next periodic save while other programs keep it running.
    deadline = time.monotonic() + 90
    while not os.path.isfile(registry) and time.monotonic() < deadline:
        time.sleep(0.5)
    if not os.path.isfile(registry):
        raise OSError(f"no Wine prefix at {base}")
    return base


class Prefix:
    """A Wine prefix of this test's own whose COM port n is ports[n], a Unix
    device path."""

    def __init__(self, wine_run, ports):
        base = base_prefix(wine_run)
        self.path = tempfile.mkdtemp(prefix="ovend-wine-serial-")
        # Not the prefix's "wineserver" file: it names the server's
        # directory, and a copy would reach the build prefix's server.
        for name in (".update-timestamp", "user.reg", "userdef.reg"):
            shutil.copy2(os.path.join(base, name), self.path)
        with open(os.path.join(base, "system.reg"), encoding="utf-8") as f:
            registry = f.read()
        values = "".join(f'"COM{n}"="{device}"\n' for n, device in sorted(ports.items()))
        key = re.compile(r"^\[Software\\\\Wine\\\\Ports\][^\n]*\n(?:#[^\n]*\n)*", re.M)
        registry, found = key.subn(lambda m: m.group(0) + values, registry, count=1)
        if not found:
            registry += "\n[Software\\\\Wine\\\\Ports]\n" + values
        with open(os.path.join(self.path, "system.reg"), "w", encoding="utf-8") as f:
            f.write(registry)
        devices = os.path.join(self.path, "dosdevices")
        os.mkdir(devices)
        os.symlink(os.path.join(base, "drive_c"), os.path.join(devices, "c:"))
        os.symlink("/", os.path.join(devices, "z:"))

    def env(self, env=None):
        return dict(os.environ if env is None else env, WINEPREFIX=self.path)

    def close(self):
        """Its Wine server stopped (with every program still running in it)
        and the prefix removed."""
        server = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        if os.path.exists(server):
            for how in ("-k", "-w"):
                subprocess.run([server, how], env=self.env(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60, check=False)
        shutil.rmtree(self.path, ignore_errors=True)


def relay(door, caller, until, hang_up=True):
    """A null-modem cable between two pseudo-terminals until until() says
    so: the bytes of each to the other. With hang_up, when the caller's COM
    port closes after it was open, the door's line is hung up (a modem that
    lost its carrier) and the cable's work is done. The caller's Pty must
    not keep its slave open: its master reports the close of the last
    opener."""
    caller_was_open = False
    while door.master is not None and not until():
        poller = select.poll()
        poller.register(door.master, select.POLLIN)
        poller.register(caller.master, select.POLLIN)
        events = dict(poller.poll(50))
        if events.get(door.master, 0) & select.POLLIN:
            data = door.read(0)
            if data:
                caller.write(data)
        seen = events.get(caller.master, 0)
        if seen & select.POLLIN:
            data = caller.read(0)
            if data:
                door.write(data)
        if not seen & select.POLLHUP:
            caller_was_open = True
        elif caller_was_open and hang_up:
            door.hang_up()
        else:
            time.sleep(0.02)  # no COM port has it now
