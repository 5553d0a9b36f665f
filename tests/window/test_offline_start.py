"""A start without any network shows the no-network screen on the real window, on both
start paths, and its "Close" (pressed as a screen reader does) ends the program with 0.

Runs as root: the program starts in a network namespace of this test that has only
loopback up. Exits 77 (skipped) without root or the tools.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def outside(args):
    sys.path.insert(0, HERE)
    from window_session import run_inside_namespace
    return run_inside_namespace(__file__, ["--app", args.app, "--boxtool", args.boxtool])


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import WindowSession, report
    import pyatspi

    failures = []
    cases = [("first-run wrapper", {}), ("loading screen", {"isLoggedIn": True})]
    for label, box in cases:
        with WindowSession(args.app, args.boxtool, box) as session:
            session.start()
            title = session.find("Check your Network!", timeout=10)
            if title is None:
                failures.append(f"{label}: no no-network screen within 10 s; on screen: "
                                f"{session.names()}\n{session.output()}")
                continue
            close = session.find("Close", pyatspi.ROLE_PUSH_BUTTON, timeout=5)
            if close is None:
                failures.append(f"{label}: no Close button: {session.names()}")
                continue
            session.press(close)
            try:
                code = session.program.wait(10)
            except subprocess.TimeoutExpired:
                failures.append(f"{label}: Close did not end the program")
                continue
            if code != 0:
                failures.append(f"{label}: Close ended with {code}\n{session.output()}")
    return report(failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--boxtool", required=True)
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    for tool in ("ip", "Xvfb", "dbus-run-session", "/usr/libexec/at-spi-bus-launcher"):
        if not (os.path.exists(tool) or subprocess.run(["which", tool],
                                                        capture_output=True).returncode == 0):
            print(f"{tool} missing; skipped")
            return 77
    return inside(args) if args.inside else outside(args)


if __name__ == "__main__":
    sys.exit(main())
