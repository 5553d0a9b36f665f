"""The home screen's line while leak protection blocks the machine, on the real window: a
helper that finds the table of a run that died keeps blocking; the window reads out "Traffic
outside the VPN is blocked" with an "Unblock" button under the connect circle, and pressing
it (as a screen reader does) removes the table and the line.

Runs as root in a network namespace of this test with a private /run (the client's helper
socket is a build setting under it), the real pellora-tunneld and nftables there, and
pellora-devnet on loopback. Exits 77 (skipped) without root or nft.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = "Traffic outside the VPN is blocked"


def table_present():
    return subprocess.run(["nft", "list", "table", "inet", "pellora"], capture_output=True,
                          timeout=10).returncode == 0


def start_helper(tunneld, work):
    """The helper as its package runs it, after a crash that left a blocking table behind."""
    os.makedirs("/run/pellora", exist_ok=True)
    record = {"version": 1, "changes": [{"kind": "firewall", "mode": "blocked",
                                         "table": "pellora", "allowLan": False,
                                         "services": []}]}
    with open("/run/pellora/tunneld.state.firewall", "w") as f:
        json.dump(record, f)
    log = open(os.path.join(work, "helper.log"), "wb")
    helper = subprocess.Popen([tunneld, "--dns", "file", "--resolv-conf",
                               os.path.join(work, "resolv.conf")], stdout=log,
                              stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not os.path.exists("/run/pellora/tunnel.sock"):
        if helper.poll() is not None:
            break
        time.sleep(0.1)
    return helper


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import (WindowSession, fail, report, running_devnet, signed_in_box,
                                stop)
    import pyatspi

    tunneld = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.app))),
                           "tunneld", "pellora-tunneld")
    if not os.path.exists(tunneld) or shutil.which("nft") is None:
        print("no pellora-tunneld or nft; skipped")
        return 77
    # Private to this namespace's processes: the machine's /run is not touched.
    subprocess.run(["mount", "-t", "tmpfs", "pellora-window-run", "/run"], check=True)
    work = tempfile.mkdtemp(prefix="pellora-leak-window.")
    helper = start_helper(tunneld, work)
    failures = []
    try:
        with running_devnet(args.devnet) as ready:
            if not table_present():
                return fail("the helper did not block after the recorded crash:\n" +
                            open(os.path.join(work, "helper.log")).read())
            box = signed_in_box(ready)
            with WindowSession(args.app, args.boxtool, box) as session:
                session.start()
                if session.find(LINE, timeout=30) is None:
                    return fail(f"no blocked line: {session.names()}\n{session.output()}")
                unblock = session.find("Unblock", pyatspi.ROLE_PUSH_BUTTON, timeout=5)
                if unblock is None:
                    return fail(f"no Unblock button: {session.names()}")
                session.press(unblock)
                deadline = time.monotonic() + 15
                while time.monotonic() < deadline and table_present():
                    time.sleep(0.2)
                if table_present():
                    failures.append("the table stayed after Unblock")
                if session.find(LINE, timeout=1) is not None:
                    deadline = time.monotonic() + 10
                    while time.monotonic() < deadline and session.find(LINE, timeout=1) is not None:
                        time.sleep(0.2)
                    if session.find(LINE, timeout=1) is not None:
                        failures.append("the blocked line stayed after Unblock")
                if session.find("Connect", pyatspi.ROLE_PUSH_BUTTON, timeout=5) is None:
                    failures.append(f"the connect circle is gone: {session.names()}")
    finally:
        stop(helper, 15)
        shutil.rmtree(work, ignore_errors=True)
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
