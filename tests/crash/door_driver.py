"""The real door binary on a pseudo-terminal in FOSSIL mode, a small TriBBS
system laid out for it, and a caller who answers every prompt of the door
from a plan, so a session goes on whatever the door shows (a session that
ended early or a failure screen are outcomes, not hangs).

Used by the crash campaign (tests/crash/campaign.py) and the load test of
several nodes (bench/load_test.py).
"""
import os
import re
import select
import signal
import subprocess
import time

MENU_PROMPT = b"ENTER NUMBER...(Q) TO QUIT:"
# What a terminal does not show: escape sequences, NUL and other controls.
HIDDEN = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b.|[\x00-\x08\x0b\x0c\x0e-\x1f]")

TITLES = [("Ombral Terminal", "OMTERM"), ("Sysop Toolbox", "TOOLBOX")]


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def write(folder, rel, data):
    path = os.path.join(folder, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else crlf(data))


def read(folder, rel):
    try:
        with open(os.path.join(folder, rel), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def lines_of(data):
    """The lines of a text file (CR LF, LF or CR ends); [] when missing."""
    if not data:
        return []
    lines = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").decode("latin-1").split("\n")
    if lines[-1] == "":
        lines.pop()
    return lines


def tribbs(record, name, node=1, phone="555-0199"):
    return [str(record), name, "PASSWORD", "10", "N", "Y", "60", phone, "Ombral Point",
            "04/12/71", str(node), "1", "38400", "115200", "0", "Y", "Crash BBS", "Ray Morland"]


def lay_out_bbs(folder, nodes=1, users=9):
    """Configuration and TRIBBS.SYS for each node (NODEn.CFG, NODEn/TRIBBS.SYS;
    node n's caller has record n + 1, record 1 is the sysop), the user file
    and the bulletin's directory."""
    for n in range(1, nodes + 1):
        config = [f"NODE{n}\\TRIBBS.SYS", "Crash BBS", "Ray", "Morland", "SUBS", "20", "30", "3",
                  "12", "15", "30", "BBS", "BBS", str(len(TITLES))]
        for title, base in TITLES:
            config += [title, base]
        config += ["1-900-555-0110", "1-900-555-0125", "Numbers by Premium Line Services"]
        write(folder, f"NODE{n}.CFG", config)
        write(folder, f"NODE{n}/TRIBBS.SYS", tribbs(n + 1, f"Caller {n + 1}", n))
    user_file = bytearray(users * 1024)
    for r in range(users):
        user_file[r * 1024 + 382:r * 1024 + 390] = b"03/15/40"
    write(folder, "BBS/USERS.DAT", bytes(user_file))
    os.makedirs(os.path.join(folder, "BBS", "DISPLAY"), exist_ok=True)


def as_sysop(folder, node=1):
    write(folder, f"NODE{node}/TRIBBS.SYS", tribbs(1, "Ray Morland", node))


class Door:
    """build/ovend on a pty, started in `folder` with NODEn.CFG."""

    def __init__(self, binary, folder, node=1, env=None):
        master, slave = os.openpty()
        child_env = {k: v for k, v in os.environ.items() if not k.startswith("OVEND_")}
        child_env["TERM"] = "xterm"
        child_env.update(env or {})
        # The door runs in the BBS folder: a relative path to it would be
        # looked for there.
        self.proc = subprocess.Popen([os.path.abspath(binary), f"NODE{node}.CFG", "/FD"],
                                     cwd=folder,
                                     stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                     env=child_env, start_new_session=True, close_fds=True)
        os.close(slave)
        self.fd = master
        self.out = b""
        self.mark = 0
        self.ended = False

    def pump(self, deadline):
        left = max(0.0, deadline - time.monotonic())
        ready, _, _ = select.select([self.fd], [], [], left)
        if not ready:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the door closed the line
            data = b""
        if not data:
            self.ended = True
        self.out += data

    def send(self, data):
        try:
            os.write(self.fd, data)
        except OSError:
            self.ended = True

    def visible(self):
        return HIDDEN.sub(b"", self.out)

    def play(self, answers, timeout=60.0):
        """Answers the door's prompts until it ends: `answers` maps a prompt
        to a list of replies, used in turn (the last one again when they run
        out). The replies sent, in order; raises TimeoutError on a hang."""
        deadline = time.monotonic() + timeout
        used = {prompt: 0 for prompt in answers}
        sent = []
        while not self.ended:
            text = self.visible()
            hits = [(text.find(p, self.mark), p) for p in answers]
            hits = [(at, p) for at, p in hits if at >= 0]
            if hits:
                at, prompt = min(hits)
                self.mark = at + len(prompt)
                replies = answers[prompt]
                reply = replies[min(used[prompt], len(replies) - 1)]
                used[prompt] += 1
                sent.append(reply)
                self.send(reply)
                continue
            if time.monotonic() >= deadline:
                self.kill()
                raise TimeoutError("the door hung; the screen ends with:\n" +
                                   text[-600:].decode("latin-1"))
            self.pump(deadline)
        return sent

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)

    def finish(self, timeout=20.0):
        """Waits for the exit: (exit code or -signal, standard error)."""
        deadline = time.monotonic() + timeout
        while not self.ended and time.monotonic() < deadline:
            self.pump(deadline)
        try:
            code = self.proc.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.kill()
            code = self.proc.wait()
        err = self.proc.stderr.read().decode("latin-1")
        self.proc.stderr.close()
        os.close(self.fd)
        return code, err


# The answers of a caller for each thing a session can do. A key: "2" (a
# software key) at the subscribe-or-register question, title 1.
def redemption(menu_key, code, key=False):
    return {MENU_PROMPT: [menu_key.encode(), b"Q"],
            b"CODE:": [code.encode()],
            b"<1 or 2>": [b"2" if key else b"1"],
            b"ENTER SELECTION. <A> TO ABORT!": [b"1"],
            b"to Continue": [b"\r"]}


def import_codes():
    return {MENU_PROMPT: [b"I", b"Q"], b"to Continue": [b"\r"]}


def just_quit():
    return {MENU_PROMPT: [b"Q"], b"to Continue": [b"\r"]}
