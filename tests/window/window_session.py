"""The real pellora window under Xvfb, read through the accessibility tree (AT-SPI).

Runs inside the caller's D-Bus session (start the test under dbus-run-session): brings up,
once per process, Xvfb on a free display, the accessibility bus and an unlocked keyring;
each session starts the program with a throwaway home folder. Controls are found by role and name, never by
position; every wait is bounded.
"""
import atexit
import contextlib
import ctypes
import json
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi


def _bus_name_has_owner(name):
    probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:" + name], capture_output=True, timeout=10)
    return b"boolean true" in probe.stdout


_DESKTOP = {}
_DESKTOP_PROCS = []


def _desktop():
    """Xvfb, the accessibility bus and an unlocked keyring, once per process: the reader's
    connection to the accessibility bus lasts as long as the process."""
    if "DISPLAY" in _DESKTOP:
        return dict(_keyring(), DISPLAY=_DESKTOP["DISPLAY"])
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "480x720x24", "+extension", "GLX", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    _DESKTOP_PROCS.append(xvfb)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        raise RuntimeError("Xvfb did not start")
    _DESKTOP["DISPLAY"] = ":" + number.decode().strip()
    if not _bus_name_has_owner("org.a11y.Bus"):
        _DESKTOP_PROCS.append(subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            env=dict(os.environ, DISPLAY=_DESKTOP["DISPLAY"]), stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 20
        while not _bus_name_has_owner("org.a11y.Bus"):
            if time.monotonic() > deadline:
                raise RuntimeError("the accessibility bus did not start")
            time.sleep(0.1)
    atexit.register(_stop_desktop)
    return dict(_keyring(), DISPLAY=_DESKTOP["DISPLAY"])


def stop(proc, grace=10):
    """Ends `proc` with SIGTERM, after `grace` seconds with SIGKILL; its exit code."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
    return proc.wait(5)


def _stop_desktop():
    for proc in reversed(_DESKTOP_PROCS):
        stop(proc, 5)


def _keyring():
    """An unlocked keyring in the caller's D-Bus session, once per process."""
    if "keyring" not in _DESKTOP:
        keyring = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                                 input=b"window", capture_output=True, timeout=20)
        _DESKTOP["keyring"] = dict(line.split("=", 1) for line in
                                   keyring.stdout.decode().splitlines() if "=" in line)
    return _DESKTOP["keyring"]


