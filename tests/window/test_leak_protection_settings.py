"""The leak protection switches of the settings screen on the real window, as a screen reader
finds and presses them: "Block Traffic Outside VPN" starts on, "Allow Local Network" off;
pressing each flips it and the box keeps what was chosen, while every entry the screen had
before is still there. No tunnel helper runs here: the home screen shows no blocked line.

Runs as root in a network namespace of this test, with pellora-devnet on its default ports
there. Exits 77 (skipped) without root.
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BLOCK = "Block Traffic Outside VPN"
LAN = "Allow Local Network"


def box_values(boxtool, folder):
    dump = subprocess.run([boxtool, "dump", folder], capture_output=True, timeout=30)
    return {e["key"]: e["value"] for e in map(json.loads, dump.stdout.decode().splitlines())}


def checked(node, pyatspi):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def wait_checked(node, want, pyatspi, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if checked(node, pyatspi) == want:
            return True
        time.sleep(0.1)
    return False


def find_switch(session, name, pyatspi):
    """The switch named `name` (not the entry's text of the same name)."""
    for role in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON):
        node = session.find(name, role, timeout=3)
        if node is not None:
            return node
    return None


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import WindowSession, fail, report, running_devnet, signed_in_box
    import pyatspi

    failures = []
    with running_devnet(args.devnet) as ready:
        box = signed_in_box(ready)
        with WindowSession(args.app, args.boxtool, box) as session:
            session.start()
            settings = session.find("Settings", pyatspi.ROLE_PUSH_BUTTON, timeout=30)
            if settings is None:
                return fail(f"no settings button: {session.names()}\n{session.output()}")
            if session.find("Traffic outside the VPN is blocked", timeout=2) is not None:
                failures.append("the blocked line shows without a block")
            session.press(settings)
            block = find_switch(session, BLOCK, pyatspi)
            lan = find_switch(session, LAN, pyatspi)
            if block is None or lan is None:
                return fail(f"switches not found: {session.names()}")
            for name in ("Change APP Language", "Terms of Service", "App Version 0.0.9",
                         "Join Us on", "Logout"):
                if session.find(name, timeout=3) is None:
                    failures.append(f"entry {name!r} is gone: {session.names()}")
            if not checked(block, pyatspi) or checked(lan, pyatspi):
                failures.append("defaults: blocking should be on, the local network off")
            session.press(lan)
            if not wait_checked(lan, True, pyatspi):
                failures.append("pressing the local network switch did not turn it on")
            session.press(block)
            if not wait_checked(block, False, pyatspi):
                failures.append("pressing the blocking switch did not turn it off")
            time.sleep(1)
            session.program.terminate()
            session.program.wait(10)
            stored = box_values(args.boxtool, os.path.join(session.home, "Documents"))
            for key, value in (("blockOutsideVpn", False), ("allowLocalNetwork", True)):
                if stored.get(key) != value:
                    failures.append(f"{key} is {stored.get(key)!r}, expected {value!r}")
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
