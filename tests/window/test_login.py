"""Signing in on the real window, as a screen reader user would: the login screen's "Sign In"
opens the form, the key is pasted into the named key field, the form's " Sign In" is pressed; the
demo key reaches the home screen through the loading screen, a wrong key is refused with the
toast and the field is emptied.

Runs as root in a network namespace of this test (loopback and one link with a default
route), with pellora-devnet on its default ports there. Exits 77 (skipped) without root.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import WindowSession, report, running_devnet
    import pyatspi

    failures = []
    with running_devnet(args.devnet) as ready:
        cases = [("demo key", ready["demoKey"], "Connect"),
                 ("wrong key", "e" * 64, "Login Failed, Please try again")]
        for label, key, expected in cases:
            with WindowSession(args.app, args.boxtool, {"agreeTerms": True}) as session:
                session.start()
                opener = session.find("Sign In", pyatspi.ROLE_PUSH_BUTTON, timeout=20)
                if opener is None:
                    failures.append(f"{label}: no login screen: {session.names()}")
                    continue
                session.press(opener)
                form = session.find("AUTHENTICATE", pyatspi.ROLE_DIALOG, timeout=10)
                # Qt's bridge reads a password field's name out as its description.
                field = form and session.first_of_role(pyatspi.ROLE_PASSWORD_TEXT, within=form)
                if field is not None and "Please Enter API KEY" not in (field.name,
                                                                       field.description):
                    failures.append(f"{label}: the key field is not named: {field.name!r}")
                if field is None:
                    failures.append(f"{label}: no key field: {session.names(unnamed=True)}")
                    continue
                # Pasted, as a user copies it from the portal (Qt's bridge offers no typing).
                session.set_clipboard(key)
                paste = session.find("Paste", pyatspi.ROLE_PUSH_BUTTON, timeout=5, within=form)
                session.press(paste)
                button = session.find("Sign In", pyatspi.ROLE_PUSH_BUTTON, timeout=5, within=form)
                if button is None or not button.getState().contains(pyatspi.STATE_ENABLED):
                    failures.append(f"{label}: the form's Sign In is not there or not enabled")
                    continue
                session.press(button)
                if session.find(expected, timeout=20) is None:
                    failures.append(f"{label}: {expected!r} did not show: {session.names()}")
                    continue
                if label == "wrong key" and field.queryText().characterCount != 0:
                    failures.append(f"{label}: the field was not emptied")
                if key in session.output():
                    failures.append(f"{label}: the key was printed")
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
