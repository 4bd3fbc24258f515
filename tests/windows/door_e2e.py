#!/usr/bin/env python3
"""The Windows door end to end under Wine, started the way a Windows BBS
starts a DOOR32.SYS door: door_host.exe (tests/windows/door_host.cpp)
accepts the caller's TCP connection on loopback, writes DOOR32.SYS with
comm type 2 and the connection's socket handle, and starts ovend.exe with
the handle inherited. This script is the caller on the other end of that
connection, and checks the screens, the lists, OVEND.LOG, the sales and
the drop file after each session.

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

The serial scenarios run in a Wine prefix of their own whose COM port is a
pseudo-terminal this script holds the other end of (tests/windows/
wine_serial.py); the caller hangs up by closing it.

BUILD holds ovend.exe and door_host.exe; PROGRAM runs a Windows program
(default: BUILD/wine-run, the build's own Wine wrapper). Exit status 0
when every scenario holds.
"""
import argparse
import contextlib
import datetime
import os
import queue
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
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


class Host:
    """door_host.exe: one caller accepted, DOOR32.SYS written, ovend.exe
    started on the inherited socket. Its report lines arrive in a queue."""

    started = []  # every host of the scenario, stopped at its end

    def __init__(self, run, build, folder, node, record, name, grant=None, kill_when=None,
                 door=None, door_args=None, line=None, drop="DOOR32.SYS", env=None):
        self.folder = folder
        self.node = node
        extra = env or {}
        env = {k: v for k, v in os.environ.items() if not k.startswith("OVEND_")}
        env.update(extra)
        env["OVEND_GRANT_COMMAND"] = windows_path(os.path.join(build, "door_host.exe"))
        if grant:
            env["DOOR_HOST_GRANT"] = grant
        args = run + [os.path.join(build, "door_host.exe"), "session",
                      "--door", door or windows_path(os.path.join(build, "ovend.exe")),
                      "--dir", windows_path(folder), "--drop", f"NODE{node}\\{drop}",
                      "--node", str(node), "--record", str(record), "--name", name,
                      "--alias", name.split()[0].lower(),
                      "--door-output", windows_path(os.path.join(folder, f"door{node}.out"))]
        if kill_when:
            args += ["--kill-when", windows_path(kill_when)]
        if line:
            args += ["--line", line]
        args += ["--"] + (door_args or [f"NODE{node}.CFG"])
        # Wine's own messages go to a file: a pipe nobody reads would fill.
        self.errors = os.path.join(folder, f"host{node}.err")
        with open(self.errors, "wb") as err:
            self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, env=env)
        Host.started.append(self)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.decode("latin-1").strip())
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
                with open(self.errors, "rb") as f:
                    err = f.read().decode("latin-1")[-2000:]
                raise Failed(f"node {self.node}: no {word} from the host; it says: {err.strip()}"
                             f"\nthe door's output: {self.door_output()}")
            if line.split()[:1] == [word]:
                return line[len(word):].strip()

    def door_output(self):
        return (dd.read(self.folder, f"door{self.node}.out") or b"").decode("latin-1")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def finish(self, timeout=60.0):
        """The door's exit code once it has ended."""
        code = int(self.report("EXIT", timeout))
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
def serial_port(run, number):
    """COM port `number` of a Wine prefix of the scenario's own, a
    pseudo-terminal whose far end is yielded with the environment that
    names the prefix."""
    pty, prefix = ws.Pty(), None
    try:
        prefix = ws.Prefix(run[0], {number: pty.device})
        yield pty, {"WINEPREFIX": prefix.path}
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


SCENARIOS = {"session": scenario_session, "race": scenario_race, "crash": scenario_crash,
             "batch": scenario_batch, "serial-port": scenario_serial_port,
             "serial-handle": scenario_serial_handle}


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
