#!/usr/bin/env python3
"""Benchmarks of the real door binary, driven over a pseudo-terminal in
FOSSIL mode (/FD, the connection on standard I/O), the way a Linux BBS runs
it, each figure side by side with its baseline in the same run:

  redeem   a $25.00 redemption against active lists of 10,000, 1,000,000
           and 10,000,000 codes, from the code's last key to "Thank you!",
           against `grep -vx CODE list > work && mv work list` on the same
           file, the C floor of a durable claim that rewrites the list (read
           to the code, copy around its line, fsync the work file, rename,
           fsync the directory, append and fsync the used list) and what a
           claim cannot do without (the scan that finds the code and one
           fdatasync of a small record), both timed inside the C program,
           and the latter once more behind a pseudo-terminal, timed from
           the last key to its "Thank you!" as the door is; peak memory
           (ru_maxrss) of the door.
           Goals: at most 1.3 times scan + fdatasync (at the caller) at
           every size, at 10k
           at most 1.5 times the C floor, 1M and 10M at most 0.5 times
           grep+mv; peak at most 4 MB, flat in the list's size.
  nodes    32 nodes redeem codes of their own from one 1M-code list, in
           rounds in which every node sends its code's last key at once:
           the caller's wait (last key to "Thank you!") p50 and p99, and the
           claim rate, the round's claims over the window from its first
           last key to its last "Thank you!" (the door's 2-second pause
           after a grant falls between the windows). Goals: p99 under
           100 ms; at least 4 times the 117 a second the nodes made when
           every claim rewrote the list.
  startup  exec to the whole menu at the caller, against a static C program
           that writes the same bytes; the system calls of both to the
           menu, the start-up's log writes, directory listings and probe,
           `ovend --version` against a static C program writing its line;
           the writes the door makes for the menu and for a field's echo
           of a key (strace, installed when missing).
           Goals: at most 1.2 times the C program and 60 system calls; the
           log lines in one write; no listing; no probe; one write a menu,
           one a key.
  echo     a key in a field until its echo is back, against a raw-mode C
           echo loop. Goal: p50 at most 1.2 times the C loop's.
  idle     wake-ups of a door sitting at the menu prompt (the voluntary
           context switches the kernel counts). Goal: at most 2 a minute.
           With `all` it runs beside the others.

  bench/door_bench.py [--binary build-release/ovend] [--runs N] [--sizes ...]
                      [--idle-seconds S] [--install-strace] [--nodes 32] [--node-rounds 5]
                      [redeem|nodes|startup|echo|idle|all]

The times are taken by door_bench_tools.c (compiled here with cc), so no
Python stands between the pseudo-terminal and the clock. Build the door as
it is packaged first (scripts/release.sh, or cmake -DCMAKE_BUILD_TYPE=Release
-DOVEND_STATIC_RUNTIME=ON). Exit code 1 when a goal is missed.
"""
import argparse
import os
import pty
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MENU_PROMPT = b"ENTER NUMBER...(Q) TO QUIT:"
CODE_PROMPT = b"ENTER A VALID $25.00 CODE:"
THANK_YOU = b"Thank you! Your subscription will expire on "
# What a terminal does not show: escape sequences, NUL and other controls.
HIDDEN = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b.|[\x00-\x08\x0b\x0c\x0e-\x1f]")
LIST_SIZES = (10_000, 1_000_000, 10_000_000)
CODE_LINE = 9  # seven digits and CR LF
# Redemptions a second that 32 nodes made on one 1M-code list when every
# claim rewrote and flushed the whole list under its lock (the best of 8 to
# 32 nodes): the many-node goal is four times this.
NODE_RATE_BEFORE = 117


def verdict(ok):
    return "met" if ok else "MISSED"


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def lay_out_bbs(folder):
    """A TRIBBS.SYS BBS for one remote ANSI caller (not the sysop)."""
    os.makedirs(os.path.join(folder, "BBS", "DISPLAY"), exist_ok=True)
    config = ["TRIBBS.SYS", "Bench BBS", "Ray", "Morland", "SUBS", "20", "30", "3", "12",
              "15", "30", "BBS", "BBS", "1", "Ombral Terminal", "OMTERM",
              "1-900-555-0110", "1-900-555-0125", "Numbers provided by Premium Line Services"]
    tribbs = ["2", "Dana Whitfield", "BENCH", "10", "N", "Y", "60", "555-0199", "Ombral Point",
              "04/12/71", "1", "1", "38400", "115200", "0", "Y", "Bench BBS", "Ray Morland"]
    with open(os.path.join(folder, "OVEND.CFG"), "wb") as f:
        f.write(crlf(config))
    with open(os.path.join(folder, "TRIBBS.SYS"), "wb") as f:
        f.write(crlf(tribbs))
    users = bytearray(3 * 1024)
    users[1024 + 382:1024 + 390] = b"03/15/40"
    with open(os.path.join(folder, "BBS", "USERS.DAT"), "wb") as f:
        f.write(users)


