"""A change of language on the real window: the onboarding screen's globe opens the picker,
"German" is ticked and "Apply Language" pressed; the running copy is ended from outside and
one new copy of the same program comes up with one window, in German.

Runs as root in a network namespace of this test (with a link, so that the start-up
counts as connected). Exits 77 (skipped) without
root.
"""
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
APP = HOME = None


def copies_of(app, home):
    """Process ids running the executable `app` with the home folder `home` (this session's
    alone), zombies left out."""
    target = os.path.realpath(app)
    marker = b"HOME=" + home.encode() + b"\0"
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != target:
                continue
            with open(f"/proc/{entry}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker not in f.read():
                    continue
            pids.append(int(entry))
        except OSError:
            continue
    return pids


class Adopted:
    """A copy of the program this test did not start itself, watched and ended by its id."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        return None if os.path.exists(f"/proc/{self.pid}") and self.pid in copies_of(APP, HOME) \
            else 0

    def terminate(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except OSError:
            pass

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout or 10)
        while self.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)


def inside(args):
    global APP, HOME
    APP = args.app
    sys.path.insert(0, HERE)
    from window_session import WindowSession, report
    import pyatspi

    failures = []
    new_pids = []
    try:
        with WindowSession(args.app, args.boxtool, {"locale": "en"}) as session:
            HOME = session.home
            first = session.start()
            globe = session.find("Change APP Language", pyatspi.ROLE_PUSH_BUTTON, timeout=25)
            if globe is None:
                return report([f"no onboarding screen: {session.names()}"])
            session.press(globe)
            german = session.find("German", timeout=10)
            if german is None:
                return report([f"no language picker: {session.names()}"])
            session.press(german)
            apply = session.find("Apply Language", pyatspi.ROLE_PUSH_BUTTON, timeout=5)
            if apply is None or not apply.getState().contains(pyatspi.STATE_ENABLED):
                return report([f"Apply Language not there or not enabled: {session.names()}"])
            session.press(apply)
            try:
                first.wait(30)
            except Exception:
                return report(["the running copy was not ended"])
            # The new copy: the restarter starts it in the same session.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not new_pids:
                new_pids = copies_of(args.app, session.home)
                time.sleep(0.3)
            if len(new_pids) != 1:
                return report([f"expected one new copy, found {new_pids}"])
            # From here the session watches the new copy.
            session.program = Adopted(new_pids[0])
            app = None
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and app is None:
                app = session.application()
                time.sleep(0.3)
            if app is None:
                return report(["the new copy has no accessible application"])
            if session.find("Weitermachen", pyatspi.ROLE_PUSH_BUTTON, timeout=25) is None:
                failures.append(f"the new copy is not in German: {session.names()}")
            windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
            if len(windows) != 1:
                failures.append(f"{len(windows)} windows in the new copy")
            if len(copies_of(args.app, session.home)) != 1:
                failures.append(f"copies running: {copies_of(args.app, session.home)}")
    finally:
        for pid in new_pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
    return report(failures)


def report(failures):
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside)


if __name__ == "__main__":
    sys.exit(main())
