"""pellora-cli drives the open window: with the real pellora under Xvfb, `pellora-cli connect`
is carried out by the window (its country button names the chosen country and the connect
circle leaves "Connect" at once), `status` answers from the window, `login` is refused while
the window holds the account, and `disconnect --wait` brings the circle back to "Connect".

The command line runs without a display. The window's own tunnel helper runs on the build's
socket path, on a tmpfs mounted in this test's private mount namespace; the simulator has no
real node here, so the window stays busy with the start until the disconnect cancels it.
Runs as root in a network namespace of this test. Exits 77 (skipped) without root.
"""
import json
import os
import re
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def dies_with_parent():
    """A child that outlives an aborted test would hold the namespace's helper socket."""
    import ctypes
    import signal
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def build_dir(app):
    return os.path.dirname(os.path.dirname(os.path.dirname(app)))


def start_helper(build, work):
    """pellora-tunneld on the build's socket path, on a tmpfs of this mount namespace only
    (`ip netns exec` made it a slave of the machine's: nothing propagates back)."""
    settings = open(os.path.join(build, "src/core/generated/build_settings.h")).read()
    socket = re.search(r'kTunnelSocket\[\] = "([^"]+)"', settings).group(1)
    folder = os.path.dirname(socket)
    if subprocess.run(["mount", "-t", "tmpfs", "tmpfs", folder],
                      stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", os.path.dirname(folder)], check=True)
        os.makedirs(folder)
    log = open(os.path.join(work, "tunneld.log"), "wb")
    helper = subprocess.Popen(
        [os.path.join(build, "src/tunneld/pellora-tunneld"), "--socket", socket,
         "--state-file", os.path.join(work, "tunneld.state"), "--dns", "file",
         "--resolv-conf", os.path.join(work, "resolv.conf"), "--group", "root"],
        stdout=log, stderr=subprocess.STDOUT, preexec_fn=dies_with_parent)
    deadline = time.monotonic() + 20
    while not os.path.exists(socket) and time.monotonic() < deadline:
        time.sleep(0.05)
    return helper


def cli(session, build, *args, key=b""):
    env = {k: v for k, v in session.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([os.path.join(build, "src/cli/pellora-cli"), *args], env=env,
                          capture_output=True, timeout=120, input=key)


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import WindowSession, fail, report, running_devnet, signed_in_box
    import pyatspi

    build = build_dir(args.app)
    work = tempfile.mkdtemp(prefix="pellora-cli-window.")
    helper = start_helper(build, work)
    failures = []
    try:
        with running_devnet(args.devnet) as ready:
            box = signed_in_box(ready)
            with WindowSession(args.app, args.boxtool, box) as session:
                session.start()
                if session.find("Connect", pyatspi.ROLE_PUSH_BUTTON, timeout=30) is None:
                    return fail(f"no connect circle: {session.names()}\n{session.output()}")
                if session.find("Select Country", pyatspi.ROLE_PUSH_BUTTON, timeout=5) is None:
                    return fail(f"a country is chosen already: {session.names()}")

                listed = cli(session, build, "countries", "--json")
                if listed.returncode != 0:
                    return fail(f"countries: {listed.returncode} {listed.stderr!r}")
                country = json.loads(listed.stdout)["countries"][0]["name"]

                env = {k: v for k, v in session.env.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                watch = subprocess.Popen([os.path.join(build, "src/cli/pellora-cli"), "status",
                                          "--watch", "--json"], env=env, stdout=subprocess.PIPE,
                                         stdin=subprocess.DEVNULL, preexec_fn=dies_with_parent)
                # Its first line before the connect, so that it shows the state before.
                seen = []
                if select.select([watch.stdout], [], [], 20)[0]:
                    seen.append(json.loads(watch.stdout.readline() or b"{}"))
                went = cli(session, build, "connect", country)
                if went.returncode != 0:
                    failures.append(f"connect: {went.returncode} {went.stderr!r}")
                if session.find(country, pyatspi.ROLE_PUSH_BUTTON, timeout=10) is None:
                    failures.append(f"the window does not name {country}: {session.names()}")
                busy = None
                deadline = time.monotonic() + 20
                while busy is None and time.monotonic() < deadline:
                    busy = (session.find("Disconnect", pyatspi.ROLE_PUSH_BUTTON, timeout=1) or
                            session.find("Cancel connecting", pyatspi.ROLE_PUSH_BUTTON, timeout=1))
                if busy is None:
                    failures.append(f"the circle did not leave Connect: {session.names()}")

                # The watch printed each change the window went through: at least the start.
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and not any(
                        s.get("status") != "Disconnected" for s in seen):
                    readable, _, _ = select.select([watch.stdout], [], [],
                                                max(0.1, deadline - time.monotonic()))
                    if not readable:
                        break
                    line = watch.stdout.readline()
                    if not line:
                        break
                    seen.append(json.loads(line))
                watch.terminate()
                watch.wait(10)
                if not seen or seen[0].get("status") != "Disconnected" or all(
                        s.get("status") == "Disconnected" for s in seen):
                    failures.append(f"status --watch did not follow the window: {seen}")

                status = cli(session, build, "status", "--json")
                shown = json.loads(status.stdout or b"{}").get("status")
                if status.returncode != 0 or shown == "Disconnected":
                    failures.append(f"status from the window: {status.returncode} {status.stdout!r}")

                refused = cli(session, build, "login", key=ready["demoKey"].encode() + b"\n")
                if refused.returncode != 1 or b"window" not in refused.stderr:
                    failures.append(f"login beside the window: {refused.returncode} {refused.stderr!r}")

                down = cli(session, build, "disconnect", "--wait")
                if down.returncode != 0:
                    failures.append(f"disconnect: {down.returncode} {down.stderr!r}")
                if session.find("Connect", pyatspi.ROLE_PUSH_BUTTON, timeout=20) is None:
                    failures.append(f"the circle did not come back to Connect: {session.names()}")
                if session.program.poll() is not None:
                    failures.append("the window ended")
    finally:
        helper.terminate()
        helper.wait(20)
    if failures:
        print(open(os.path.join(work, "tunneld.log"), errors="replace").read()[-3000:])
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
