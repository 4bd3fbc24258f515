#!/usr/bin/env python3
"""Benchmarks of the real door binary, driven over a pseudo-terminal in
FOSSIL mode, the way a Linux BBS runs it.

  redeem   a $25.00 redemption against an active list of 1,000,000 codes,
           side by side with `grep -vx CODE list > work && mv work list` on
           the same file; wall time and peak memory (ru_maxrss) of each.
           Targets: the door within 3x grep's time, and under 16 MB.
  startup  from exec to the first byte of the menu at the caller, and to the
           whole menu prompt. Target: under 20 ms.

  bench/door_bench.py [--binary build/ovend] [--runs N] [redeem|startup|all]

Build the door with optimisation first (the default RelWithDebInfo:
cmake -S . -B build && cmake --build build --target ovend).
"""
import argparse
import os
import pty
import random
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MENU_PROMPT = b"ENTER NUMBER...(Q) TO QUIT:"
# What a terminal does not show: escape sequences, NUL and other controls.
HIDDEN = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b.|[\x00-\x08\x0b\x0c\x0e-\x1f]")
LIST_SIZE = 1_000_000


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


def run_grep(folder, code):
    """The shell way of taking one line out of the list; (seconds, KiB)."""
    peak_file = os.path.join(folder, "..", "grep.peak")
    start = time.perf_counter()
    subprocess.run(measured(["sh", "-c", 'grep -vx "$1" ACT25.SID > work && mv work ACT25.SID',
                             "sh", code + "\r"], peak_file), cwd=folder, check=True)
    elapsed = time.perf_counter() - start
    return elapsed, peak_kib(peak_file)


def run_door_redemption(binary, folder, code):
    """One $25.00 redemption; (seconds from the code's last key to the
    subscription's confirmation, KiB)."""
    peak_file = os.path.join(folder, "..", "door.peak")
    door = Door(binary, folder, peak_file=peak_file)
    door.expect(MENU_PROMPT)
    door.send(b"5")
    door.expect(b"ENTER A VALID $25.00 CODE:")
    door.send(code[:-1].encode())
    door.expect(code[:-1].encode())  # six keys echoed; the seventh ends the field
    start = time.perf_counter()
    door.send(code[-1].encode())
    done = door.expect(b"Thank you! Your subscription will expire on ")
    door.expect(MENU_PROMPT)
    door.send(b"Q")
    status = door.finish()
    if status != 0:
        raise RuntimeError(f"the door ended with {status}")
    return done - start, peak_kib(peak_file)


def check_list(folder, code):
    with open(os.path.join(folder, "ACT25.SID"), "rb") as f:
        data = f.read()
    lines = data.count(b"\r\n")
    if lines != LIST_SIZE - 1 or (code + "\r\n").encode() in data:
        raise RuntimeError(f"the list was not rewritten right ({lines} lines)")


def bench_redeem(binary, runs):
    work = tempfile.mkdtemp(prefix="ovend-bench-")
    try:
        rng = random.Random(7)
        codes = [f"{n:07d}" for n in rng.sample(range(1, 10_000_000), LIST_SIZE)]
        master = os.path.join(work, "codes.txt")
        with open(master, "wb") as f:
            f.write(crlf(codes))
        size_mb = os.path.getsize(master) / 1e6
        door_t, door_m, grep_t, grep_m = [], [], [], []
        for i in range(runs):
            code = codes[(i * 7919 + LIST_SIZE // 2) % LIST_SIZE]
            for kind in ("grep", "door"):
                folder = os.path.join(work, f"{kind}{i}")
                lay_out_bbs(folder)
                shutil.copyfile(master, os.path.join(folder, "ACT25.SID"))
                with open(master, "rb") as f:  # both start from a warm page cache
                    while f.read(1 << 20):
                        pass
                if kind == "grep":
                    t, m = run_grep(folder, code)
                    grep_t.append(t)
                    grep_m.append(m)
                else:
                    t, m = run_door_redemption(binary, folder, code)
                    door_t.append(t)
                    door_m.append(m)
                check_list(folder, code)
                shutil.rmtree(folder)
        dt, gt = statistics.median(door_t), statistics.median(grep_t)
        print(f"redeem: list of {LIST_SIZE} codes ({size_mb:.1f} MB), {runs} runs, medians")
        print(f"  door  {dt * 1000:8.1f} ms   peak {max(door_m) / 1024:6.1f} MB")
        print(f"  grep  {gt * 1000:8.1f} ms   peak {max(grep_m) / 1024:6.1f} MB")
        ratio = dt / gt
        ok_time = ratio <= 3.0
        ok_mem = max(door_m) / 1024 < 16.0
        print(f"  door/grep {ratio:.2f}x (target <= 3x): {'met' if ok_time else 'MISSED'}; "
              f"door peak under 16 MB: {'met' if ok_mem else 'MISSED'}")
        return ok_time and ok_mem
    finally:
        shutil.rmtree(work, ignore_errors=True)


def bench_startup(binary, runs):
    work = tempfile.mkdtemp(prefix="ovend-bench-")
    try:
        lay_out_bbs(work)
        with open(os.path.join(work, "ACT25.SID"), "wb") as f:
            f.write(crlf(["2500017"]))
        first, prompt = [], []
        for _ in range(runs):
            door = Door(binary, work)
            t_prompt = door.expect(MENU_PROMPT)
            first.append(door.t_first - door.t_exec)
            prompt.append(t_prompt - door.t_exec)
            door.send(b"Q")
            status = door.finish()
            if status != 0:
                raise RuntimeError(f"the door ended with {status}")
        first.sort()
        prompt.sort()
        p95 = first[min(len(first) - 1, int(len(first) * 0.95))]
        print(f"startup: {runs} runs, exec to the first byte of the menu at the caller")
        print(f"  median {statistics.median(first) * 1000:6.2f} ms   p95 {p95 * 1000:6.2f} ms   "
              f"max {first[-1] * 1000:6.2f} ms")
        print(f"  to the whole menu prompt: median {statistics.median(prompt) * 1000:6.2f} ms")
        ok = statistics.median(first) < 0.020
        print(f"  target under 20 ms: {'met' if ok else 'MISSED'}")
        return ok
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", nargs="?", default="all", choices=["redeem", "startup", "all"])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "ovend"))
    parser.add_argument("--runs", type=int, default=0, help="runs (default 5 redeem, 50 startup)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} not found; build the door first")
    ok = True
    if args.what in ("redeem", "all"):
        ok &= bench_redeem(binary, args.runs or 5)
    if args.what in ("startup", "all"):
        ok &= bench_startup(binary, args.runs or 50)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
