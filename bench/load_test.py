#!/usr/bin/env python3
"""The load test of several nodes: 8 nodes run the real door at once from
one directory, round after round. In a redemption round every two nodes
race for the same $25.00 code; in a key round every node redeems a $10.00
code of its own for a software key from the one shared key list.

Afterwards: no code redeemed twice, no code lost (each is in exactly one of
its active and used lists), no key handed out twice or lost, each winner's
screen showed the grant, every session ended with exit code 0.

  bench/load_test.py [--build build] [--nodes 8] [--rounds 10] [--key-rounds 3]

Takes about (rounds x 3 + key rounds x 12) seconds: the door's own pauses
after a grant (2 s) and a key (10 s) are real time.
"""
import argparse
import concurrent.futures
import os
import shutil
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "crash"))
import door_driver as dd  # noqa: E402


def session(binary, folder, node, plan):
    door = dd.Door(binary, folder, node=node)
    try:
        door.play(plan, timeout=90)
    except TimeoutError as e:
        return "hung", str(e)
    code, err = door.finish()
    text = door.visible()
    if code != 0:
        return "error", f"exit {code}: {err.strip()}"
    if b"Here is your key code." in text:
        return "key", text.split(b"Here is your key code. ")[1].split(b" Write")[0].decode("latin-1")
    if b"Thank you! Your subscription" in text:
        return "granted", ""
    if b"INVALID CODE!!" in text:
        return "invalid", ""
    if b"THERE ARE NO ACTIVE CODES FOUND" in text:  # the other node took the last one
        return "no codes left", ""
    return "other", text[-300:].decode("latin-1")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--nodes", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--key-rounds", type=int, default=3)
    args = parser.parse_args()
    binary = os.path.join(args.build, "ovend")
    if not os.path.exists(binary):
        raise SystemExit(f"{binary} is missing: build the door first")
    nodes = args.nodes
    pairs = (nodes + 1) // 2

    folder = tempfile.mkdtemp(prefix="ovend-load-")
    problems = []
    try:
        dd.lay_out_bbs(folder, nodes=nodes, users=nodes + 2)
        codes25 = [f"25{n:05d}" for n in range(1, args.rounds * pairs + 1)]
        codes10 = [f"10{n:05d}" for n in range(1, args.key_rounds * nodes + 1)]
        keys = [f"OMT-{n:04d}-KEY" for n in range(1, args.key_rounds * nodes + 5)]
        dd.write(folder, "ACT25.SID", codes25)
        dd.write(folder, "ACT10.SID", codes10)
        dd.write(folder, "OMTERM.LST", keys)

        outcomes = {}
        handed = []
        start = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(nodes) as pool:
            for r in range(args.rounds):
                plans = {n: dd.redemption("5", codes25[r * pairs + (n - 1) // 2])
                         for n in range(1, nodes + 1)}
                results = list(pool.map(lambda n: session(binary, folder, n, plans[n]),
                                        range(1, nodes + 1)))
                for n, (kind, detail) in zip(range(1, nodes + 1), results):
                    outcomes[kind] = outcomes.get(kind, 0) + 1
                    if kind in ("hung", "error", "other"):
                        problems.append(f"round {r + 1} node {n}: {kind} {detail}")
                winners = sum(1 for kind, _ in results if kind == "granted")
                if winners != pairs:
                    problems.append(f"round {r + 1}: {winners} grants for {pairs} codes")
            for r in range(args.key_rounds):
                plans = {n: dd.redemption("4", codes10[r * nodes + n - 1], key=True)
                         for n in range(1, nodes + 1)}
                results = list(pool.map(lambda n: session(binary, folder, n, plans[n]),
                                        range(1, nodes + 1)))
                for n, (kind, detail) in zip(range(1, nodes + 1), results):
                    outcomes[kind] = outcomes.get(kind, 0) + 1
                    if kind == "key":
                        handed.append(detail)
                    else:
                        problems.append(f"key round {r + 1} node {n}: {kind} {detail}")
        elapsed = time.monotonic() - start

        def both(active, used):
            return (dd.lines_of(dd.read(folder, active)), dd.lines_of(dd.read(folder, used)))

        act25, used25 = both("ACT25.SID", "USED25.TXT")
        act10, used10 = both("ACT10.SID", "USED10.TXT")
        left_keys = dd.lines_of(dd.read(folder, "OMTERM.LST"))
        usd = [line.split("   ")[0] for line in dd.lines_of(dd.read(folder, "OMTERM.USD"))]
        double = len(used25) - len(set(used25)) + len(used10) - len(set(used10))
        lost = len(set(codes25) - set(act25) - set(used25)) + \
            len(set(codes10) - set(act10) - set(used10))
        if sorted(act25 + used25) != sorted(codes25) or sorted(act10 + used10) != sorted(codes10):
            problems.append("a code is in both lists, in neither, or in one twice")
        if sorted(left_keys + usd) != sorted(keys):
            problems.append("a key is in both lists, in neither, or in one twice")
        if sorted(handed) != sorted(usd) or len(set(handed)) != len(handed):
            problems.append(f"keys shown {sorted(handed)} are not the keys recorded {sorted(usd)}")
        sessions = sum(outcomes.values())
        print(f"{nodes} nodes, {sessions} sessions in {elapsed:.0f} s: "
              + ", ".join(f"{k} {v}" for k, v in sorted(outcomes.items()))
              + f"; double-spent {double}, lost {lost}, keys handed twice "
              f"{len(usd) - len(set(usd))}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for p in problems:
        print("PROBLEM " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