class WindowSession:
    """`on_display`: the program shows on the caller's display (no Xvfb, no accessibility
    bus of our own), for a person to use."""

    def __init__(self, app, boxtool=None, box=None, env=None, on_display=False):
        self.app = app
        self.boxtool = boxtool
        self.box = box or {}
        self.extra_env = env or {}
        self.on_display = on_display
        self.program = None

    def __enter__(self):
        self.home = tempfile.mkdtemp(prefix="pellora-window.")
        os.makedirs(os.path.join(self.home, "Documents"))
        run = os.path.join(self.home, "run")
        os.makedirs(run, mode=0o700)
        for key, value in self.box.items():
            kind = "--bool" if isinstance(value, bool) else "--text"
            text = ("true" if value else "false") if isinstance(value, bool) else value
            subprocess.run([self.boxtool, "put", os.path.join(self.home, "Documents"), key,
                            kind, text], check=True, stdout=subprocess.DEVNULL)
        desktop = _keyring() if self.on_display else _desktop()
        self.env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=run, **desktop)
        return self

    def start(self, *args):
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   **self.extra_env)
        self.log = open(os.path.join(self.home, "pellora.log"), "wb")
        self.program = subprocess.Popen([self.app, *args], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        return self.program

    def output(self):
        with open(os.path.join(self.home, "pellora.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.program.pid:
                    return app
            except Exception:  # an application that went away meanwhile
                continue
        return None

    def nodes(self, root=None, limit=5000):
        """Every node of the program's tree, breadth first, at most `limit`."""
        root = root or self.application()
        if root is None:
            return []
        out, queue = [], [root]
        while queue and len(out) < limit:
            node = queue.pop(0)
            out.append(node)
            try:
                queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:
                continue
        return [n for n in out if n is not None]

    def find(self, name, role=None, timeout=15, within=None):
        """The first showing node named `name` (of `role`, a pyatspi role; under the node
        `within`), waiting up to `timeout` seconds; None when it did not appear."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.program.poll() is not None:
                raise RuntimeError("pellora ended:\n" + self.output())
            for node in self.nodes(within):
                try:
                    if node.name != name or (role is not None and node.getRole() != role):
                        continue
                    if node.getState().contains(pyatspi.STATE_SHOWING):
                        return node
                except Exception:
                    continue
            time.sleep(0.2)
        return None

    def first_of_role(self, role, within=None, timeout=10):
        """The first showing node of `role` (under `within`), waiting up to `timeout` s."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for node in self.nodes(within):
                try:
                    if node.getRole() == role and node.getState().contains(pyatspi.STATE_SHOWING):
                        return node
                except Exception:
                    continue
            time.sleep(0.2)
        return None

    def names(self, unnamed=False):
        out = []
        for node in self.nodes():
            try:
                if node.name or unnamed:
                    out.append(f"{node.getRoleName()}: {node.name}")
            except Exception:
                continue
        return out

    def set_clipboard(self, text):
        """Puts `text` on the display's clipboard (xclip keeps serving it)."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(),
                       env=self.env, check=True, timeout=10)

    def press(self, node):
        from gi.repository import GLib
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("press", "click", "Press"):
                try:
                    return action.doAction(i)
                except GLib.GError as e:
                    # A press that ends or restarts the program may end it before its reply.
                    if "without replying" in str(e):
                        return True
                    raise
        raise RuntimeError(f"{node.name} has no press action")

    def __exit__(self, *exc):
        if self.program is not None:
            stop(self.program)
        shutil.rmtree(self.home, ignore_errors=True)
        return False


def dies_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


@contextlib.contextmanager
def running_devnet(devnet, *options):
    """pellora-devnet on loopback with `options` for the block's length; yields its ready
    line as a dict."""
    proc = subprocess.Popen([devnet, "--ready-after", "1", *options], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, preexec_fn=dies_with_parent)
    try:
        deadline = time.monotonic() + 20
        ready = None
        while ready is None and time.monotonic() < deadline:
            line = proc.stdout.readline().decode()
            if line.startswith("pellora-devnet ready "):
                ready = json.loads(line[len("pellora-devnet ready "):])
            elif not line and proc.poll() is not None:
                break
        if ready is None:
            raise RuntimeError("pellora-devnet did not start")
        yield ready
    finally:
        stop(proc)


def signed_in_box(ready):
    """A box past the first run, signed in with the simulator's demo key, no node chosen."""
    return {"isLoggedIn": True, "agreeTerms": True, "token": ready["demoKey"],
            "isChooseSelected": False}


def fail(message):
    print("FAIL", message)
    return 1


def report(failures):
    """Prints every failure; the test's exit code."""
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0

def run_inside_namespace(script, args, uplink=False, timeout=240):
    """Runs `script` with `args` and --inside in a fresh network namespace under a D-Bus
    session of its own; with `uplink`, the namespace gets a link with a default route (so
    the machine counts as connected), else only loopback. Root only: 77 (skipped) otherwise."""
    import uuid
    if os.geteuid() != 0:
        print("needs root for a network namespace; skipped")
        return 77
    ns = "pellora-win-" + uuid.uuid4().hex[:8]
    subprocess.run(["ip", "netns", "add", ns], check=True)
    try:
        ip = ["ip", "-n", ns]
        subprocess.run(ip + ["link", "set", "lo", "up"], check=True)
        if uplink:
            subprocess.run(ip + ["link", "add", "up0", "type", "veth", "peer", "name", "up1"],
                           check=True)
            subprocess.run(ip + ["address", "add", "10.99.0.1/24", "dev", "up0"], check=True)
            subprocess.run(ip + ["link", "set", "up0", "up"], check=True)
            subprocess.run(ip + ["link", "set", "up1", "up"], check=True)
            subprocess.run(ip + ["route", "add", "default", "via", "10.99.0.2"], check=True)
        inner = ["ip", "netns", "exec", ns, "dbus-run-session", "--", sys.executable, script,
                 "--inside", *args]
        return subprocess.run(inner, timeout=timeout).returncode
    finally:
        subprocess.run(["ip", "netns", "del", ns], check=False)


def window_test_main(script, inside, devnet=False, uplink=True):
    """The command line every window test shares: --app, --boxtool (and --devnet); run
    again inside a fresh namespace, where `inside(args)` does the checking."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--boxtool", required=True)
    if devnet:
        parser.add_argument("--devnet", required=True)
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    forwarded = ["--app", args.app, "--boxtool", args.boxtool]
    if devnet:
        forwarded += ["--devnet", args.devnet]
    return run_inside_namespace(script, forwarded, uplink=uplink)
