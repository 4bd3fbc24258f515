#!/usr/bin/env python3
"""The crash campaign: every file-changing system call of a $25.00
redemption, a $10.00 software key and an import is made to fail in turn,
once by killing the door just before it (SIGKILL), once by failing it with
ENOSPC and once with EIO, through a preloaded fault injector
(build/fault_shim.so); each with the lists named in capitals and again in
small letters (act25.sid, used25.txt, omterm.lst, gensid.25).

After each run the next session on the same BBS (a caller who starts the
door and quits) must find what was left and finish it, and then:
  - every code is in exactly one of its active list and its used list,
  - every key is in exactly one of its key list and its .USD,
  - an import is applied whole or not at all (its GENSID file gone with its
    codes in the list, or still there with none of them in it),
  - no journal and no work file of a list is left,
  - the next session's OVEND.LOG says what it finished or removed,
  - a retired code has a grant the sysop can see: one line in OVEND.SAL,
    delivered (the user file or the key's record holds it) or with an
    APPLY BY HAND line for its code in OVEND.LOG,
  - every file is there in one spelling only,
  - no session hangs.

  tests/crash/campaign.py [--build build] [--jobs 8] [scenario[:small] ...]

Exit status 0 when every run holds. Needs build/ovend and build/fault_shim.so.
"""
import argparse
import concurrent.futures
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_driver as dd  # noqa: E402

ACTIVE25 = ["2500001", "2500002", "2500003", "2500004"]
ACTIVE10 = ["1000001", "1000002", "1000003"]
USED25 = ["2400000"]
KEYS = ["OMT-1111-AAAA", "OMT-2222-BBBB", "OMT-3333-CCCC"]
GENSID25 = ["2600001", "2600002", "2600003", "not a code"]


# The caller's record and the expiry a $25.00 code gives it (12 months
# after the user file's 03/15/40).
CALLER_RECORD = 2
NEW_EXPIRY = b"03/15/41"


def spelled(name, small):
    return name.lower() if small else name


def lay_out(folder, scenario, small):
    dd.lay_out_bbs(folder)
    dd.write(folder, spelled("ACT25.SID", small), ACTIVE25)
    dd.write(folder, spelled("ACT10.SID", small), ACTIVE10)
    # The used list's last record has no line end: the next record must
    # still be a line of its own.
    dd.write(folder, spelled("USED25.TXT", small), "\r\n".join(USED25).encode())
    dd.write(folder, spelled("OMTERM.LST", small), KEYS)
    if scenario == "import":
        dd.as_sysop(folder)
        dd.write(folder, spelled("GENSID.25", small), GENSID25)


def spellings(folder):
    """Each name in the folder, upper-cased, with the spellings found."""
    out = {}
    for name in os.listdir(folder):
        out.setdefault(name.upper(), []).append(name)
    return out


def read_any(folder, name):
    """The file of that name in any case (None when missing)."""
    for found in spellings(folder).get(name.upper(), []):
        return dd.read(folder, found)
    return None


def answers(scenario):
    if scenario == "redeem25":
        return dd.redemption("5", "2500003")
    if scenario == "key10":
        return dd.redemption("4", "1000002", key=True)
    return dd.import_codes()


def count(lines):
    out = {}
    for line in lines:
        out[line] = out.get(line, 0) + 1
    return out


def check_grants(folder, scenario, retired, problems):
    """Every retired code was sold once, and its grant delivered or logged
    for the sysop to apply by hand."""
    sales = [line.split("\t") for line in dd.lines_of(read_any(folder, "OVEND.SAL"))]
    full_log = (read_any(folder, "OVEND.LOG") or b"").decode("latin-1")
    for code in retired:
        sold = [s for s in sales if len(s) == 11 and s[7] == code]
        if len(sold) != 1:
            problems.append(f"code {code} retired with {len(sold)} sales: {sales}")
            continue
        delivery = sold[0][10]
        by_hand = f"CODE {code}" in full_log and "APPLY BY HAND" in full_log
        if delivery == "by hand" and not by_hand:
            problems.append(f"code {code} sold by hand with no APPLY BY HAND line")
        if delivery != "by hand":
            if scenario == "redeem25":
                users = dd.read(folder, "BBS/USERS.DAT")
                at = (CALLER_RECORD - 1) * 1024 + 382
                if users[at:at + 8] != NEW_EXPIRY and not by_hand:
                    problems.append(f"code {code} sold as {delivery!r}, but the user file holds "
                                    f"{users[at:at + 8]!r}")
            elif not read_any(folder, "OMTERM.USD"):
                problems.append(f"code {code} sold as {delivery!r} with no key handed out")
    if scenario != "import" and not retired and sales:
        problems.append(f"sales with no code retired: {sales}")


