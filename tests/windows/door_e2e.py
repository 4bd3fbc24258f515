#!/usr/bin/env python3
"""The Windows door end to end under Wine, started the way a Windows BBS
starts a DOOR32.SYS door: door_host.exe (tests/windows/door_host.cpp)
accepts the caller's TCP connection on loopback, writes DOOR32.SYS with
comm type 2 and the connection's socket handle, and starts ovend.exe with
the handle inherited. This script is the caller on the other end of that
connection (and, in the console scenarios, the sysop at the door's
console), and checks the screens, the lists, OVEND.LOG, the sales and the
drop file after each session.

  tests/windows/door_e2e.py --build BUILD [--wine PROGRAM] [--keep] [scenario ...]

Scenarios (all when none is named):
  session  a $25.00 redemption, the grant command run with its arguments,
           then a hang-up: carrier lost, DOOR32.SYS left as it was
  race     two nodes enter the same code at the same moment: one gets it,
           the other is told the code is invalid, the lists agree
  crash    the door killed while its grant command runs (between claim and
           grant); the next session finishes the claim from the journal
  batch    the host starts the release's ovend.bat through the command
           interpreter: the socket reaches the door through it
  serial-port    the caller on a serial port the door opens itself (TRIBBS.SYS
           names COM1, OVEND_COM1 the port): a redemption, then a hang-up
  serial-handle  the caller on a serial port the host holds and hands over
           in DOOR32.SYS (comm type 1): a redemption, then a hang-up
  serial-carrier the caller on a COM port with modem lines the door opens
           itself: DTR raised and left up, a redemption, then the
           caller's modem drops DCD in the middle of a code: carrier lost,
           TRIBBS.SYS written back
  console  the sysop's own session on the door's console: the screen, the
           status bar, the sysop's keys, Ctrl-C (no end), the shell, and
           CTRL_BREAK in it: carrier lost, the drop file written back
  close    the console closed in that session: the drop file is written
           back before Windows ends the door
  sysop    a caller on the socket and the sysop at the console: the
           console shows the caller's screens, the sysop's shell and back,
           a chat, the sysop's F8 drops the caller

The serial scenarios run in a Wine prefix of their own whose COM port is a
pseudo-terminal this script holds the other end of (tests/windows/
wine_serial.py); the caller hangs up by closing it. In serial-carrier the
port has modem lines: BUILD/modem_lines.so, preloaded into Wine, models a
null-modem cable to the caller's modem, whose DTR is the door's DCD.
The last three run the host on a pseudo-terminal: Wine makes it the
console of a program started there, and of the door the host starts.

BUILD holds ovend.exe, door_host.exe and modem_lines.so; PROGRAM runs a Windows program
(default: BUILD/wine-run, the build's own Wine wrapper). Exit status 0
when every scenario holds.
"""
import argparse
import codecs
import contextlib
import datetime
import fcntl
import os
import queue
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crash"))
import door_driver as dd  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_serial as ws  # noqa: E402

ACTIVE25 = ["2500001", "2500002", "2500003", "2500004"]
ACTIVE10 = ["1000001", "1000002", "1000003"]
THANKS = "Thank you! Your subscription will expire on "
INVALID = "INVALID CODE!!"