class Door:
    """build/ovend on a pty; the test side plays the caller."""

    def __init__(self, binary, cwd, args=("OVEND.CFG", "/FD"), peak_file=None):
        argv = [binary, *args]
        if peak_file:
            argv = measured(argv, peak_file)
        self.t_exec = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            env = {k: v for k, v in os.environ.items() if not k.startswith("OVEND_")}
            os.execve(argv[0], argv, env)
        self.out = b""
        self.mark = 0
        self.t_first = None

    def pump(self, deadline):
        left = max(0.0, deadline - time.monotonic())
        ready, _, _ = select.select([self.fd], [], [], left)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the door closed the line
            return False
        if not data:
            return False
        if self.t_first is None:
            self.t_first = time.perf_counter()
        self.out += data
        return True

    def expect(self, text, timeout=30.0):
        """Waits for text to show after the mark; the moment it arrived."""
        deadline = time.monotonic() + timeout
        while True:
            at = HIDDEN.sub(b"", self.out).find(text, self.mark)
            if at >= 0:
                self.mark = at + len(text)
                return time.perf_counter()
            if time.monotonic() >= deadline or not self.pump(deadline):
                tail = HIDDEN.sub(b"", self.out)[-800:].decode("latin-1")
                raise RuntimeError(f"waited for {text!r}; the screen ends with:\n{tail}")

    def send(self, data):
        os.write(self.fd, data)

    def finish(self, timeout=10.0):
        """Waits for the exit; the exit status."""
        deadline = time.monotonic() + timeout
        while self.pump(deadline) and time.monotonic() < deadline:
            pass
        _, status, _ = os.wait4(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


# A child forked from this Python process starts with Python's resident pages
# counted in its ru_maxrss (the list of codes is large), so peak memory is
# taken by /usr/bin/time, whose own child starts small.
def measured(argv, peak_file):
    return ["/usr/bin/time", "-f", "%M", "-o", peak_file, *argv]


def peak_kib(peak_file):
    with open(peak_file) as f:
        return int(f.read().split()[-1])


def door_env():
    return {k: v for k, v in os.environ.items() if not k.startswith("OVEND_")}


def build_tools(folder):
    tools = os.path.join(folder, "door_bench_tools")
    subprocess.run(["cc", "-O2", "-o", tools, os.path.join(ROOT, "bench", "door_bench_tools.c")],
                   check=True)
    return tools


def escaped(data):
    """Bytes as door_bench_tools takes them on its command line."""
    return "".join(chr(b) if 0x20 <= b < 0x7f and b != 0x5c else f"\\x{b:02x}" for b in data)


def key_until(tools, door, keys, marker):
    """Sends keys to the door and times until marker arrives (seconds); what
    arrived is the door's output as if Door had read it."""
    r = subprocess.run([tools, "key", str(door.fd), escaped(keys), escaped(marker)],
                       pass_fds=(door.fd,), capture_output=True, check=True)
    door.out += r.stdout
    return float(r.stderr.split()[0]) / 1e6


def key_window(tools, door, keys, marker):
    """key_until, and the monotonic clock (seconds) when the keys went out and
    when the marker was in."""
    r = subprocess.run([tools, "key", str(door.fd), escaped(keys), escaped(marker)],
                       pass_fds=(door.fd,), capture_output=True, check=True)
    door.out += r.stdout
    took, sent, arrived = (float(x) / 1e6 for x in r.stderr.split())
    return took, sent, arrived


def drop_caches_dirty():
    """Every dirty page written out, so that no run pays for the copy made
    before it; the page cache stays warm."""
    os.sync()


def build_kind(binary):
    """How the binary was built, as far as the binary itself says."""
    libs = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    fully_static = "statically linked" in libs
    static_runtime = "libstdc++" not in libs and "libgcc_s" not in libs
    cache = os.path.join(os.path.dirname(binary), "CMakeCache.txt")
    build_type = "?"
    if os.path.exists(cache):
        with open(cache) as f:
            m = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", f.read(), re.M)
            build_type = m.group(1) if m else "?"
    if fully_static:
        return f"{binary}: {build_type} build, linked statically"
    return (f"{binary}: {build_type} build, libstdc++ and libgcc "
            f"{'linked in' if static_runtime else 'shared'}")


# --- Redemption --------------------------------------------------------------

def run_grep(folder, code):
    """The shell way of taking one line out of the list; seconds."""
    start = time.perf_counter()
    subprocess.run(["sh", "-c", 'grep -vx "$1" ACT25.SID > work && mv work ACT25.SID',
                    "sh", code + "\r"], cwd=folder, check=True)
    return time.perf_counter() - start


def run_c_timed(tools, folder, *args):
    """A C program that times itself: its seconds."""
    out = subprocess.run([tools, *args], cwd=folder, check=True, capture_output=True, text=True)
    return int(out.stderr.strip().splitlines()[-1]) / 1e6


def run_door_redemption(binary, tools, folder, code):
    """One $25.00 redemption; (seconds from the code's last key to the
    subscription's confirmation, peak KiB)."""
    peak_file = os.path.join(folder, "..", "door.peak")
    door = Door(binary, folder, peak_file=peak_file)
    door.expect(MENU_PROMPT)
    door.send(b"5")
    door.expect(CODE_PROMPT)
    door.send(code[:-1].encode())
    door.expect(code[:-1].encode())  # six keys echoed; the seventh ends the field
    took = key_until(tools, door, code[-1].encode(), THANK_YOU)
    door.expect(MENU_PROMPT)
    door.send(b"Q")
    status = door.finish()
    if status != 0:
        raise RuntimeError(f"the door ended with {status}")
    return took, peak_kib(peak_file)


def run_scan_at_caller(tools, folder, code):
    """scan + fdatasync behind a pseudo-terminal, timed like the door: from
    the code's last key to the "Thank you!" the C program writes; seconds."""
    prog = Door(tools, folder, args=("scanserve", code, "ACT25.SID", "REC", escaped(THANK_YOU)))
    prog.expect(b"READY")
    took = key_until(tools, prog, code[-1].encode(), THANK_YOU)
    prog.send(b"Q")
    prog.finish()
    return took


def check_list(folder, code, size):
    with open(os.path.join(folder, "ACT25.SID"), "rb") as f:
        data = f.read()
    lines = data.count(b"\r\n")
    if lines != size - 1 or len(data) != (size - 1) * CODE_LINE or \
            data.startswith((code + "\r\n").encode()) or (f"\n{code}\r\n").encode() in data:
        raise RuntimeError(f"the list was not rewritten right ({lines} lines)")


def bench_redeem_size(binary, tools, runs, size, work):
    master = os.path.join(work, "codes.txt")
    subprocess.run([tools, "codes", str(size), "1", master], check=True)
    door_t, door_m, grep_t, c_t, s_t, sc_t = [], [], [], [], [], []
    with open(master, "rb") as f:
        for i in range(runs):  # codes from the middle of the list on
            f.seek(((size // 2 + i * 7919) % size) * CODE_LINE)
            code = f.read(7).decode()
            for kind in ("grep", "c", "scan", "scan-caller", "door"):
                folder = os.path.join(work, f"{kind}{i}")
                lay_out_bbs(folder)
                shutil.copyfile(master, os.path.join(folder, "ACT25.SID"))
                with open(os.path.join(folder, "ACT25.SID"), "rb") as g:  # a warm page cache
                    while g.read(1 << 20):
                        pass
                drop_caches_dirty()
                if kind == "grep":
                    grep_t.append(run_grep(folder, code))
                elif kind == "c":
                    c_t.append(run_c_timed(tools, folder, "floor", code, "ACT25.SID", "USED25.TXT"))
                elif kind == "scan":
                    s_t.append(run_c_timed(tools, folder, "scansync", code, "ACT25.SID", "REC"))
                elif kind == "scan-caller":
                    sc_t.append(run_scan_at_caller(tools, folder, code))
                else:
                    t, m = run_door_redemption(binary, tools, folder, code)
                    door_t.append(t)
                    door_m.append(m)
                if not kind.startswith("scan"):
                    check_list(folder, code, size)
                shutil.rmtree(folder)
    os.remove(master)
    dt, gt, ct, st, sct = (statistics.median(v) for v in (door_t, grep_t, c_t, s_t, sc_t))
    peak = max(door_m) / 1024
    print(f"redeem: {size:,} codes ({size * CODE_LINE / 1e6:.1f} MB), {runs} runs, medians")
    print(f"  door {dt * 1000:8.2f} ms (last key to \"Thank you!\")   peak {peak:4.1f} MB "
          f"(goal at most 4 MB): {verdict(peak <= 4.0)}")
    print(f"  grep+mv {gt * 1000:8.2f} ms   C floor {ct * 1000:8.2f} ms   "
          f"scan + fdatasync {st * 1000:8.2f} ms (timed in the program), "
          f"{sct * 1000:.2f} ms (last key to \"Thank you!\", as the door)")
    ok = peak <= 4.0
    # The door is timed at the caller: so is the floor it is held to.
    ok_scan = dt / sct <= 1.3
    print(f"  door/(scan + fdatasync) {dt / sct:.2f}x at the caller (goal at most 1.3x): "
          f"{verdict(ok_scan)}; {dt / st:.2f}x the figure timed in the program")
    ok &= ok_scan
    if size < 100_000:
        ok_floor = dt / ct <= 1.5
        print(f"  door/(C floor) {dt / ct:.2f}x (goal at most 1.5x): {verdict(ok_floor)}")
        ok &= ok_floor
    else:
        ok_grep = dt / gt <= 0.5
        print(f"  door/(grep+mv) {dt / gt:.2f}x (goal at most 0.5x): {verdict(ok_grep)}")
        ok &= ok_grep
    return ok, peak


def bench_redeem(binary, tools, runs, sizes, work):
    ok, peaks = True, []
    for size in sizes:
        size_ok, peak = bench_redeem_size(binary, tools, runs if size <= 1_000_000 else
                                          max(3, runs // 2), size, work)
        ok &= size_ok
        peaks.append(peak)
    if len(peaks) > 1:
        print(f"  peak memory from {sizes[0]:,} to {sizes[-1]:,} codes: "
              f"{' / '.join(f'{p:.1f}' for p in peaks)} MB")
    return ok


def bench_nodes(binary, tools, nodes, rounds, work):
    """Every node one session, `rounds` redemptions of codes of its own in a
    row, all from one 1M-code list at once.

    Each round every node has its code typed but for the last key; then all
    of them send that key together. The claim rate is the round's claims
    over its window, from the first of those keys to the last "Thank you!"
    of the round, summed over the rounds: the 2-second pause each session
    makes after a grant lies between the windows and does not count. The
    wait of each claim (its last key to its "Thank you!") gives p50 and p99.
    The rate with the pauses included, over the whole run, is shown beside
    it for comparison."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "crash"))
    import door_driver as dd  # noqa: E402
    size = 1_000_000
    folder = os.path.join(work, "nodes")
    os.makedirs(folder)
    dd.lay_out_bbs(folder, nodes=nodes, users=nodes + 2)
    subprocess.run([tools, "codes", str(size), "1", os.path.join(folder, "ACT25.SID")], check=True)
    with open(os.path.join(folder, "ACT25.SID"), "rb") as f:
        data = f.read()
    codes = [data[i * CODE_LINE:i * CODE_LINE + 7].decode()
             for i in range(size // 3, size // 3 + nodes * rounds)]
    drop_caches_dirty()
    waits, failures = [], []
    windows = [[] for _ in range(rounds)]  # per round: (key sent, "Thank you!" in)
    lock = threading.Lock()
    together = threading.Barrier(nodes)

    def node(n):
        door = Door(binary, folder, args=(f"NODE{n}.CFG", "/FD"))
        try:
            door.expect(MENU_PROMPT)
            for r in range(rounds):
                code = codes[(n - 1) * rounds + r]
                door.send(b"5")
                door.expect(CODE_PROMPT)
                door.send(code[:-1].encode())
                door.expect(code[:-1].encode())
                together.wait(timeout=120)
                took, sent, arrived = key_window(tools, door, code[-1].encode(), THANK_YOU)
                with lock:
                    waits.append(took)
                    windows[r].append((sent, arrived))
                door.expect(MENU_PROMPT)
            door.send(b"Q")
            if door.finish() != 0:
                raise RuntimeError("exit status")
        except Exception as e:  # noqa: BLE001
            together.abort()
            with lock:
                failures.append(f"node {n}: {e}")

    start = time.perf_counter()
    threads = [threading.Thread(target=node, args=(n,)) for n in range(1, nodes + 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.perf_counter() - start
    with open(os.path.join(folder, "ACT25.SID"), "rb") as f:
        left = f.read().count(b"\r\n")
    with open(os.path.join(folder, "USED25.TXT"), "rb") as f:
        used = f.read().count(b"\r\n")
    shutil.rmtree(folder)
    waits.sort()
    p50 = waits[len(waits) // 2] if waits else 0
    p99 = waits[min(len(waits) - 1, int(len(waits) * 0.99))] if waits else 0
    claimed = sum(len(w) for w in windows)
    window = sum(max(a for _, a in w) - min(s for s, _ in w) for w in windows if w)
    rate = claimed / window if window else 0
    rate_ok = rate >= 4 * NODE_RATE_BEFORE
    print(f"nodes: {nodes} nodes, {rounds} rounds in which every node claims at once, one "
          f"{size:,}-code list")
    print(f"  wait p50 {p50 * 1000:.1f} ms, p99 {p99 * 1000:.1f} ms, worst "
          f"{(waits[-1] if waits else 0) * 1000:.1f} ms (goal p99 under 100 ms): "
          f"{verdict(p99 < 0.1 and not failures)}")
    print(f"  {claimed} claims in {window * 1000:.0f} ms of windows in which all {nodes} claimed: "
          f"{rate:.0f} a second (goal at least 4 x {NODE_RATE_BEFORE} = {4 * NODE_RATE_BEFORE}, "
          f"the rate before the claim by record): {verdict(rate_ok)}")
    print(f"  with each session's 2-second pause after its grant: {len(waits)} redemptions in "
          f"{wall:.1f} s, {len(waits) / wall:.1f} a second")
    consistent = left + used == size and used == nodes * rounds
    print(f"  lists after: {left:,} active, {used:,} used: "
          f"{'every code in one list' if consistent else 'CODES LOST OR DOUBLED'}")
    for f in failures:
        print("  " + f)
    return p99 < 0.1 and rate_ok and not failures and consistent


# --- Start-up and writes -------------------------------------------------------

# A C program that writes the given bytes in one write and then, when WAIT,
# waits for a key as the door does, linked statically as the door's release
# is: the floor a start-up is measured against.
C_FLOOR = r"""
#include <unistd.h>
int main(void) {
  static const unsigned char bytes[] = { BYTES };
  if (write(1, bytes, sizeof bytes) < 0) return 1;
  char c;
  return WAIT && read(0, &c, 1) < 0;
}
"""


def build_c_floor(data, folder, name, wait=True):
    source = os.path.join(folder, name + ".c")
    binary = os.path.join(folder, name)
    with open(source, "w") as f:
        f.write(C_FLOOR.replace("BYTES", ",".join(str(b) for b in data))
                .replace("WAIT", "1" if wait else "0"))
    subprocess.run(["cc", "-O2", "-static", "-o", binary, source], check=True)
    return binary


def start_once(tools, cwd, argv, marker, keys=b"Q"):
    """exec until marker at the caller (seconds) and every byte the program
    sent, by door_bench_tools on a raw pty; then keys (Q ends the menu)."""
    r = subprocess.run([tools, "start", escaped(marker), escaped(keys), *argv], cwd=cwd, env=door_env(),
                       capture_output=True, check=True, timeout=30)
    return float(r.stderr) / 1e6, r.stdout


def ensure_strace(install):
    """strace, installed with apt-get when it is missing (as root, or with
    sudo when --install-strace allows it)."""
    if shutil.which("strace"):
        return True
    if os.geteuid() == 0 or install:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run([*sudo, "apt-get", "install", "-y", "-qq", "strace"], check=False,
                       env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    return bool(shutil.which("strace"))


CALL = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+= (-?\d+|\?)")


def calls_until(folder, argv, written, marker=None, keys=b"Q"):
    """The program's system calls under strace -f, from its exec to the
    write that completes `written` bytes on standard output (or a
    description of its own of it): a list of (name, arguments, result).
    With a marker, the program runs on a pty until marker and then gets
    keys; without, it runs to its end."""
    log = os.path.join(folder, "..", "calls.log")
    trace = ["/usr/bin/strace", "-f", "-o", log, *argv]
    if marker:
        door = Door(trace[0], folder, args=tuple(trace[1:]))
        door.expect(marker)
        door.send(keys)
        door.finish()
    else:
        subprocess.run(trace, cwd=folder, env=door_env(), capture_output=True, check=True)
    calls, out, total, started = [], {"1"}, 0, False
    with open(log) as f:
        for line in f:
            m = CALL.match(line.strip())
            if not m:
                continue
            name, args, result = m.groups()
            started = started or (name == "execve" and argv[0] in args)
            if not started:
                continue
            calls.append((name, args, result))
            if name == "openat" and '"/proc/self/fd/1"' in args:
                out.add(result)
            if name in ("write", "writev") and args.split(",")[0] in out and result != "?":
                total += max(0, int(result))
                if total >= written:
                    return calls
    return calls


def kinds(calls):
    counts = {}
    for name, _, _ in calls:
        counts[name] = counts.get(name, 0) + 1
    return ", ".join(f"{n} {c}" for n, c in sorted(counts.items(), key=lambda i: (-i[1], i[0])))


def startup_calls(folder, binary, menu, floor):
    """The door's and the floor's system calls exec to the whole menu, and
    what the door's are: the log's writes, directory listings, the probe."""
    door = calls_until(folder, [binary, "OVEND.CFG", "/FD"], len(menu), MENU_PROMPT)
    # The floor leaves the pty as it is (canonical): a line ends its read.
    base = calls_until(folder, [floor], len(menu), MENU_PROMPT, keys=b"Q\n")
    log_fds = {r for n, a, r in door if n == "openat" and a.split(",")[1].strip().endswith('/OVEND.LOG"')}
    log_writes = sum(1 for n, a, _ in door if n == "write" and a.split(",")[0] in log_fds)
    # A listing reads the directory until a read gives nothing.
    listings = sum(1 for n, _, r in door if n == "getdents64" and r == "0")
    probe = any(n == "openat" and ".ovend-probe" in a for n, a, _ in door)
    return door, base, log_writes, listings, probe


def bench_startup(binary, tools, runs, work, install_strace):
    folder = os.path.join(work, "startup")
    lay_out_bbs(folder)
    with open(os.path.join(folder, "ACT25.SID"), "wb") as f:
        f.write(crlf(["2500017"]))
    # The menu's bytes as the caller gets them, up to its prompt; the
    # version line as the sysop gets it.
    _, out = start_once(tools, folder, [binary, "OVEND.CFG", "/FD"], MENU_PROMPT)
    menu = out[:out.index(MENU_PROMPT) + len(MENU_PROMPT)]
    version = subprocess.run([binary, "--version"], capture_output=True, check=True).stdout
    c_menu = build_c_floor(menu, work, "menu")
    c_version = build_c_floor(version, work, "version", wait=False)
    # The log is there after the first session: every session after it
    # finds it, as a BBS's door does.
    door_t, c_t, version_t, c_version_t = [], [], [], []
    for _ in range(runs):
        door_t.append(start_once(tools, folder, [binary, "OVEND.CFG", "/FD"], MENU_PROMPT)[0])
        c_t.append(start_once(tools, folder, [c_menu], MENU_PROMPT)[0])
        version_t.append(start_once(tools, folder, [binary, "--version"], b"ovend ", b"")[0])
        c_version_t.append(start_once(tools, folder, [c_version], b"ovend ", b"")[0])
    dm, cm, vm, cvm = (statistics.median(v) for v in (door_t, c_t, version_t, c_version_t))
    ok = dm / cm <= 1.2
    print(f"startup: {runs} runs each, exec to the whole menu ({len(menu)} bytes) at the caller, "
          "medians, against static C programs writing the same bytes")
    print(f"  door {dm * 1000:6.2f} ms   static C floor {cm * 1000:6.2f} ms   "
          f"door/floor {dm / cm:.2f}x (goal at most 1.2x): {verdict(ok)}")
    print(f"  ovend --version {vm * 1000:6.2f} ms   static C floor writing its line "
          f"{cvm * 1000:6.2f} ms   {vm / cvm:.2f}x")
    if not ensure_strace(install_strace):
        print("  system calls and writes: not measured (no strace, and it could not be installed)")
        return ok
    door, base, log_writes, listings, probe = startup_calls(folder, binary, menu, c_menu)
    calls_ok = len(door) <= 60
    print(f"  system calls exec to the whole menu: door {len(door)} (goal at most 60): "
          f"{verdict(calls_ok)}; static floor {len(base)}")
    print(f"    the door's: {kinds(door)}")
    # The lists' journal checks: the calls that name a journal or a list's
    # lock file (a lock is taken only when a journal is there).
    checks = sum(1 for _, a, _ in door if ".SID.JNL" in a or ".SID.LCK" in a)
    print(f"    of them the lists' journal checks: {checks}")
    print(f"  start-up log lines in {log_writes} write(s) (goal 1): {verdict(log_writes == 1)}; "
          f"directory listings {listings} (goal 0, every name there as written): "
          f"{verdict(listings == 0)}; the door directory probed: {'yes' if probe else 'no'} "
          f"(goal no, the log is there): {verdict(not probe)}")
    version_calls = calls_until(folder, [binary, "--version"], len(version))
    version_base = calls_until(folder, [c_version], len(version))
    print(f"  ovend --version: {len(version_calls)} system calls to its line, static floor "
          f"{len(version_base)}")
    ok &= calls_ok and log_writes == 1 and listings == 0 and not probe
    menu_writes, key_writes = traced_writes(binary, folder, len(menu))
    print(f"  writes for the menu: {menu_writes} (goal 1): {verdict(menu_writes == 1)}; "
          f"for each key's echo in a field: {key_writes} (goal 1 each): "
          f"{verdict(all(n == 1 for n in key_writes))}")
    return ok and menu_writes == 1 and all(n == 1 for n in key_writes)


WRITE_CALL = re.compile(r"^\d+\s+(write|writev|sendto|sendmsg)\((\d+),.*= (\d+)$")
READ_CALL = re.compile(r"^\d+\s+read\(0, ")
# The door writes a terminal it was handed through a description of its own,
# opened again without blocking.
OWN_CALLER_FD = re.compile(r'^\d+\s+openat\(AT_FDCWD, "/proc/self/fd/[01]",.*= (\d+)$')


def traced_writes(binary, folder, menu_len):
    """The door under strace: its writes to the caller up to the menu's
    bytes, and the writes after each key typed into a field."""
    log = os.path.join(folder, "..", "strace.log")
    door = Door("/usr/bin/strace", folder,
                args=("-f", "-e", "trace=write,writev,sendto,sendmsg,read,openat", "-o", log, binary,
                      "OVEND.CFG", "/FD"))
    door.expect(MENU_PROMPT)
    door.send(b"5")
    door.expect(CODE_PROMPT)
    for key in b"12345":
        door.send(bytes([key]))
        door.expect(bytes([key]))
    door.send(b"67")  # not a code: the menu again
    door.expect(MENU_PROMPT)
    door.send(b"Q")
    door.finish()
    menu_writes, key_writes, total, reads = 0, [], 0, 0
    caller = {"0", "1"}
    with open(log) as f:
        for line in f:
            line = line.strip()
            if m := OWN_CALLER_FD.match(line):
                caller.add(m.group(1))
                continue
            if READ_CALL.match(line):
                reads += 1
                if 2 <= reads <= 6:  # the keys of the code field
                    key_writes.append(0)
                continue
            m = WRITE_CALL.match(line)
            if not m or m.group(2) not in caller:
                continue
            if total < menu_len:
                menu_writes += 1
                total += int(m.group(3))
            elif 2 <= reads <= 6 and key_writes:
                key_writes[-1] += 1
    return menu_writes, key_writes


# --- Echo ----------------------------------------------------------------------

def bench_echo(binary, tools, turns, keys, work):
    """Turns of the door's echo and the C loop's, one after the other (the
    machine is shared): the medians of each turn's percentiles."""
    folder = os.path.join(work, "echo")
    lay_out_bbs(folder)
    with open(os.path.join(folder, "ACT25.SID"), "wb") as f:
        f.write(crlf(["2500017"]))
    got = {"door": [], "c": []}
    for _ in range(turns):
        for kind in ("door", "c"):
            if kind == "door":
                proc = Door(binary, folder)
                proc.expect(MENU_PROMPT)
                proc.send(b"5")
                proc.expect(CODE_PROMPT)
            else:
                proc = Door(tools, folder, args=("rawecho",))
            r = subprocess.run([tools, "echo", str(proc.fd), str(keys), "8"], pass_fds=(proc.fd,),
                               capture_output=True, text=True, check=True)
            got[kind].append([float(x) for x in r.stdout.split()])
            if kind == "door":
                proc.send(b"1111111")  # not a code: the menu again
                proc.expect(MENU_PROMPT)
                proc.send(b"Q")
                proc.finish()
            else:
                os.kill(proc.pid, 9)
                proc.finish()

    def med(kind, i):
        return statistics.median(t[i] for t in got[kind])

    d50, d99, c50, c99 = med("door", 0), med("door", 1), med("c", 0), med("c", 1)
    ok = d50 / c50 <= 1.2
    print(f"echo: {turns} turns of {keys} keys in the code field, medians")
    print(f"  door p50 {d50:5.0f} us p99 {d99:5.0f} us   raw C echo p50 {c50:5.0f} us "
          f"p99 {c99:5.0f} us   door/C p50 {d50 / c50:.2f}x (goal at most 1.2x): {verdict(ok)}")
    return ok


# --- Idle ----------------------------------------------------------------------

def switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            total += int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))
    return total


# While the caller is idle 50-55 and 110-115 seconds, the door closes the
# caller's line and opens it again, with a pause of two ticks each time.
RESET_WINDOWS = ((49.5, 58.5), (109.5, 118.5))


class IdleDoor:
    """A door left at the menu prompt; its wake-ups counted every half
    second, in a thread of their own, while the other benchmarks run."""

    def __init__(self, binary, work, seconds):
        folder = os.path.join(work, "idle")
        lay_out_bbs(folder)
        self.door = Door(binary, folder)
        self.door.expect(MENU_PROMPT)
        self.start = time.monotonic()  # the caller's last key: the menu field starts
        self.seconds = seconds
        self.samples = [(0.0, switches(self.door.pid))]
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while time.monotonic() - self.start < self.seconds:
            time.sleep(0.5)
            self.samples.append((time.monotonic() - self.start, switches(self.door.pid)))

    def report(self):
        self.thread.join()
        self.door.send(b"Q")
        self.door.finish()
        # the first second settles what follows the prompt
        settled = [s for s in self.samples if s[0] >= 1.0]
        waited = settled[-1][0] - settled[0][0]
        count = settled[-1][1] - settled[0][1]
        in_reset = 0
        for (t0, n0), (t1, n1) in zip(settled, settled[1:]):
            if any(lo <= t1 and t0 <= hi for lo, hi in RESET_WINDOWS):
                in_reset += n1 - n0
        reset_time = sum(max(0.0, min(hi, settled[-1][0]) - max(lo, settled[0][0]))
                         for lo, hi in RESET_WINDOWS)
        per_minute = count * 60 / waited
        quiet = (count - in_reset) * 60 / max(1.0, waited - reset_time)
        ok = per_minute <= 2.0
        print(f"idle: {waited:.0f} s at the menu prompt, {count} wake-ups = {per_minute:.1f} a minute "
              f"(goal at most 2): {verdict(ok)}")
        print(f"  {in_reset} of them in the idle port resets (idle 50-55 s and 110-115 s); "
              f"outside them {quiet:.1f} a minute")
        return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", nargs="?", default="all",
                        choices=["redeem", "nodes", "startup", "echo", "idle", "all"])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build-release", "ovend"))
    parser.add_argument("--runs", type=int, default=0,
                        help="runs (default 7 redemptions a size, 3 at 10M; 50 start-ups)")
    parser.add_argument("--sizes", default=",".join(str(n) for n in LIST_SIZES),
                        help="list sizes of the redemption, comma-separated")
    parser.add_argument("--idle-seconds", type=float, default=125)
    parser.add_argument("--nodes", type=int, default=32)
    parser.add_argument("--node-rounds", type=int, default=5)
    parser.add_argument("--install-strace", action="store_true",
                        help="install strace with apt-get when it is missing")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} not found; build the door first")
    print(build_kind(binary))
    work = tempfile.mkdtemp(prefix="ovend-bench-")
    ok = True
    try:
        tools = build_tools(work)
        idle = None
        if args.what in ("idle", "all"):  # it only waits: beside the others
            idle = IdleDoor(binary, work, args.idle_seconds)
        if args.what in ("redeem", "all"):
            ok &= bench_redeem(binary, tools, args.runs or 7,
                               [int(n) for n in args.sizes.split(",")], work)
        if args.what in ("nodes", "all"):
            ok &= bench_nodes(binary, tools, args.nodes, args.node_rounds, work)
        if args.what in ("startup", "all"):
            ok &= bench_startup(binary, tools, args.runs or 50, work, args.install_strace)
        if args.what in ("echo", "all"):
            ok &= bench_echo(binary, tools, 5, 1000, work)
        if idle:
            ok &= idle.report()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
