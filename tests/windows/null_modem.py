#!/usr/bin/env python3
"""Runs a Windows program under Wine with two null-modem cables between COM
ports: each cable two COM ports of a Wine prefix of its own
(tests/windows/wine_serial.py), each port a pseudo-terminal, the bytes of
each relayed to the other. The first cable stays up whoever closes a port
(its caller's port is opened afresh by each test); on the second, when the
caller's port closes, the door's end is hung up, as a modem drops its line
when the caller goes. With --modem-lines, the cables have modem lines too
(wine_serial.ModemLines, the library preloaded into Wine): each port's DTR
is the other's DCD and DSR, its RTS the other's CTS.

  tests/windows/null_modem.py --wine PROGRAM [--modem-lines LIBRARY] -- EXE [ARGS...]

The program sees the cables in OVEND_TEST_NULL_MODEMS, as "DOOR CALLER"
pairs of COM port names: "COM11 COM21 COM12 COM22", and in
OVEND_TEST_STALLED_PORT a port whose far end takes nothing (COM13). Exit
status: the program's (124 when it runs over its time limit).
"""
import argparse
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_serial as ws  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--timeout", type=float, default=240)
    parser.add_argument("--modem-lines", metavar="LIBRARY",
                        help="modem_lines.so of the build: the cables get modem lines")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program")
    ptys, prefix, threads, lines = [], None, [], None
    try:
        cables = []
        for _ in range(2):
            door, caller = ws.Pty(keep_open=True), ws.Pty(keep_open=False)
            ptys += [door, caller]
            cables.append((door, caller))
        # COM11 and COM21 the first cable's, COM12 and COM22 the next's.
        stalled = ws.Pty()
        ptys.append(stalled)
        ports = {13: stalled.device}
        for i, (door, caller) in enumerate(cables):
            ports[11 + i] = door.device
            ports[21 + i] = caller.device
        prefix = ws.Prefix(args.wine, ports)
        names = " ".join(f"COM{11 + i} COM{21 + i}" for i in range(len(cables)))
        env = prefix.env()
        if args.modem_lines:
            lines = ws.ModemLines(args.modem_lines)
            for door, caller in cables:
                lines.cable(door.device, caller.device)
            env = lines.env(env)
        env["OVEND_TEST_NULL_MODEMS"] = names
        env["OVEND_TEST_STALLED_PORT"] = "COM13"
        proc = subprocess.Popen([args.wine] + program, env=env)
        for i, (door, caller) in enumerate(cables):
            t = threading.Thread(target=ws.relay,
                                 args=(door, caller, lambda: proc.poll() is not None, i == 1),
                                 daemon=True)
            t.start()
            threads.append(t)
        try:
            code = proc.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            print(f"null_modem: {program[0]} ran over {args.timeout:.0f} s", file=sys.stderr)
            code = 124
        for t in threads:
            t.join(5)
        return code
    finally:
        if prefix:
            prefix.close()
        for p in ptys:
            p.close()
        if lines:
            lines.close()


if __name__ == "__main__":
    sys.exit(main())