class Failed(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failed(what)


def windows_path(path):
    """The path as a Windows program under Wine names it (Wine's drive Z:
    is the Unix root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def months_from_today(months):
    """Today plus `months` months as mm/dd/yy and as yyyy-mm-dd, the day
    kept unless the month is shorter."""
    today = datetime.date.today()
    month0 = today.month - 1 + months
    year, month = today.year + month0 // 12, month0 % 12 + 1
    last = (datetime.date(year + month // 12, month % 12 + 1, 1) - datetime.timedelta(days=1)).day
    day = datetime.date(year, month, min(today.day, last))
    return day.strftime("%m/%d/%y"), day.isoformat()


def lay_out(folder, nodes, door32=True):
    """The crash campaign's BBS with DOOR32.SYS for every node: NODEn.CFG
    names NODEn\\DOOR32.SYS (the host writes it) and no user file, as under
    every BBS but TriBBS. Without door32, NODEn\\TRIBBS.SYS stays the drop
    file (its line 12 names COM1)."""
    dd.lay_out_bbs(folder, nodes=nodes)
    for n in range(1, nodes + 1):
        config = dd.lines_of(dd.read(folder, f"NODE{n}.CFG"))
        config[11] = "NONE"
        if door32:
            config[0] = f"NODE{n}\\DOOR32.SYS"
            os.remove(os.path.join(folder, f"NODE{n}", "TRIBBS.SYS"))
        dd.write(folder, f"NODE{n}.CFG", config)
    dd.write(folder, "ACT25.SID", ACTIVE25)
    dd.write(folder, "ACT10.SID", ACTIVE10)


class Screen:
    """A terminal of 80 by 25 cells as far as Wine's console draws on one:
    text in UTF-8, the cursor moved (CUP, CUU, CUD, CUF, CUB, CR, LF, BS),
    lines and the screen erased; colours, modes and titles change nothing
    here."""

    ROWS, COLS = 25, 80
    SEQUENCE = re.compile(rb"\x1b\[([0-?]*)[ -/]*([@-~])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[^\[\]]")

    def __init__(self):
        self.cells = [[" "] * self.COLS for _ in range(self.ROWS)]
        self.row = self.col = 0
        self.wrap = False  # the last column written: the next character wraps
        self.pending = b""  # a sequence cut at the end of what came
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        at = 0
        while at < len(data):
            if data[at] == 0x1b:
                m = self.SEQUENCE.match(data, at)
                if not m:
                    if len(data) - at < 64:
                        self.pending = data[at:]  # the rest of it comes later
                        return
                    m = re.compile(rb"\x1b.", re.S).match(data, at)  # none known: skipped
                if m.group(2):
                    self._csi(m.group(1).decode(), m.group(2).decode())
                at = m.end()
                continue
            end = data.find(b"\x1b", at)
            end = len(data) if end < 0 else end
            for ch in self.decoder.decode(data[at:end]):
                self._char(ch)
            at = end

    def _char(self, ch):
        if ch == "\r":
            self.col, self.wrap = 0, False
        elif ch == "\n":
            self._down()
        elif ch == "\b":
            self.col, self.wrap = max(0, self.col - 1), False
        elif ch >= " ":
            if self.wrap:
                self.col, self.wrap = 0, False
                self._down()
            self.cells[self.row][self.col] = ch
            if self.col == self.COLS - 1:
                self.wrap = True
            else:
                self.col += 1

    def _down(self):
        if self.row == self.ROWS - 1:
            self.cells = self.cells[1:] + [[" "] * self.COLS]
        else:
            self.row += 1

    def _csi(self, params, final):
        if params.startswith("?"):
            return
        numbers = [int(n) if n.isdigit() else 0 for n in params.split(";")] if params else []
        first = numbers[0] if numbers else 0
        step = max(1, first)
        self.wrap = self.wrap and final in "m"
        if final in "Hf":
            self.row = min(self.ROWS, max(1, first)) - 1
            self.col = min(self.COLS, max(1, numbers[1] if len(numbers) > 1 else 1)) - 1
        elif final == "A":
            self.row = max(0, self.row - step)
        elif final == "B":
            self.row = min(self.ROWS - 1, self.row + step)
        elif final == "C":
            self.col = min(self.COLS - 1, self.col + step)
        elif final == "D":
            self.col = max(0, self.col - step)
        elif final == "K":
            span = {0: range(self.col, self.COLS), 1: range(0, self.col + 1)}.get(first, range(self.COLS))
            for c in span:
                self.cells[self.row][c] = " "
        elif final == "J":
            rows = {0: range(self.row + 1, self.ROWS), 1: range(0, self.row)}.get(first, range(self.ROWS))
            if first == 0:
                self.cells[self.row][self.col:] = [" "] * (self.COLS - self.col)
            for r in rows:
                self.cells[r] = [" "] * self.COLS

    def line(self, row):
        """Row `row` (counted from 1) as text."""
        return "".join(self.cells[row - 1])

    def text(self):
        return "\n".join(self.line(r).rstrip() for r in range(1, self.ROWS + 1))


class Console:
    """A pseudo-terminal of 80 by 25 cells with a program under Wine on it:
    Wine makes the terminal the program's console (and that of every program
    it starts without one of its own). What the console draws is kept in a
    Screen; keys typed here reach the programs as the console's key
    events."""

    def __init__(self, args, env):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", Screen.ROWS, Screen.COLS, 0, 0))
        # Keys go to the console unechoed from the first one on (Wine's
        # console sets the terminal so itself, once it runs); the interrupt
        # character stays a signal, as on the sysop's own terminal.
        mode = termios.tcgetattr(slave)
        mode[3] &= ~(termios.ECHO | termios.ICANON)
        termios.tcsetattr(slave, termios.TCSANOW, mode)
        env = dict(env, TERM="xterm")
        # A session of its own whose controlling terminal this is (setsid
        # -c), so that the terminal's interrupt reaches its programs.
        self.proc = subprocess.Popen(["setsid", "-c"] + args, stdin=slave, stdout=slave,
                                     stderr=slave, env=env, close_fds=True)
        os.close(slave)
        self.fd = master
        self.screen = Screen()
        self.out = b""

    def pump(self, deadline):
        if self.fd is None:
            return
        ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: every program on the terminal has ended
            data = b""
        if not data:
            os.close(self.fd)
            self.fd = None
            return
        self.out += data
        self.screen.feed(data)

    def wait_for(self, what, test, timeout=30.0):
        """Pumps until test(screen) holds; `what` names it in the failure."""
        deadline = time.monotonic() + timeout
        while not test(self.screen):
            if self.fd is None or time.monotonic() >= deadline:
                raise Failed(f"the console never showed {what}; it shows:\n{self.text()}")
            self.pump(deadline)

    def expect(self, text, rows=range(1, Screen.ROWS + 1), timeout=30.0):
        self.wait_for(repr(text), lambda s: any(text in s.line(r) for r in rows), timeout)

    def send(self, keys):
        os.write(self.fd, keys.encode("latin-1"))

    def text(self):
        return self.screen.text()

    def finish(self, timeout=30.0):
        """Waits for the program's end and for the terminal's (when the last
        program on it has let it go), drawing what comes until then."""
        deadline = time.monotonic() + timeout
        while self.fd is not None and time.monotonic() < deadline:
            self.pump(min(deadline, time.monotonic() + 0.1))
        self.close()

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, 9)  # the programs on the terminal
            except ProcessLookupError:  # no session of its own yet
                self.proc.kill()
        self.proc.wait()
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


class Host:
    """door_host.exe: one caller accepted, DOOR32.SYS written, ovend.exe
    started on the inherited socket; or, with caller=False, ovend.exe
    started on the host's own console for the sysop's session. Its report
    lines arrive in a queue. On a console (console=True: a Console of its
    own, which the door shares) the report comes through a file."""

    started = []  # every host of the scenario, stopped at its end

    def __init__(self, run, build, folder, node, record, name, grant=None, kill_when=None,
                 door=None, door_args=None, line=None, drop="DOOR32.SYS", env=None,
                 console=False, caller=True, event_when=None):
        self.folder = folder
        self.node = node
        extra = env or {}
        env = {k: v for k, v in os.environ.items() if not k.startswith("OVEND_")}
        env.update(extra)
        env["OVEND_GRANT_COMMAND"] = windows_path(os.path.join(build, "door_host.exe"))
        if grant:
            env["DOOR_HOST_GRANT"] = grant
        args = run + [os.path.join(build, "door_host.exe"), "session" if caller else "console",
                      "--door", door or windows_path(os.path.join(build, "ovend.exe")),
                      "--dir", windows_path(folder)]
        if caller:
            args += ["--drop", f"NODE{node}\\{drop}",
                     "--node", str(node), "--record", str(record), "--name", name,
                     "--alias", name.split()[0].lower(),
                     "--door-output", windows_path(os.path.join(folder, f"door{node}.out"))]
        if event_when:
            args += ["--event-when", windows_path(event_when)]
        if kill_when:
            args += ["--kill-when", windows_path(kill_when)]
        if line:
            args += ["--line", line]
        self.lines = queue.Queue()
        self.console = None
        self.errors = os.path.join(folder, f"host{node}.err")
        if console:
            # The console is the door's screen: the report goes to a file.
            self.report_file = os.path.join(folder, f"host{node}.report")
            args += ["--report", windows_path(self.report_file)]
            args += ["--"] + (door_args or [f"NODE{node}.CFG"])
            self.console = Console(args, env)
            self.proc = self.console.proc
            Host.started.append(self)
            threading.Thread(target=self._tail, daemon=True).start()
            return
        args += ["--"] + (door_args or [f"NODE{node}.CFG"])
        # Wine's own messages go to a file: a pipe nobody reads would fill.
        with open(self.errors, "wb") as err:
            self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, env=env)
        Host.started.append(self)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.decode("latin-1").strip())
        self.lines.put(None)

    def _tail(self):
        """The report file's lines as they come, until the host ends."""
        done = 0
        while True:
            ended = self.proc.poll() is not None
            data = dd.read(self.folder, self.report_file) or b""
            complete = data[:data.rfind(b"\n") + 1]
            for line in complete[done:].decode("latin-1").splitlines():
                self.lines.put(line.strip())
            done = len(complete)
            if ended:
                break
            time.sleep(0.05)
        self.lines.put(None)

    def report(self, word, timeout=60.0):
        """The value after the first report line starting with `word`."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None:
                self.stop()
                err = (dd.read(self.folder, self.errors) or b"").decode("latin-1")[-2000:]
                if self.console:
                    err += "\nthe console shows:\n" + self.console.text()
                raise Failed(f"node {self.node}: no {word} from the host; it says: {err.strip()}"
                             f"\nthe door's output: {self.door_output()}")
            if line.split()[:1] == [word]:
                return line[len(word):].strip()

    def door_output(self):
        return (dd.read(self.folder, f"door{self.node}.out") or b"").decode("latin-1")

    def stop(self):
        if self.console:
            self.console.close()
            return
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def finish(self, timeout=60.0):
        """The door's exit code once it has ended."""
        code = int(self.report("EXIT", timeout))
        if self.console:
            self.console.finish(timeout)
            return code
        self.proc.wait(timeout)
        self.proc.stdout.close()
        return code


