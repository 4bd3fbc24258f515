#!/usr/bin/env python3
"""The door under real BBS hosts, called with a real telnet client.

  hosts_test.py enigma  --tree <built ENiGMA½> --door <ovend> --source <repo> --scratch <dir>
  hosts_test.py magicka --tree <built MagickaBBS> --door <ovend> --source <repo> --scratch <dir>
  hosts_test.py wwiv    --tree <built WWIV> --door <ovend> --source <repo> --scratch <dir>

Each host is set up from scratch in <dir>, with the door installed as the
README's section on that host says, and called as a sysop and a caller do.
Every wait has a time limit; every process started here ends with the test.
"""
import argparse
import datetime
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal import Terminal, Timeout  # noqa: E402

MENU = r"ENTER NUMBER\.\.\.\(Q\) TO QUIT:"
CODES10 = ["1000001", "1000002"]
CODES25 = ["2500001", "2500002"]


class Failure(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failure(what)
    print(f"  ok: {what}", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout, proc):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise Failure(f"the host ended (status {proc.returncode}) before it listened")
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return
        except OSError:
            time.sleep(0.2)
    raise Failure(f"nothing listens on port {port} after {timeout} s")


def readme_block(source, heading, language):
    """The first ```language block of the README's section `heading`."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index(heading + "\n")
    end = text.find("\n### ", start + 1)
    m = re.search(r"```" + language + r"\n(.*?)```", text[start:end], re.S)
    if not m:
        raise Failure(f"the README's {heading} section has no {language} block")
    return "\n".join(line[2:] if line.startswith("  ") else line for line in m.group(1).splitlines())


def months_later(date, months):
    m = date.month - 1 + months
    y, m = date.year + m // 12, m % 12 + 1
    for d in range(date.day, 0, -1):
        try:
            return datetime.date(y, m, d)
        except ValueError:
            pass
    raise ValueError(date)


def install_door(args, door_dir, drop_file, grant_sample):
    """The door directory as a sysop makes it from the samples: the program,
    one configuration a node, the grant command, lists with codes."""
    os.makedirs(os.path.join(door_dir, "DISPLAY"), exist_ok=True)
    shutil.copy(args.door, os.path.join(door_dir, "ovend"))
    if grant_sample:
        shutil.copy(os.path.join(args.source, "samples", grant_sample), door_dir)
    with open(os.path.join(args.source, "samples", "NODE1.CFG"), encoding="utf-8") as f:
        sample = f.read().split("\n")
    for node in range(1, 5):
        lines = list(sample)
        lines[0] = drop_file(node)
        lines[12] = door_dir  # the BBS home: DISPLAY\SUBS.BBS is here
        with open(os.path.join(door_dir, f"NODE{node}.CFG"), "w", encoding="utf-8") as f:
            f.write("\r\n".join(lines))
    for name, codes in (("ACT10.SID", CODES10), ("ACT25.SID", CODES25)):
        with open(os.path.join(door_dir, name), "w") as f:
            f.write("".join(c + "\r\n" for c in codes))
    with open(os.path.join(door_dir, "TOOLBOX.LST"), "w") as f:
        f.write("TBX-0001-AAAA\r\n")
    with open(os.path.join(door_dir, "access.txt"), "w") as f:
        f.write("Subscribers reach the files section.\r\n")


def read_log(door_dir):
    try:
        with open(os.path.join(door_dir, "OVEND.LOG"), encoding="cp437") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def door_processes(door):
    """Process ids running this test's copy of the door."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink(f"/proc/{pid}/exe") == door:
                    found.append(int(pid))
            except OSError:
                pass
    return found


def wait_for(what, predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    raise Failure(f"{what}: not within {timeout} s")


def hang_up_at_menu(t, door_dir, door):
    """The caller's telnet client goes away at the door's menu: the door
    must log CARRIER LOST and end."""
    t.expect(MENU, 30)
    before = read_log(door_dir).count("CARRIER LOST.")
    started = time.monotonic()
    t.close()
    wait_for("CARRIER LOST in OVEND.LOG after a hang-up",
             lambda: read_log(door_dir).count("CARRIER LOST.") > before, 20)
    wait_for("the door's end after a hang-up", lambda: not door_processes(door), 20)
    check(True, f"a hang-up at the menu ends the door ({time.monotonic() - started:.1f} s), "
                "CARRIER LOST logged")


def redeem(t, key, code):
    t.expect(MENU, 30)
    t.send(key)
    t.expect(r"ENTER A VALID \$(10|25)\.00 CODE:")
    t.type(code)
    if key == "4":  # a $10.00 code buys a subscription or a software key
        t.expect(r"<1 or 2>")
        t.send("1")
    m = t.expect(r"Thank you! Your subscription will expire on (\d\d)/(\d\d)/(\d\d)!", 30)
    return datetime.date(2000 + int(m.group(3)), int(m.group(1)), int(m.group(2)))


class Host:
    """A BBS host run by the test in a process group of its own."""
    proc = None

    def stop(self):
        """Ends the host with everything it started (its nodes, the door)."""
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)


# --- ENiGMA½ -----------------------------------------------------------------

class Enigma(Host):
    def __init__(self, args):
        self.args = args
        self.root = os.path.join(args.scratch, "enigma")
        self.port = free_port()

    def node(self, *words, **kw):
        return subprocess.run(["node", *words], cwd=self.root, capture_output=True, text=True,
                              timeout=kw.get("timeout", 60))

    def set_up(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.copytree(self.args.tree, self.root, symlinks=True)
        # The configuration ENiGMA½ makes from its questions.
        t = Terminal(["node", "oputil.js", "config", "new"], cwd=self.root,
                     log=open(os.path.join(self.args.scratch, "enigma-config.log"), "wb"))
        try:
            for prompt, answer in (("Create a new configuration", "y\r"),
                                   ("Configuration path", "\r"), ("BBS name", "Ombral Test BBS\r"),
                                   ("First message conference", "\r"),
                                   ("Conference description", "\r"), ("First area", "\r"),
                                   ("Area description", "\r"), ("Logging level", "\r")):
                t.expect(prompt, 60)
                t.send(answer)
            t.expect("Configuration generated", 60)
            t.wait(20)
        finally:
            t.close()
        door_dir = os.path.join(self.root, "doors", "ovend")
        install_door(self.args, door_dir,
                     lambda n: os.path.join(self.root, "drop", f"node{n}", "door32.sys"),
                     "grant-enigma.sh")
        entry = readme_block(self.args.source, "### ENiGMA½", "hjson").replace("/srv/enigma",
                                                                                self.root)
        here = os.path.dirname(os.path.abspath(__file__))
        r = self.node(os.path.join(here, "enigma-setup.js"), str(self.port), entry)
        if r.returncode != 0:
            raise Failure("setting ENiGMA½ up failed:\n" + r.stdout + r.stderr)
        self.door_dir = door_dir
        self.door = os.path.join(door_dir, "ovend")

    def start(self):
        log = open(os.path.join(self.args.scratch, "enigma-main.log"), "wb")
        self.proc = subprocess.Popen(["node", "main.js"], cwd=self.root, stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        wait_port(self.port, 90, self.proc)

    def call(self, name):
        t = Terminal(["telnet", "127.0.0.1", str(self.port)],
                     log=open(os.path.join(self.args.scratch, f"enigma-{name}.log"), "ab"))
        t.encoding = "utf-8"
        return t

    def apply(self, handle, real_name, password):
        """A new user's application over telnet; the caller hangs up once
        ENiGMA½ has made the account."""
        t = self.call(handle)
        t.expect("log off", 60)
        t.send("\x1b[B", 0.3)  # the login matrix: down to "apply"
        t.send("\r")
        t.expect("smash your keyboard", 30)
        t.send(" ")
        t.expect("NEW USER APPLICATION", 30)
        for field in (handle, real_name, "19700101", "M", "Ombral Point", "", handle + "@example.com",
                      "", password, password):
            t.type(field)
            t.send("\t", 0.2)
        t.send("\r")
        t.expect("smash your keyboard|New user feedback", 30)
        t.close()

    def log_in(self, handle, password):
        """A log-in over telnet, through ENiGMA½'s screens to its main menu."""
        t = self.call(handle)
        t.expect("log off", 60)
        t.send("\r")
        t.expect("LOGIN", 30)
        t.type(handle)
        t.send("\r")
        t.type(password)
        t.send("\r")
        for _ in range(12):
            m = t.expect(r"smash your keyboard|add a oneliner|global newscan|MAIN MENU", 60)
            if m.group(0) == "MAIN MENU":
                t.drain(1)
                return t
            t.send("\x1b" if "oneliner" in m.group(0) else "\r", 0.5)
        raise Failure("ENiGMA½ never reached its main menu")

    def to_doors_menu(self, t):
        t.type("d")
        t.send("\r")
        t.expect("Doors Menu", 30)

    def to_door(self, t):
        t.drain(0.5)
        t.type("OVEND")
        t.send("\r")

    def log_off(self, t):
        t.type("g")
        t.send("\r")
        t.drain(3)
        t.close()

    def groups(self, record):
        r = self.node("oputil.js", "user", "info", str(record))
        m = re.search(r"^Groups *: *(.*)$", r.stdout, re.M)
        return [g.strip() for g in m.group(1).split(",")] if m else None


def enigma(args):
    host = Enigma(args)
    host.set_up()
    host.start()
    try:
        host.apply("raymor", "Ray Morland", "Vq8-kT2w-Lp")  # record 1, the sysop
        host.apply("danaw", "Dana Whitfield", "Hx7-pR4m-Zc")  # record 2
        t = host.log_in("danaw", "Hx7-pR4m-Zc")
        check(host.groups(2) is not None and "subscribers" not in host.groups(2),
              "the caller, record 2, is no subscriber yet")
        r = subprocess.run([host.door, "--check", "NODE1.CFG"], cwd=host.door_dir,
                           capture_output=True, text=True, timeout=60,
                           env={"PATH": "/usr/local/bin:/usr/bin:/bin", "ENIGMA": host.root,
                                "OVEND_GRANT_COMMAND": os.path.join(host.door_dir,
                                                                    "grant-enigma.sh")})
        check(r.returncode == 0,
              "ovend --check NODE1.CFG with the sample grant command, in the door's directory")

        host.to_doors_menu(t)
        host.to_door(t)
        first = redeem(t, "5", CODES25[0])
        today = datetime.date.today()
        check(first in (months_later(today, 12), months_later(today + datetime.timedelta(1), 12)),
              f"a $25.00 code: the subscription runs to {first}, 12 months on")
        wait_for("the grant command's group change",
                 lambda: "subscribers" in (host.groups(2) or []), 20)
        check(True, "oputil.js user info 2 shows the caller in \"subscribers\"")
        second = redeem(t, "4", CODES10[0])
        check(second == months_later(first, 3),
              f"a second code extends the first: {first} + 3 months = {second}")
        t.expect(MENU, 30)
        t.send("Q")
        t.expect("Doors Menu", 30)
        log = read_log(host.door_dir)
        check("APPLY BY HAND" not in log, "both grants reached ENiGMA½ (no APPLY BY HAND line)")
        check("subscribers" in host.groups(2) and "subscribers" not in host.groups(1),
              "the sysop's groups are untouched")

        # A hang-up at the door's menu: the telnet client goes away.
        host.to_door(t)
        hang_up_at_menu(t, host.door_dir, host.door)
        check(host.proc.poll() is None, "ENiGMA½ still runs")
        t = host.call("after")
        t.expect("log off", 60)
        t.close()
        check(True, "ENiGMA½ answers the next caller")
    finally:
        host.stop()


# --- MagickaBBS --------------------------------------------------------------

class Namespaces:
    """Two network namespaces of the test's own joined by a veth pair with
    private addresses: the host's (MagickaBBS and WWIV bind every address)
    and a caller's whose address is not the host's. Each host has its own
    pair (`kind`), named with the run's tag, so that they may run at once."""
    HOST_ADDR, CALLER_ADDR = "10.254.19.1", "10.254.19.2"

    def __init__(self, kind=""):
        tag = os.environ.get("OVEND_HOSTS_TAG", str(os.getpid() % 100000))
        self.host, self.caller = f"ovend-{kind}h{tag}", f"ovend-{kind}c{tag}"
        self.tag = kind + tag
        self.made = []

    def ip(self, *words):
        subprocess.run(["ip", *words], check=True, timeout=20, capture_output=True)

    def make(self):
        for ns in (self.host, self.caller):
            self.ip("netns", "add", ns)
            self.made.append(ns)
            self.ip("-n", ns, "link", "set", "lo", "up")
        veth = f"ovv{self.tag}"
        self.ip("-n", self.host, "link", "add", veth + "h", "type", "veth", "peer", "name",
                veth + "c", "netns", self.caller)
        self.ip("-n", self.host, "addr", "add", self.HOST_ADDR + "/30", "dev", veth + "h")
        self.ip("-n", self.caller, "addr", "add", self.CALLER_ADDR + "/30", "dev", veth + "c")
        self.ip("-n", self.host, "link", "set", veth + "h", "up")
        self.ip("-n", self.caller, "link", "set", veth + "c", "up")

    def remove(self):
        for ns in reversed(self.made):
            subprocess.run(["ip", "netns", "del", ns], timeout=20, capture_output=True)
        self.made = []


class NamespacedHost(Host):
    """A host that binds every address, run in the host namespace of `ns`;
    its callers come from that namespace (loopback) or the caller's."""
    name = ""  # the host's name in messages

    def launch(self, argv):
        log = open(os.path.join(self.args.scratch, f"{type(self).__name__.lower()}-main.log"), "wb")
        self.proc = subprocess.Popen(["ip", "netns", "exec", self.ns.host, *argv], cwd=self.root,
                                     stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            r = subprocess.run(["ip", "netns", "exec", self.ns.host, "ss", "-ltn"],
                               capture_output=True, text=True, timeout=10)
            if f":{self.port} " in r.stdout:
                return
            if self.proc.poll() is not None:
                raise Failure(f"{self.name} ended ({self.proc.returncode}) before it listened")
            time.sleep(0.2)
        raise Failure(f"{self.name} does not listen")

    def call(self, name, remote=False):
        ns, addr = (self.ns.caller, Namespaces.HOST_ADDR) if remote else (self.ns.host, "127.0.0.1")
        return Terminal(["ip", "netns", "exec", ns, "telnet", addr, str(self.port)],
                        log=open(os.path.join(self.args.scratch,
                                              f"{type(self).__name__.lower()}-{name}.log"), "ab"))


class Magicka(NamespacedHost):
    name = "MagickaBBS"
    def __init__(self, args, ns):
        self.args = args
        self.ns = ns
        self.root = os.path.join(args.scratch, "magicka")
        self.port = 2023

    def set_up(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.copytree(self.args.tree, self.root, symlinks=True)
        r = self.root
        # The tree laid out as MagickaBBS's own setup.sh does it.
        for d in ("ansis", "config", "menus", "scripts"):
            shutil.copytree(os.path.join(r, "dist", d), os.path.join(r, d))
        os.symlink("dist/magicka.strings", os.path.join(r, "magicka.strings"))
        for d in ("logs", "msgs", "files/misc"):
            os.makedirs(os.path.join(r, d), exist_ok=True)
        for f in ("config/bbs.ini", "config/localmail.ini", "config/filesgen.ini",
                  "config/happynet.ini", "scripts/login_stanza.lua"):
            path = os.path.join(r, f)
            with open(path, encoding="utf-8", errors="surrogateescape") as fh:
                text = fh.read().replace("/home/andrew/MagickaBBS", r)
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as fh:
                fh.write(text)
        # Nothing that reaches out or listens elsewhere; no address guard
        # (it would lock the test's callers out).
        settings = {"Telnet Port": str(self.port), "Sysop Name": "raymor",
                    "IP Guard Enable": "false", "Enable IPv6": "false",
                    "Broadcast Enable": "false", "Enable WWW": "false", "Enable SSH": "false"}
        path = os.path.join(r, "config", "bbs.ini")
        out = []
        for line in open(path, encoding="utf-8").read().split("\n"):
            key = line.split("=")[0].strip()
            if key == "MagiChat Server":
                line = "; " + line
            elif key in settings:
                line = f"{key} = {settings[key]}"
            out.append(line)
        open(path, "w", encoding="utf-8").write("\n".join(out))
        door_dir = os.path.join(r, "doors", "ovend")
        install_door(self.args, door_dir, lambda n: os.path.join(r, f"node{n}", "door32.sys"),
                     None)
        shutil.copy(os.path.join(self.args.source, "samples", "run.sh"), door_dir)
        entry = readme_block(self.args.source, "### MagickaBBS", "ini").replace("/srv/magicka", r)
        with open(os.path.join(r, "config", "doors.ini"), "w") as f:
            f.write(entry)
        name = re.search(r"^\[(.*)\]", entry, re.M).group(1)
        with open(os.path.join(r, "menus", "doors.mnu"), "a") as f:
            f.write(f"\nHOTKEY V\nCOMMAND RUNDOOR\nDATA {name}\n")
        self.door_dir = door_dir
        self.door = os.path.join(door_dir, "ovend")

    def start(self):
        self.launch(["./magicka", "config/bbs.ini"])

    def to_main_menu(self, t):
        for _ in range(20):
            m = t.expect(r"quick login\?|Press any key|Scan for new mail\?|Scan for new files\?"
                         r"|Time Left \d+m\s*\]->", 60)
            if m.group(0).startswith("Time Left"):
                return
            t.send(" " if m.group(0) == "Press any key" else "n", 0.3)
        raise Failure("MagickaBBS never reached its main menu")

    def apply(self, t, handle, first, last, password):
        t.expect("Login:>", 30)
        t.send("NEW\r")
        for prompt, answer in (("login name:", handle), ("first name:", first),
                               ("last name:", last), ("e-mail address:", handle + "@example.com"),
                               ("located:", "Ombral Point"), ("password", password)):
            t.expect(prompt, 30)
            t.send(answer + "\r")
        t.expect(r"Is this Correct\? \(Y/N\)", 30)
        t.send("y")
        self.to_main_menu(t)

    def log_in(self, t, handle, password):
        t.expect("Login:>", 30)
        t.send(handle + "\r")
        t.expect("Password", 30)
        t.send(password + "\r")
        self.to_main_menu(t)

    def to_door(self, t):
        t.send("d")
        t.expect(r"Time Left \d+m\s*\]->", 30)
        t.send("v")


# A byte 255 (a no-break space in code page 437) in the "what you get" text,
# followed by a letter: over telnet it must go out doubled, or the caller's
# client takes it and the letter for a command.
ACCESS_255 = b"Subscribers get the files section and\xffBONUS minutes.\r\n"


def what_you_get_arrives(t):
    t.expect(MENU, 30)
    seen = len(t.raw)
    t.send("2")
    t.expect(r"minutes\.", 30)
    t.drain(1)
    got = b"\xffBONUS" in t.raw[seen:]
    t.send("\r")
    return got


def two_codes(t):
    """A $25.00 code, then a $10.00 code that must extend it."""
    first = redeem(t, "5", CODES25[0])
    today = datetime.date.today()
    check(first in (months_later(today, 12), months_later(today + datetime.timedelta(1), 12)),
          f"a $25.00 code on the caller's own socket: the subscription runs to {first}")
    second = redeem(t, "4", CODES10[0])
    check(second == months_later(first, 3),
          f"a second code extends the first: {first} + 3 months = {second}")
    return first, second


def loopback_255(t, failed):
    """Telnet rules on the caller's own socket, from a loopback caller (a web
    terminal or gateway on the BBS machine): the door must choose them by the
    host (DOOR32.SYS line 4), not by the peer. A failure is counted, and the
    test goes on."""
    try:
        check(what_you_get_arrives(t),
              "byte 255 reaches a loopback caller doubled (telnet rules by host)")
    except Failure as e:
        print(f"  FAILED: {e} [needs the door to choose telnet rules by host]", flush=True)
        failed.append(str(e))


def namespaced(host_class, kind, args, calls):
    """Sets the host up with a byte 255 in the door's "what you get" text,
    runs it in namespaces of its own, and makes the `calls(host, failed)`."""
    ns = Namespaces(kind)
    host = host_class(args, ns)
    host.set_up()
    with open(os.path.join(host.door_dir, "access.txt"), "wb") as f:
        f.write(ACCESS_255)
    failed = []
    try:
        ns.make()
        host.start()
        calls(host, failed)
    finally:
        host.stop()
        ns.remove()
    if failed:
        raise Failure("; ".join(failed))


def magicka_calls(host, failed):
    t = host.call("sysop")
    host.apply(t, "raymor", "Ray", "Morland", "Vq8kT2wLp")  # record 1, the sysop
    t.close()
    t = host.call("caller")
    host.apply(t, "danaw", "Dana", "Whitfield", "Hx7pR4mZc")  # record 2
    host.to_door(t)
    two_codes(t)
    loopback_255(t, failed)
    t.expect(MENU, 30)
    t.send("Q")
    t.expect(r"Time Left \d+m\s*\]->", 30)
    t.send("g")
    t.drain(2)
    t.close()

    # A caller from another address, through the veth pair.
    t = host.call("remote", remote=True)
    host.log_in(t, "danaw", "Hx7pR4mZc")
    host.to_door(t)
    check(what_you_get_arrives(t), f"byte 255 reaches a caller at {Namespaces.CALLER_ADDR} "
                                   "doubled (telnet rules)")
    hang_up_at_menu(t, host.door_dir, host.door)


def magicka(args):
    namespaced(Magicka, "", args, magicka_calls)


# --- WWIV --------------------------------------------------------------------

class Wwiv(NamespacedHost):
    """WWIV's daemon (wwivd) in a network namespace of the test's own; it
    starts a `bbs` for every caller, which runs the door as a chain."""
    name = "WWIV"
    PROGRAMS = ("bbs/bbs", "wwivd/wwivd", "wwivconfig/wwivconfig", "wwivutil/wwivutil")

    def __init__(self, args, ns):
        self.args = args
        self.ns = ns
        self.root = os.path.join(args.scratch, "wwiv")
        self.port = 2323

    def json(self, name):
        with open(os.path.join(self.root, "data", name), encoding="utf-8") as f:
            return json.load(f)

    def save_json(self, name, value):
        with open(os.path.join(self.root, "data", name), "w", encoding="utf-8") as f:
            json.dump(value, f, indent=2)

    def set_up(self):
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        build = os.path.join(self.args.tree, "_build")
        for program in self.PROGRAMS:
            shutil.copy(os.path.join(build, program), self.root)
        # `wwivconfig --initialize` unpacks the data archives it finds beside it.
        release = os.path.join(build, "release")
        for archive in os.listdir(release):
            if archive.endswith(".zip"):
                shutil.copy(os.path.join(release, archive), self.root)
        r = subprocess.run(["./wwivconfig", "--initialize"], cwd=self.root, capture_output=True,
                           text=True, timeout=60, stdin=subprocess.DEVNULL)
        if r.returncode != 0 or not os.path.exists(os.path.join(self.root, "data", "wwivd.json")):
            raise Failure(f"wwivconfig --initialize failed ({r.returncode}):\n"
                          + r.stdout[-2000:] + r.stderr[-2000:])
        # Nothing that reaches out or listens elsewhere: no DNS block lists,
        # no automatic block list (it would lock the test's callers out), no
        # SSH, HTTP or binkp listener, no begin-day event or network callouts.
        d = self.json("wwivd.json")
        w = d["wwivd"]
        w.update(telnet_port=self.port, ssh_port=-1, http_port=-1, binkp_port=-1,
                 do_beginday_event=False, do_network_callouts=False)
        w["blocking"].update(use_dns_rbl=False, use_dns_cc=False, auto_blocklist=False)
        self.save_json("wwivd.json", d)

        door_dir = os.path.join(self.root, "doors", "ovend")
        install_door(self.args, door_dir,
                     lambda n: os.path.join(self.root, "e", str(n), "temp", "door32.sys"), None)
        shutil.copy(os.path.join(self.args.source, "samples", "run.sh"), door_dir)
        chain = json.loads(readme_block(self.args.source, "### WWIV", "json")
                           .replace("/srv/wwiv", self.root))
        chains = self.json("chains.json") if os.path.exists(
            os.path.join(self.root, "data", "chains.json")) else {"chains": []}
        chains.setdefault("chains", []).append(chain)
        chains.setdefault("version", 1)
        self.save_json("chains.json", chains)
        self.chain_number = len(chains["chains"])
        self.door_dir = door_dir
        self.door = os.path.join(door_dir, "ovend")

    def start(self):
        user = pwd.getpwuid(os.getuid()).pw_name  # wwivd would switch to the user "wwiv"
        self.launch(["./wwivd", f"--wwiv_user={user}"])

    LOGON_PROMPT = r"NN:"
    # What a log-on asks on the way to the main menu, each time.
    ON_THE_WAY = [(r"More\? \[Y/n/c\]", "\r"), (r"Read your mail now\? ", "N"),
                  (r"Scan All Message Areas For New Messages\? ", "N")]
    MAIN_MENU = r"\[\d+\] \[General\]: "

    def answer(self, t, answers, until, timeout=60, again=()):
        """Answers WWIV's questions from `answers` (prompt, keys), each once
        (a summary repeats the words; the prompts in `again` may come back),
        until the text `until`; returns its match."""
        answers = list(answers) + [(p, k) for p, k in again]
        repeat = {p for p, _ in again}
        for _ in range(80):
            rx = "|".join(f"(?:{p})(?P<a{i}>)" for i, (p, _) in enumerate(answers))
            m = t.expect(rx + f"|(?P<until>{until})", timeout)
            if m.group("until") is not None:
                return m
            i = next(i for i in range(len(answers)) if m.group(f"a{i}") is not None)
            prompt, keys = answers[i]
            if prompt not in repeat:
                del answers[i]
            t.type(keys, 0.05)
        raise Failure(f"WWIV kept asking; the screen's last text:\n{t.text()[-1500:]}")

    def apply(self, t, handle, real_name, password):
        """WWIV's new-user application over telnet."""
        t.expect(self.LOGON_PROMPT, 60)
        t.type("NEW\r")
        self.answer(t, [(r"Create a new user account on .*\? ", "Y"),
                        (r"How wide is your screen : ", "\r"), (r"How tall is your screen : ", "\r"),
                        (r"Name \(alias or real\) *: ", handle + "\r"),
                        (r"Real Name *: ", real_name + "\r"),
                        (r"Birth Date \(MM/DD/YYYY\) *: ", "01011970\r"),
                        (r"Sex \(Gender\) *: ", "M"), (r"Country *: ", "\r"),
                        (r"ZIP or Postal Code *: ", "94110\r"),
                        (r"Street Address *: ", "1 Harbour Road\r"), (r"City *: ", "Ombral Point\r"),
                        (r"State *: ", "CA\r"),
                        (r"Internet Mail Address *: ", handle.lower() + "@example.com\r"),
                        (r"Voice Phone *: ", "4155550110\r"), (r"Data Phone *: ", "4155550110\r"),
                        (r"Callsign *: ", "\r"), (r"closest to it \(ie, Compaq -> IBM\)\.\s*: ", "1\r"),
                        (r"Item to change or \[Q\] to Quit : ", "Q"),
                        (r"Do you want a different password \(Y/N\)\? ", "Y"),
                        (r"Please enter a new password, 3-8 chars\.\s*", password + "\r"),
                        (r"enter your password for verification\.[^:]*PW: ", password + "\r"),
                        # The new user's feedback to the sysop, in WWIV's line editor.
                        (r"/HELP for other editor commands\.\s*\[[-=\]]+\]", "Hello.\r/S\r"),
                        (r"Anonymous\? ", "N"), (r"Copy this mail to others\? ", "N"),
                        (r"Attach a file to this message\? ", "N"),
                        ], self.MAIN_MENU, 10, again=self.ON_THE_WAY)

    def log_in(self, t, handle, password):
        t.expect(self.LOGON_PROMPT, 60)
        t.type(handle + "\r")
        self.answer(t, [(r"PW: ", password + "\r"), (r"PH: ###-###-", "0110")], self.MAIN_MENU,
                    30, again=self.ON_THE_WAY)

    CHAIN_PROMPT = r"Which Chain \(1-\d+, Q=Quit[^)]*\): "

    def to_door(self, t):
        """From the main menu through "On-Line Programs" into the door."""
        t.send(".")
        t.expect(self.CHAIN_PROMPT, 30)
        t.type(f"{self.chain_number}\r")

    def at_menu(self, t):
        """Back from the door at the chain list, then to the main menu."""
        t.expect(self.CHAIN_PROMPT, 30)
        t.send("Q")
        t.expect(self.MAIN_MENU, 30)

    def log_off(self, t):
        t.send("O")
        t.expect(r"What would you like to do\? ", 30)
        t.send("O")
        t.drain(3)
        t.close()

    def ledger_line(self, record):
        """The door's ledger line of `record`, as its fields."""
        try:
            with open(os.path.join(self.door_dir, "OVEND.SUB"), encoding="cp437") as f:
                for line in f.read().splitlines():
                    fields = [x.strip() for x in line.split(",")]
                    if fields[0] == str(record):
                        return [fields[0], ",".join(fields[1:-3]), *fields[-3:]]
        except FileNotFoundError:
            pass
        return None

    def nodes_in_use(self):
        return sorted(f for f in os.listdir(os.path.join(self.root, "data"))
                      if f.startswith("nodeinuse."))


def wwiv_calls(host, failed):
    t = host.call("sysop")
    host.apply(t, "RAYMOR", "Ray Morland", "VQ8KT2WL")  # record 1, the sysop
    host.log_off(t)
    # The caller from another address, through the veth pair: the door has
    # the caller's own socket from WWIV and speaks telnet on it.
    t = host.call("caller", remote=True)
    host.apply(t, "DANAW", "Dana Whitfield", "HX7PR4MZ")  # record 2
    host.to_door(t)
    check(what_you_get_arrives(t), f"byte 255 reaches a caller at {Namespaces.CALLER_ADDR} "
                                   "doubled (telnet rules on the socket WWIV hands over)")
    first, second = two_codes(t)
    t.expect(MENU, 30)
    t.send("Q")
    host.at_menu(t)
    # WWIV re-reads only its own user record after a chain, and there is no
    # grant command for it: the grant stays in the door's ledger and log.
    ledger = host.ledger_line(2)
    check(ledger is not None and ledger[1:4] == ["Dana Whitfield", second.isoformat(), "30"],
          f"OVEND.SUB holds record 2, Dana Whitfield, level 30 to {second}")
    # (the line that grants it, or the one that asks the sysop to apply it)
    lines = read_log(host.door_dir).splitlines()
    for code, expiry in ((CODES25[0], first), (CODES10[0], second)):
        words = ("USER RECORD 2", "Dana Whitfield", "LEVEL 30", f"EXPIRES {expiry.isoformat()}")
        check(any(re.search(rf"\bCODE {code}\b", line) and all(w in line for w in words)
                  for line in lines),
              f"OVEND.LOG holds the grant of {code}: record 2, level 30, to {expiry}")
    host.log_off(t)

    # A caller on loopback and a hang-up at the door's menu: the door ends,
    # WWIV's node is freed.
    t = host.call("loopback")
    host.log_in(t, "DANAW", "HX7PR4MZ")
    host.to_door(t)
    loopback_255(t, failed)
    check(host.nodes_in_use() == ["nodeinuse.1"], "the caller holds WWIV's node 1")
    hang_up_at_menu(t, host.door_dir, host.door)
    wait_for("WWIV's node freed after the hang-up", lambda: not host.nodes_in_use(), 30)
    check(True, "WWIV frees the node (data/nodeinuse.1 gone)")
    check(host.proc.poll() is None, "wwivd still runs")
    t = host.call("after")
    t.expect(host.LOGON_PROMPT, 60)
    t.close()
    check(True, "WWIV answers the next caller")


def wwiv(args):
    namespaced(Wwiv, "w", args, wwiv_calls)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host", choices=["enigma", "magicka", "wwiv"])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--door", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    args.door = os.path.abspath(args.door)
    # A time-out or an interrupt unwinds through the clean-ups below.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda n, _: sys.exit(128 + n))
    print(f"{args.host}:", flush=True)
    try:
        {"enigma": enigma, "magicka": magicka, "wwiv": wwiv}[args.host](args)
    except (Failure, Timeout) as e:
        print(f"  FAILED: {e}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