def check(folder, scenario, after_fault_files, log_before):
    """The invariants once the next session has run; the problems found."""
    problems = []
    for upper, names in spellings(folder).items():
        if len(names) > 1:
            problems.append(f"{names} are one file in two spellings")
    act25 = dd.lines_of(read_any(folder, "ACT25.SID"))
    used25 = dd.lines_of(read_any(folder, "USED25.TXT"))
    gensid = read_any(folder, "GENSID.25")
    imported = [c for c in GENSID25 if len(c) == 7 and c.isdigit()]
    applied = scenario == "import" and gensid is None
    codes25 = ACTIVE25 + USED25 + (imported if applied else [])
    if scenario != "import" or gensid is None or dd.lines_of(gensid) == GENSID25:
        if count(act25 + used25) != count(codes25):
            problems.append(f"$25.00 codes: active {act25}, used {used25}, import file "
                            f"{'gone' if gensid is None else 'still there'}")
    else:
        problems.append(f"GENSID.25 changed: {gensid!r}")
    act10 = dd.lines_of(read_any(folder, "ACT10.SID"))
    used10 = dd.lines_of(read_any(folder, "USED10.TXT"))
    if count(act10 + used10) != count(ACTIVE10):
        problems.append(f"$10.00 codes: active {act10}, used {used10}")
    keys = dd.lines_of(read_any(folder, "OMTERM.LST"))
    handed = [line.split("   ")[0] for line in dd.lines_of(read_any(folder, "OMTERM.USD"))]
    if count(keys + handed) != count(KEYS):
        problems.append(f"keys: list {keys}, handed out {handed}")
    retired = [c for c in used25 if c not in USED25] + used10
    check_grants(folder, scenario, retired, problems)
    lists = ("ACT25.SID", "ACT10.SID", "OMTERM.LST")
    for name in os.listdir(folder):
        upper = name.upper()
        if upper.endswith(".JNL") or any(upper.startswith("." + l + ".") for l in lists):
            problems.append(f"{name} is left")
    for name in os.listdir(os.path.join(folder, "NODE1")):
        if name.startswith(".TRIBBS.SYS."):
            problems.append(f"the drop file's work file {name} is left")
    log = (dd.read(folder, "OVEND.LOG") or b"")[len(log_before):].decode("latin-1")
    if any(n.upper().endswith(".JNL") for n in after_fault_files) and \
            "FINISHED AN INTERRUPTED STEP" not in log:
        problems.append("a journal was left and the next session did not log finishing it")
    stale = [n for n in after_fault_files
             if any(n.upper().startswith("." + l + ".") for l in lists)
             and not any(f.upper().endswith(".JNL") for f in after_fault_files)]
    if stale and "WORK FILE" not in log:
        problems.append(f"work files {stale} were left and the next session did not log them")
    return problems


def run(binary, shim, scenario, at=None, mode=None, trace=None):
    """One session under the injector, then the next session; (problems,
    what the first session left). `scenario` is a name, ":small" after it
    for lists in small letters."""
    scenario, _, case = scenario.partition(":")
    folder = tempfile.mkdtemp(prefix=f"ovend-crash-{scenario}-")
    try:
        lay_out(folder, scenario, case == "small")
        env = {"LD_PRELOAD": shim}
        if trace:
            env["OVEND_FAULT_LOG"] = trace
        if at is not None:
            env["OVEND_FAULT_AT"] = str(at)
            env["OVEND_FAULT_MODE"] = mode
        problems = []
        door = dd.Door(binary, folder, env=env)
        try:
            door.play(answers(scenario), timeout=60)
        except TimeoutError as e:
            problems.append(str(e))
        code, err = door.finish()
        if mode != "kill" and code != 0:
            problems.append(f"exit status {code}: {err.strip()}")
        left = sorted(os.listdir(folder))
        log_before = dd.read(folder, "OVEND.LOG") or b""
        # The next caller, an ordinary one, starts the door and quits.
        dd.write(folder, "NODE1/TRIBBS.SYS", dd.tribbs(3, "Next Caller"))
        nxt = dd.Door(binary, folder)
        try:
            nxt.play(dd.just_quit(), timeout=30)
        except TimeoutError as e:
            problems.append("next session: " + str(e))
        code, err = nxt.finish()
        if code != 0:
            problems.append(f"next session's exit status {code}: {err.strip()}")
        problems += check(folder, scenario, left, log_before)
        return problems, left
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def calls_of(binary, shim, scenario):
    """The numbered file-changing calls of a session without faults."""
    with tempfile.NamedTemporaryFile(prefix="ovend-calls-", delete=False) as f:
        trace = f.name
    try:
        problems, _ = run(binary, shim, scenario, trace=trace)
        if problems:
            raise SystemExit(f"{scenario} without faults fails: {problems}")
        with open(trace) as f:
            return [line.rstrip("\n") for line in f]
    finally:
        os.unlink(trace)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("scenarios", nargs="*",
                        default=["redeem25", "key10", "import",
                                 "redeem25:small", "key10:small", "import:small"])
    args = parser.parse_args()
    # Each session runs in its own scratch folder: the paths must not be relative.
    build = os.path.abspath(args.build)
    binary = os.path.join(build, "ovend")
    shim = os.path.join(build, "fault_shim.so")
    for path in (binary, shim):
        if not os.path.exists(path):
            raise SystemExit(f"{path} is missing: build the door and its tests first")

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for scenario in args.scenarios:
            calls = calls_of(binary, shim, scenario)
            runs = {pool.submit(run, binary, shim, scenario, n, mode): (n, mode)
                    for n in range(1, len(calls) + 1) for mode in ("kill", "enospc", "eio")}
            bad = 0
            for done in concurrent.futures.as_completed(runs):
                n, mode = runs[done]
                problems, left = done.result()
                if problems:
                    bad += 1
                    print(f"FAIL {scenario} {mode} at call {calls[n - 1]}:", file=sys.stderr)
                    for p in problems:
                        print("    " + p, file=sys.stderr)
                    print(f"    left: {left}", file=sys.stderr)
            failures += bad
            print(f"{scenario}: {len(calls)} file-changing calls, {len(runs)} runs, "
                  f"{bad} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