class Caller:
    """The caller's end of the TCP connection: what the door shows, without
    the control sequences a terminal would not show."""

    def __init__(self, host):
        port = int(host.report("PORT"))
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.begin(host)

    def begin(self, host):
        """Nothing seen yet from the door on the host."""
        self.host = host
        self.out = b""
        self.mark = 0
        self.ended = False

    def pump(self, deadline):
        ready, _, _ = select.select([self.sock], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.ended = True
        self.out += data

    def visible(self):
        return dd.HIDDEN.sub(b"", self.out).decode("latin-1")

    def expect_one_of(self, texts, timeout=30.0):
        """The index of the first of `texts` to show after the mark (the mark
        moves past it)."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.visible()
            hits = [(text.find(t, self.mark), i) for i, t in enumerate(texts)]
            hits = [(at, i) for at, i in hits if at >= 0]
            if hits:
                at, i = min(hits)
                self.mark = at + len(texts[i])
                return i
            if self.ended or time.monotonic() >= deadline:
                raise Failed(f"node {self.host.node}: {texts} never showed; the screen ends with:\n"
                             f"{text[-800:]}\nthe door's output: {self.host.door_output()}")
            self.pump(deadline)

    def expect(self, text, timeout=30.0):
        self.expect_one_of([text], timeout)

    def rest(self, length=40):
        """The text right after the mark."""
        return self.visible()[self.mark:self.mark + length]

    def send(self, data):
        self.sock.sendall(data.encode("latin-1"))

    def hang_up(self):
        self.sock.close()

    def wait_end(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while not self.ended and time.monotonic() < deadline:
            self.pump(deadline)
        self.sock.close()
        check(self.ended, f"node {self.host.node}: the door kept the line open")


class SerialCaller(Caller):
    """The caller at the far end of the BBS's serial port: the master of the
    pseudo-terminal behind it."""

    def __init__(self, host, pty):
        self.pty = pty
        self.begin(host)

    def pump(self, deadline):
        data = self.pty.read(deadline - time.monotonic()) if self.pty.master is not None else None
        if data is None:
            self.ended = True
        else:
            self.out += data

    def send(self, data):
        self.pty.write(data.encode("latin-1"))

    def hang_up(self):
        self.pty.hang_up()


@contextlib.contextmanager
def serial_port(run, number, lines=None):
    """COM port `number` of a Wine prefix of the scenario's own, a
    pseudo-terminal whose far end is yielded with the environment that
    names the prefix. With lines (wine_serial.ModemLines), the port is
    cabled to the caller's modem, the end "caller", whose DTR and RTS are
    on: the environment gives Wine the lines too."""
    pty, prefix = ws.Pty(), None
    try:
        prefix = ws.Prefix(run[0], {number: pty.device})
        env = {"WINEPREFIX": prefix.path}
        if lines:
            lines.cable(pty.device, "caller")
            lines.set("caller", dtr=True, rts=True)
            modelled = lines.env()
            env.update((k, modelled[k]) for k in ("LD_PRELOAD", "OVEND_TEST_MODEM_LINES"))
        yield pty, env
    finally:
        # The prefix's Wine server first: it ends the door and the host.
        if prefix:
            prefix.close()
        pty.close()


def log_of(folder):
    return dd.lines_of(dd.read(folder, "OVEND.LOG"))


def sales_of(folder, code):
    return [s.split("\t") for s in dd.lines_of(dd.read(folder, "OVEND.SAL")) if f"\t{code}\t" in s]


def count(lines, part):
    return sum(1 for line in lines if part in line)


def check_lists(folder, active_file, active, used_file, retired):
    """The code is in the used list once and in the active list no more; no
    journal or work file of a list is left."""
    check(dd.lines_of(dd.read(folder, active_file)) == [c for c in active if c != retired],
          f"{active_file} holds {dd.lines_of(dd.read(folder, active_file))}")
    check(dd.lines_of(dd.read(folder, used_file)) == [retired],
          f"{used_file} holds {dd.lines_of(dd.read(folder, used_file))}")
    left = [n for n in os.listdir(folder) if n.upper().endswith(".JNL") or
            re.match(r"\.(ACT10|ACT25)\.SID\.", n, re.I)]
    check(not left, f"{left} left in the BBS directory")


def redeem25(caller, code):
    caller.expect(dd.MENU_PROMPT.decode())
    caller.send("5")
    caller.expect("ENTER A VALID $25.00 CODE:")
    caller.send(code)


def scenario_session(run, build, folder):
    """Over the inherited socket, the caller's own telnet connection (byte
    255 goes out doubled), a $25.00 code redeemed, the grant command run
    with the caller's arguments (a name with a blank, an empty title), then
    the caller hangs up at the menu."""
    lay_out(folder, 1)
    dd.write(folder, "access.txt", ["box \xff end"])
    grants = os.path.join(folder, "grants.txt")
    host = Host(run, build, folder, 1, 2, "Dana Whitfield", grant="record " + windows_path(grants))
    caller = Caller(host)
    host.report("STARTED")
    drop = dd.read(folder, "NODE1/DOOR32.SYS")
    caller.expect(dd.MENU_PROMPT.decode())
    caller.send("2")
    caller.expect("to Continue")
    check(b"box \xff\xff end" in caller.out, "byte 255 did not go out doubled")
    caller.send("\r")
    redeem25(caller, "2500003")
    shown, iso = months_from_today(12)
    caller.expect(THANKS + shown)
    caller.expect(dd.MENU_PROMPT.decode())
    caller.hang_up()
    check(host.finish() == 0, "the door's exit code is not 0")

    check(dd.read(folder, "NODE1/DOOR32.SYS") == drop, "DOOR32.SYS was changed")
    check_redeemed_then_hung_up(folder, "Dana Whitfield", 2, "dana", iso)


def check_redeemed_then_hung_up(folder, name, record, alias, iso):
    """The $25.00 code 2500003 redeemed for the caller, the grant command
    run for it, and the session ended by carrier loss."""
    check_lists(folder, "ACT25.SID", ACTIVE25, "USED25.TXT", "2500003")
    recorded = dd.lines_of(dd.read(folder, "grants.txt"))
    want = f"<subscription><25><{record}><{name}><30><12><{iso}><today><30><><{alias}>"
    check(recorded == [want], f"the grant command was run with {recorded}, not [{want!r}]")
    sold = sales_of(folder, "2500003")
    check(len(sold) == 1 and sold[0][-1] == "grant command", f"the sales hold {sold}")
    log = log_of(folder)
    check(count(log, f"{name} ENTERED DOOR AT ") == 1, f"no session header in {log}")
    check(count(log, f"GRANTED A SUBSCRIPTION FOR THE $25.00 CODE 2500003 TO USER RECORD {record}")
          == 1, f"no grant line in {log}")
    check("GRANT COMMAND OUTPUT: recorded" in [l.split("] ", 1)[-1] for l in log],
          f"the grant command's output is not logged: {log}")
    check(count(log, "APPLY BY HAND") == 0, f"a grant to apply by hand: {log}")
    check(re.search(name + r" EXITED THE DOOR AT \d\d:\d\d:\d\d ON [\d-]+\. CARRIER LOST\.",
                    "\n".join(log)), f"no carrier-lost line in {log}")


def scenario_race(run, build, folder):
    """Two nodes, one $10.00 code, the subscription chosen on both at the
    same moment: one gets it, the other is told it is invalid."""
    lay_out(folder, 2)
    code = "1000002"
    names = ["Dana Whitfield", "Lee Okafor"]
    hosts = [Host(run, build, folder, n + 1, n + 2, names[n],
                  grant="record " + windows_path(os.path.join(folder, f"grants{n + 1}.txt")))
             for n in range(2)]
    callers = [Caller(h) for h in hosts]
    for c in callers:
        c.expect(dd.MENU_PROMPT.decode())
        c.send("4")
    for c in callers:
        c.expect("ENTER A VALID $10.00 CODE:")
        c.send(code)
    for c in callers:
        c.expect("<1 or 2>")
    for c in callers:
        c.send("1")
    won = [c.expect_one_of([THANKS, INVALID]) == 0 for c in callers]
    check(won.count(True) == 1, f"winners: {won}")
    for c in callers:
        c.expect(dd.MENU_PROMPT.decode())
        c.send("Q")
    for c in callers:
        c.wait_end()
    for h in hosts:
        check(h.finish() == 0, f"node {h.node}: the door's exit code is not 0")

    check_lists(folder, "ACT10.SID", ACTIVE10, "USED10.TXT", code)
    check(len(sales_of(folder, code)) == 1, f"the sales hold {sales_of(folder, code)}")
    log = log_of(folder)
    for n, name in enumerate(names):
        grants = dd.lines_of(dd.read(folder, f"grants{n + 1}.txt"))
        check(len(grants) == (1 if won[n] else 0), f"node {n + 1}'s grant command ran for {grants}")
        check(count(log, f"{name} ENTERED AN INVALID CODE!") == (0 if won[n] else 1),
              f"{name}'s invalid code in {log}")
        check(count(log, f"{name} EXITED THE DOOR AT ") == 1, f"{name}'s exit in {log}")
    check(count(log, f"CODE {code} TO USER RECORD") == 1, f"grant lines in {log}")


def scenario_crash(run, build, folder):
    """The door killed while its grant command runs: the claim's journal
    record stands, and the next session on the node finishes it."""
    lay_out(folder, 1)
    flag = os.path.join(folder, "grant.pid")
    host = Host(run, build, folder, 1, 2, "Dana Whitfield", grant="block " + windows_path(flag),
                kill_when=flag)
    caller = Caller(host)
    redeem25(caller, "2500003")
    caller.expect(THANKS)
    host.report("KILLED")
    check(host.finish() != 0, "the door was not killed")
    left = [n for n in os.listdir(folder) if n.upper().endswith(".JNL")]
    check(left == ["ACT25.SID.JNL"], f"the kill left the journals {left}")
    check(not sales_of(folder, "2500003"), "the sale was recorded before the kill")
    caller.hang_up()
    before = len(log_of(folder))

    nxt = Host(run, build, folder, 1, 3, "Next Caller",
               grant="record " + windows_path(os.path.join(folder, "grants.txt")))
    caller = Caller(nxt)
    caller.expect(dd.MENU_PROMPT.decode())
    caller.send("Q")
    caller.wait_end()
    check(nxt.finish() == 0, "the next session's exit code is not 0")

    check_lists(folder, "ACT25.SID", ACTIVE25, "USED25.TXT", "2500003")
    sold = sales_of(folder, "2500003")
    check(len(sold) == 1 and sold[0][-1] == "by hand", f"the sales hold {sold}")
    log = log_of(folder)[before:]
    check(count(log, "FINISHED AN INTERRUPTED STEP") >= 1, f"nothing finished: {log}")
    check(count(log, "APPLY BY HAND (GRANT INTERRUPTED)") == 1 and
          count(log, "CODE 2500003") >= 1, f"no APPLY BY HAND line for the code: {log}")
    check(not dd.read(folder, "grants.txt"), "the next session ran a grant command")


def scenario_batch(run, build, folder):
    """The door folder as the release lays it out, ovend.bat beside
    ovend.exe, started the way a host runs a batch file: through the
    command interpreter, with the node number."""
    lay_out(folder, 2)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist", "windows")
    shutil.copy(os.path.join(source, "ovend.bat"), folder)
    shutil.copy(os.path.join(build, "ovend.exe"), folder)
    host = Host(run, build, folder, 2, 3, "Lee Okafor", grant="record nothing",
                door="C:\\windows\\system32\\cmd.exe",
                door_args=["/c", windows_path(os.path.join(folder, "ovend.bat")), "2"])
    caller = Caller(host)
    caller.expect(dd.MENU_PROMPT.decode())
    caller.send("Q")
    caller.wait_end()
    check(host.finish() == 0, "the batch file's exit code is not 0")
    log = log_of(folder)
    check(count(log, "Lee Okafor ENTERED DOOR AT ") == 1 and
          count(log, "Lee Okafor EXITED THE DOOR AT ") == 1, f"node 2's session is not in {log}")


def redeem_then_hang_up(caller, host):
    """The caller redeems the $25.00 code 2500003, hangs up at the menu, and
    the door sees the carrier go (within the time a sysop would expect, far
    below the door's inactivity limit); the ISO date of the new expiry."""
    redeem25(caller, "2500003")
    shown, iso = months_from_today(12)
    caller.expect(THANKS + shown)
    caller.expect(dd.MENU_PROMPT.decode())
    caller.hang_up()
    check(host.finish(timeout=20) == 0, "the door's exit code is not 0")
    return iso


def scenario_serial_port(run, build, folder):
    """UART mode, as a BBS runs a door that drives the modem's port itself:
    TRIBBS.SYS names COM1, OVEND_COM1 names the port the BBS's modem is on
    (COM5 of the scenario's Wine prefix). A $25.00 code redeemed over it,
    the caller hangs up at the menu."""
    lay_out(folder, 1, door32=False)
    grants = os.path.join(folder, "grants.txt")
    with serial_port(run, 5) as (pty, env):
        env["OVEND_COM1"] = "COM5"
        host = Host(run, build, folder, 1, 2, "Caller 2", grant="record " + windows_path(grants),
                    line="none", drop="TRIBBS.SYS", env=env)
        caller = SerialCaller(host, pty)
        host.report("STARTED")
        iso = redeem_then_hang_up(caller, host)
    check_redeemed_then_hung_up(folder, "Caller 2", 2, "", iso)


def scenario_serial_handle(run, build, folder):
    """The host holds the caller's serial port (COM7 of the scenario's Wine
    prefix) and hands the door its handle in DOOR32.SYS with comm type 1. A
    $25.00 code redeemed over it, the caller hangs up at the menu."""
    lay_out(folder, 1)
    grants = os.path.join(folder, "grants.txt")
    with serial_port(run, 7) as (pty, env):
        host = Host(run, build, folder, 1, 2, "Dana Whitfield",
                    grant="record " + windows_path(grants), line="serial:COM7", env=env)
        caller = SerialCaller(host, pty)
        host.report("STARTED")
        drop = dd.read(folder, "NODE1/DOOR32.SYS")
        check(drop.startswith(b"1\r\n"), f"DOOR32.SYS is {drop!r}")
        iso = redeem_then_hang_up(caller, host)
    check(dd.read(folder, "NODE1/DOOR32.SYS") == drop, "DOOR32.SYS was changed")
    check_redeemed_then_hung_up(folder, "Dana Whitfield", 2, "dana", iso)


def scenario_serial_carrier(run, build, folder):
    """UART mode on a COM port with modem lines (COM6): the BBS left the
    port's DTR down, and the door raises it for the session. A $25.00 code
    redeemed; then, while the caller types a $10.00 code, the caller's
    modem drops DCD, the line itself staying open: the door ends with
    carrier lost, TRIBBS.SYS written back with the level the code gave,
    and DTR still up after the door closed the port."""
    lay_out(folder, 1, door32=False)
    grants = os.path.join(folder, "grants.txt")
    lines = ws.ModemLines(os.path.join(build, "modem_lines.so"))
    try:
        with serial_port(run, 6, lines) as (pty, env):
            env["OVEND_COM1"] = "COM6"
            check(not lines.outputs(pty.device), "the port's DTR is up before the door opens it")
            host = Host(run, build, folder, 1, 2, "Caller 2",
                        grant="record " + windows_path(grants), line="none", drop="TRIBBS.SYS",
                        env=env)
            caller = SerialCaller(host, pty)
            host.report("STARTED")
            redeem25(caller, "2500003")
            shown, iso = months_from_today(12)
            caller.expect(THANKS + shown)
            caller.expect(dd.MENU_PROMPT.decode())
            check("dtr" in lines.outputs(pty.device), "the door did not raise DTR")
            caller.send("4")
            caller.expect("ENTER A VALID $10.00 CODE:")
            caller.send("100")
            caller.expect("100")
            lines.set("caller", dtr=False)
            check(host.finish(timeout=20) == 0, "the door's exit code is not 0")
            check("dtr" in lines.outputs(pty.device),
                  "the door dropped DTR when it closed the port")
    finally:
        lines.close()
    check_redeemed_then_hung_up(folder, "Caller 2", 2, "", iso)
    check(dd.lines_of(dd.read(folder, "ACT10.SID")) == ACTIVE10, "a $10.00 code was retired")
    tribbs = dd.lines_of(dd.read(folder, "NODE1/TRIBBS.SYS"))
    check(len(tribbs) == 18 and tribbs[3] == "30", f"TRIBBS.SYS was not written back: {tribbs}")


# The sysop's keys as an xterm sends them; Wine's console turns them into
# key events with the PC's scan codes.
KEY_UP, KEY_RIGHT, KEY_HOME = "\x1b[A", "\x1b[C", "\x1b[H"
KEY_F5, KEY_F8, KEY_F9, KEY_F10 = "\x1b[15~", "\x1b[19~", "\x1b[20~", "\x1b[21~"
TEXT_ROWS, STATUS, KEYS = range(1, 24), [24], [25]


def lay_out_local(folder):
    """One node whose TRIBBS.SYS describes a caller at the BBS's own
    keyboard (speed 0): the door opens no line, and still writes the drop
    file back at the end."""
    dd.lay_out_bbs(folder, nodes=1)
    tribbs = dd.tribbs(2, "Dana Whitfield", 1)
    tribbs[12] = tribbs[13] = "0"
    dd.write(folder, "NODE1/TRIBBS.SYS", tribbs)


def minutes_left(screen):
    """The minutes left on the status bar (row 25, columns 70 to 73)."""
    field = screen.line(25)[69:73].strip()
    return int(field) if field.isdigit() else None


def raise_event(flag, name):
    """Asks the host for the console event `name`: the flag's name appears
    with the whole text in it."""
    with open(flag + ".new", "w") as f:
        f.write(name)
    os.rename(flag + ".new", flag)


def local_session(run, build, folder):
    """The sysop's session at the console, until the sysop has raised the
    caller's level by one: the host, its console, and the flag that raises
    a console event."""
    lay_out_local(folder)
    flag = os.path.join(folder, "event.flag")
    host = Host(run, build, folder, 1, 2, "Dana Whitfield", console=True, caller=False,
                event_when=flag)
    console = host.console
    host.report("STARTED")
    console.expect(dd.MENU_PROMPT.decode(), TEXT_ROWS)
    console.expect("(LOCAL) Dana Whitfield", STATUS)
    console.expect("Sec(0)=10", KEYS)
    console.send(KEY_RIGHT)
    console.expect("Sec(0)=11", KEYS)
    return host, console, flag


def check_written_back(folder, minutes):
    """TRIBBS.SYS holds the level the sysop gave and the minutes left (the
    60 at entry less a minute when the clock's minute changed)."""
    tribbs = dd.lines_of(dd.read(folder, "NODE1/TRIBBS.SYS"))
    check(len(tribbs) == 18 and tribbs[3] == "11", f"TRIBBS.SYS was not written back: {tribbs}")
    check(tribbs[6] in (str(minutes), str(minutes - 1)),
          f"TRIBBS.SYS gives {tribbs[6]} minutes left, not {minutes}")
    log = log_of(folder)
    check(re.search(r"Dana Whitfield EXITED THE DOOR AT \d\d:\d\d:\d\d ON [\d-]+\. CARRIER LOST\.",
                    "\n".join(log)), f"no carrier-lost line in {log}")


def scenario_console(run, build, folder):
    """The sysop's own session on the door's console (Wine gives a program
    started on a terminal a console drawn there): the screen and the status
    bar, the sysop's keys (a level up, five minutes more, the help bar and
    back, the local display off and on), Ctrl-C, which is no end, the sysop's shell, and CTRL_BREAK while
    it runs: the shell ended, carrier lost, the drop file written back."""
    host, console, flag = local_session(run, build, folder)
    console.wait_for("the minutes left", lambda s: minutes_left(s) is not None)
    left = minutes_left(console.screen)
    console.send(KEY_UP)
    console.wait_for("five minutes more", lambda s: minutes_left(s) in (left + 4, left + 5))
    console.send(KEY_HOME)
    console.expect("F8=Dump", KEYS)
    console.send(KEY_HOME)
    console.expect("HOME=Help", KEYS)
    # The local display off (the console cleared) and on again (the status
    # bar drawn, the rest left blank).
    console.send(KEY_F9)
    console.wait_for("the local display off", lambda s: not s.text().strip())
    console.send(KEY_F9)
    console.expect("HOME=Help", KEYS)
    check(not any(console.screen.line(r).strip() for r in TEXT_ROWS),
          "the menu came back with the local display:\n" + console.text())
    # Ctrl-C on the terminal reaches the door as CTRL_C_EVENT (Wine turns
    # the terminal's interrupt into one): the session goes on.
    console.send("\x03")
    console.send(KEY_HOME)
    console.expect("F8=Dump", KEYS)
    console.send(KEY_HOME)
    console.expect("HOME=Help", KEYS)

    # The sysop's shell on the console; CTRL_BREAK while it runs ends it
    # and the session.
    console.send(KEY_F5)
    console.expect(">", range(1, 4))
    console.send("echo in the shell\r")
    console.expect("in the shell")
    raise_event(flag, "break")
    host.report("EVENT")
    host.report("HANDLED")
    check(host.finish() == 0, "the door's exit code is not 0")
    check(b"Carrier lost ..." in console.out, "the console never showed the carrier loss:\n" + console.text())
    check_written_back(folder, 65)


def scenario_close(run, build, folder):
    """The console window closed in the session: the door's handler holds
    the close until the session has ended, so that when Windows then ends
    the process (the host does it, as Windows would, once the handler
    returns) the drop file has been written back."""
    host, console, flag = local_session(run, build, folder)
    raise_event(flag, "close")
    host.report("EVENT")
    host.report("HANDLED")
    code = host.finish()
    check(code in (0, 0xC000013A), f"the door's exit code is {code:#x}")
    check_written_back(folder, 60)


def scenario_sysop(run, build, folder):
    """A caller on the inherited socket and the sysop at the door's console:
    the console shows the caller's screens and the status bar, the caller's
    bytes of the F8 key are no key, the sysop leaves to the shell and comes
    back, chats with the caller (the sysop's Escape ends the chat), and the
    sysop's F8 drops the caller."""
    lay_out(folder, 1)
    host = Host(run, build, folder, 1, 2, "Dana Whitfield", console=True)
    console = host.console
    caller = Caller(host)
    caller.expect(dd.MENU_PROMPT.decode())
    console.expect(dd.MENU_PROMPT.decode(), TEXT_ROWS)
    console.expect("(38400) Dana Whitfield", STATUS)
    console.expect("HOME=Help", KEYS)
    caller.send("1")
    caller.expect("to Continue")
    console.expect("to Continue", TEXT_ROWS)
    caller.send(KEY_F8)
    caller.send("\r")
    caller.expect(dd.MENU_PROMPT.decode())
    # The sysop's shell, and back.
    console.send(KEY_F5)
    caller.expect("Sysop has exited to DOS ...")
    console.expect(">", range(1, 4))
    console.send("exit\r")
    caller.expect("I'm back. Thanks for waiting!")
    console.expect("I'm back. Thanks for waiting!", TEXT_ROWS)
    console.expect("HOME=Help", KEYS)
    caller.expect("to Continue")
    caller.send("\r")
    caller.expect(dd.MENU_PROMPT.decode())
    console.send(KEY_RIGHT)
    console.expect("Sec(0)=11", KEYS)
    # A chat: what the sysop types reaches the caller and the other way
    # round; the sysop's Escape ends it.
    console.send(KEY_F10)
    caller.expect("Sysop CHAT active at ")
    console.expect("Sysop CHAT active at ", TEXT_ROWS)
    console.send("hello from the sysop\r")
    caller.expect("hello from the sysop")
    caller.send("hello from the caller\r")
    console.expect("hello from the caller", TEXT_ROWS)
    console.send("\x1b")
    caller.expect("Sysop CHAT ended at ")
    console.expect("Sysop CHAT ended at ", TEXT_ROWS)
    caller.expect("to Continue")
    caller.send("\r")
    caller.expect(dd.MENU_PROMPT.decode())
    console.send(KEY_F8)
    caller.expect("Thank you for using OMBRAL VEND FOR TRIBBS")
    caller.wait_end()
    check(host.finish() == 0, "the door's exit code is not 0")
    log = log_of(folder)
    check(re.search(r"Dana Whitfield EXITED THE DOOR AT [\d:]+ ON [\d-]+\. DROPPED BY THE SYSOP \(F8\)\.",
                    "\n".join(log)), f"no line of the sysop's F8 in {log}")


SCENARIOS = {"session": scenario_session, "race": scenario_race, "crash": scenario_crash,
             "batch": scenario_batch, "serial-port": scenario_serial_port,
             "serial-handle": scenario_serial_handle, "serial-carrier": scenario_serial_carrier,
             "console": scenario_console,
             "close": scenario_close, "sysop": scenario_sysop}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--keep", action="store_true",
                        help="keep the BBS folder of a scenario that fails")
    parser.add_argument("scenarios", nargs="*", metavar="scenario")
    args = parser.parse_args()
    unknown = [s for s in args.scenarios if s not in SCENARIOS]
    if unknown:
        parser.error(f"no scenario {unknown} (there are {', '.join(SCENARIOS)})")
    build = os.path.abspath(args.build)
    run = [args.wine or os.path.join(build, "wine-run")]
    failed = 0
    for name in args.scenarios or list(SCENARIOS):
        folder = tempfile.mkdtemp(prefix=f"ovend-windows-{name}-")
        try:
            SCENARIOS[name](run, build, folder)
            print(f"{name}: ok")
        except (Failed, OSError, subprocess.SubprocessError) as e:
            failed += 1
            err = dd.lines_of(dd.read(folder, "LINTEL.ERR"))
            print(f"{name}: FAILED: {e}\n  OVEND.LOG:\n    " + "\n    ".join(log_of(folder)) +
                  "\n  LINTEL.ERR:\n    " + "\n    ".join(err))
            if args.keep:
                print(f"  kept in {folder}")
                folder = None
        finally:
            for host in Host.started:
                host.stop()
            Host.started.clear()
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
