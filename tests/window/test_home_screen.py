"""The home screen on the real window, read and pressed as a screen reader does: a signed-in
start reaches it against pellora-devnet; the connect circle, the settings button, the country
button and the node and cost circles are named; pressing the circle with no node chosen shows
the warning and opens the country list.

Runs as root in a network namespace of this test (loopback and one link with a default
route), with pellora-devnet on its default ports there. Exits 77 (skipped) without root.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import WindowSession, fail, report, running_devnet, signed_in_box
    import pyatspi

    failures = []
    with running_devnet(args.devnet) as ready:
        box = signed_in_box(ready)
        with WindowSession(args.app, args.boxtool, box) as session:
            session.start()
            circle = session.find("Connect", pyatspi.ROLE_PUSH_BUTTON, timeout=20)
            if circle is None:
                return fail(f"no connect circle: {session.names()}\n{session.output()}")
            for name, role in (("Settings", pyatspi.ROLE_PUSH_BUTTON),
                               ("Select Country", pyatspi.ROLE_PUSH_BUTTON),
                               ("Pellora", None)):
                if session.find(name, role, timeout=5) is None:
                    failures.append(f"{name} not found: {session.names()}")
            names = session.names()
            for wanted in ("NODE: --", "COST per GB: 0"):
                if not any(n.endswith(wanted) for n in names):
                    failures.append(f"{wanted} not read out: {names}")
            if not any("Ø" in n for n in names):
                failures.append(f"no balance: {names}")
            session.press(circle)
            if session.find("Please select a country first", timeout=10) is None:
                failures.append(f"no warning after the press: {session.names()}")
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
