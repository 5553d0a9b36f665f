"""The first run on the real window, as a screen reader user walks it: the onboarding screen's
"Continue", the terms (readable, downloaded from pellora-devnet), "Accept", and the login
screen's "Sign In".

Runs as root in a network namespace of this test (loopback and one link with a default
route), with pellora-devnet on its default ports there. Exits 77 (skipped) without root.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def terms_shown(session, timeout):
    """The terms document's text as the accessibility tree offers it, once it is there."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for node in session.nodes():
            try:
                if node.name != "Terms of Service":
                    continue
                if "These terms govern" in (node.description or ""):
                    return node.description
            except Exception:
                continue
        time.sleep(0.2)
    return None


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import WindowSession, report, running_devnet
    import pyatspi

    failures = []
    with running_devnet(args.devnet):
        with WindowSession(args.app, args.boxtool, {}) as session:
            session.start()
            proceed = session.find("Continue", pyatspi.ROLE_PUSH_BUTTON, timeout=25)
            if proceed is None:
                return report([f"no onboarding screen: {session.names()}"])
            for line in ("No Hidden Logs", "Affordable", "Decentralized", "Runs on KORU Network"):
                if session.find(line, timeout=2) is None:
                    failures.append(f"onboarding line {line!r} missing")
            if session.find("Change APP Language", pyatspi.ROLE_PUSH_BUTTON, timeout=2) is None:
                failures.append("the globe button is not named")
            session.press(proceed)
            accept = session.find("Accept", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            if accept is None:
                return report(failures + [f"no terms screen: {session.names()}"])
            if terms_shown(session, 20) is None:
                failures.append(f"the terms are not readable: {session.names()}")
            session.press(accept)
            if session.find("Sign In", pyatspi.ROLE_PUSH_BUTTON, timeout=15) is None:
                failures.append(f"no login screen after accepting: {session.names()}")
    return report(failures)


def report(failures):
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
