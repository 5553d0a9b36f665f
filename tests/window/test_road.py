"""The whole road on the real window, as a screen reader user walks it, through real WireGuard
nodes: pellora-devnet's real-node network, pellora-tunneld in its client namespace, and the
ordinary pellora build there.

1. first run: onboarding, terms, login with the pasted demo key, loading, home;
2. a country picked from the list connects through its node (the address line shows the
   node's address);
3. another country picked while connected reconnects through the other node;
4. the helper killed while connected: the screen leaves "Connected"; started again, the
   namespace's rules, routes, links and resolvers are as before the first connect;
5. a disconnect shows the namespace's own address; the simulator got the stop request;
6. closing while connected asks once; "NO" keeps the connection, "YES" disconnects and ends
   the program with 0;
7. a start with no network shows the no-network screen; "Close" ends it with 0.

Root only (exits 77, skipped, otherwise).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STOP = r"^//v1/services/[^/]+/stop$"


def connected_through(session, address, what):
    from road_network import StepFailed, wait_address, wait_status
    if not wait_status(session, "Connected", timeout=90):
        raise StepFailed(f"{what}: not connected; on screen: {session.names()}")
    if not wait_address(session, address, timeout=30):
        raise StepFailed(f"{what}: the address line does not read {address}: {session.names()}")


def walk(session, net, failures):
    import pyatspi
    from road_network import (StepFailed, differences, first_run_to_login, need,
                              pick_country, press_circle, sign_in, status, wait_address,
                              wait_status)
    by_country = net.node_addresses_by_country()
    first, second = sorted(by_country)[:2]
    own = net.net["clientAddress"]

    session.start()
    step("1: first run")
    first_run_to_login(session)
    sign_in(session, net.ready["demoKey"])
    if not wait_address(session, own, timeout=30):
        failures.append(f"home: the address line does not read {own}: {session.names()}")

    step("2: a country")
    before = net.snapshot()  # seconds after the namespace was made: link-local addresses set
    pick_country(session, first, by_country)
    connected_through(session, by_country[first], f"picked {first}")

    step("3: another country while connected")
    pick_country(session, second, by_country)
    if not wait_address(session, by_country[second], timeout=90):
        raise StepFailed(f"picked {second} while connected: no reconnect through its node: "
                         f"{session.names()}")
    connected_through(session, by_country[second], f"picked {second}")

    step("4: the helper killed")
    net.kill_helper()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and wait_status(session, "Connected", timeout=0.5):
        time.sleep(0.5)
    if wait_status(session, "Connected", timeout=0.5):
        failures.append("the screen still reads Connected after the helper was killed")
    if not net.start_helper():
        raise StepFailed("pellora-tunneld did not start again:\n" + net.helper_log())
    diff = differences(before, net.snapshot())
    if diff:  # the new helper undoes the killed one's changes before it listens
        failures.append("the namespace's network differs after the helper's restart:\n" +
                        "\n".join(diff))

    step("5: disconnect")
    stops = len(net.requests("GET", STOP))
    if not wait_status(session, "Disconnected", timeout=30):
        failures.append(f"not Disconnected after the helper's restart: {status(session)}")
    time.sleep(3)  # the client opens its stage stream again within 2 s
    press_circle(session)
    connected_through(session, by_country[second], "connect after the helper's restart")
    press_circle(session)
    if not wait_status(session, "Disconnected", timeout=60):
        raise StepFailed(f"the disconnect did not finish: {session.names()}")
    if not wait_address(session, own, timeout=30):
        failures.append(f"after the disconnect the address line does not read {own}")
    if not wait_for(lambda: len(net.requests("GET", STOP)) > stops, 30):
        failures.append("the simulator got no stop request for the disconnect")

    step("6: close while connected")
    stops = len(net.requests("GET", STOP))  # asked while disconnected: no node between
    press_circle(session)
    connected_through(session, by_country[second], "connect before the close")
    warning = "You will be disconnected from VPN"
    dialog = close_asking(session, warning, "closing while connected")
    close(session)
    time.sleep(1)
    asked = [n for n in session.nodes() if n.name == warning and n.getRole() == pyatspi.ROLE_DIALOG]
    if len(asked) != 1:
        failures.append(f"a second close showed {len(asked)} dialogs")
    session.press(need(session.find("NO, Keep it Connected", pyatspi.ROLE_PUSH_BUTTON,
                                    within=dialog), "no NO button", session))
    if not wait_for(lambda: session.find(warning, pyatspi.ROLE_DIALOG, timeout=0.5) is None, 15):
        failures.append("the dialog stayed after NO")
    time.sleep(1)  # as a person would, not within the dialog's closing
    if not wait_status(session, "Connected", timeout=2):
        failures.append("NO did not keep the connection")
    dialog = close_asking(session, warning, "closing again after NO")
    time.sleep(1)
    session.press(need(session.find("YES, Close the APP", pyatspi.ROLE_PUSH_BUTTON,
                                    within=dialog), "no YES button", session))
    try:
        code = session.program.wait(30)  # its shut-down is bounded by 8 s
    except subprocess.TimeoutExpired:
        raise StepFailed("YES did not end the program")
    if code != 0:
        failures.append(f"YES ended the program with {code}")
    if not wait_for(lambda: len(net.requests("GET", STOP)) > stops, 15):
        failures.append("closing did not stop the service")
    if not wait_for(lambda: not differences(before, net.snapshot()), 15):
        failures.append("closing left the tunnel up:\n" +
                        "\n".join(differences(before, net.snapshot())))


def close_asking(session, warning, what):
    """Closes the window and returns the dialog named `warning` that it must show."""
    import pyatspi
    from road_network import StepFailed, x_windows
    close(session)
    dialog = session.find(warning, pyatspi.ROLE_DIALOG, timeout=15)
    if dialog is None:  # tell a lost close request from a window that refuses to ask
        shown = x_windows(session)
        close(session)
        again = session.find(warning, pyatspi.ROLE_DIALOG, timeout=15) is not None
        raise StepFailed(f"{what} asked nothing (a second close "
                         f"{'asked' if again else 'did not ask either'}); the program's X "
                         f"windows: {shown}; on screen: {session.names()}")
    return dialog


def close(session):
    from road_network import StepFailed, close_window
    if not close_window(session):
        raise StepFailed("the program shows no window to close")


def offline_start(args, failures):
    """7: the program in a namespace of its own with loopback only (and a display of its
    own: an X server's abstract socket does not reach into another namespace)."""
    step("7: a start with no network")
    import pyatspi
    from window_session import WindowSession
    with WindowSession(args.app, args.boxtool, {"isLoggedIn": True}) as session:
        session.start()
        if session.find("Check your Network!", timeout=20) is None:
            failures.append(f"no no-network screen: {session.names()}\n{session.output()}")
            return
        close = session.find("Close", pyatspi.ROLE_PUSH_BUTTON, timeout=5)
        if close is None:
            failures.append(f"no Close on the no-network screen: {session.names()}")
            return
        session.press(close)
        try:
            code = session.program.wait(15)
        except subprocess.TimeoutExpired:
            failures.append("Close did not end the program")
            return
        if code != 0:
            failures.append(f"Close ended the program with {code}")


def step(name):
    print(time.strftime("%H:%M:%S"), "step", name, flush=True)


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.3)
    return False


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import report
    if args.offline:
        failures = []
        offline_start(args, failures)
        return report(failures)
    from road_network import RoadNetwork, StepFailed
    from window_session import WindowSession

    net = RoadNetwork(args.tunneld)
    failures = []
    try:
        if not net.start_helper():
            return report(["pellora-tunneld did not start:\n" + net.helper_log()])
        with WindowSession(args.app, args.boxtool, {}, env={"PELLORA_TRACE_ROUTES": "1"}) as session:
            try:
                walk(session, net, failures)
            except (StepFailed, RuntimeError) as e:
                failures.append(f"{e}\n--- pellora:\n{session.output()[-3000:]}\n"
                                f"--- pellora-tunneld:\n{net.helper_log()}")
    finally:
        net.close()
    return report(failures)


def main():
    import argparse
    sys.path.insert(0, HERE)
    from road_network import run_in_real_network
    from window_session import run_inside_namespace
    parser = argparse.ArgumentParser()
    for name in ("--app", "--boxtool", "--devnet", "--tunneld"):
        parser.add_argument(name, required=True)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--offline", action="store_true")
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    if os.geteuid() != 0:
        print("needs root for network namespaces; skipped")
        return 77
    for tool in ("ip", "wg", "wireguard-go", "nft", "Xvfb", "dbus-run-session", "import"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed; skipped")
            return 77
    if not os.path.exists("/dev/net/tun"):
        print("no /dev/net/tun; skipped")
        return 77
    folder = tempfile.mkdtemp(prefix="pellora-road-window.")
    command = [sys.executable, os.path.abspath(__file__), "--inside", "--app", args.app,
               "--boxtool", args.boxtool, "--devnet", args.devnet, "--tunneld", args.tunneld]
    try:
        road = run_in_real_network(command, args.devnet, "w%d" % os.getpid(),
                                   os.path.join(folder, "devnet.log"))
        offline = run_inside_namespace(os.path.abspath(__file__), command[3:] + ["--offline"],
                                       uplink=False)
        return road or offline
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
