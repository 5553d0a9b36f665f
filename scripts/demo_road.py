"""The demo's road (root): pellora-devnet with real WireGuard nodes in network namespaces,
pellora-tunneld and the client in the client namespace; everything is torn down when the
client ends or on Ctrl-C, and a killed run's leftovers are removed by the next start.

With a display the user drives the window; without one the demo walks the road by itself
under Xvfb through the accessibility tree (sign in, pick a country, connect, the node's
address, disconnect) and saves a picture of each step.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))

PREFIX = "pdemo"
RUN_DIR = "/run/pellora-demo"  # the pids of this run's programs, for the next start


def record(name, pid):
    with open(os.path.join(RUN_DIR, name + ".pid"), "w") as f:
        f.write(str(pid))


def clean_leftovers(devnet):
    """Ends the helper and client a killed run left behind, then its network."""
    for name, program in (("client", "pellora"), ("helper", "pellora-tunneld")):
        try:
            with open(os.path.join(RUN_DIR, name + ".pid")) as f:
                pid = int(f.read().strip())
            with open(f"/proc/{pid}/comm") as f:
                running = f.read().strip() == program
        except (OSError, ValueError):
            continue
        if running:
            print(f"demo: ending the {name} a killed run left (pid {pid})")
            os.kill(pid, signal.SIGTERM)
            for _ in range(50):
                if not os.path.exists(f"/proc/{pid}"):
                    break
                time.sleep(0.2)
            else:
                os.kill(pid, signal.SIGKILL)
    subprocess.run([devnet, "--teardown", "--net-prefix", PREFIX], stdout=subprocess.DEVNULL,
                   check=False, timeout=60)


def walk(session, net, folder, first_run):
    """The road by itself, a picture per step; the pictures' paths."""
    from road_network import (first_run_to_login, pick_country, press_circle, save_picture,
                              sign_in, wait_address, wait_home, wait_status)
    shots = []

    def shot(name):
        path = os.path.join(folder, f"{len(shots) + 1:02d}-{name}.png")
        time.sleep(1)  # let the last frame settle
        if save_picture(session, path):
            shots.append(path)
            print("demo:", name, "->", path, flush=True)

    by_country = net.node_addresses_by_country()
    country = "Germany" if "Germany" in by_country else sorted(by_country)[0]
    session.start()
    if first_run:
        session.find("Continue", timeout=30)
        shot("onboarding")
        first_run_to_login(session)
        session.find("Sign In", timeout=20)
        shot("login")
        sign_in(session, net.ready["demoKey"])
    else:
        wait_home(session)
    wait_address(session, net.net["clientAddress"], timeout=30)
    shot("home")
    pick_country(session, country, by_country, shown=lambda: shot("countries"))
    if wait_status(session, "Connected", timeout=90):
        wait_address(session, by_country[country], timeout=30)
    shot("connected-" + country.lower())
    press_circle(session)
    wait_status(session, "Disconnected", timeout=60)
    wait_address(session, net.net["clientAddress"], timeout=30)
    shot("disconnected")
    return shots


def inside(args):
    from road_network import RoadNetwork
    from window_session import WindowSession
    on_display = bool(os.environ.get("DISPLAY"))
    net = RoadNetwork(os.path.join(args.build, "src/tunneld/pellora-tunneld"),
                      private_x=not on_display)
    try:
        if not net.start_helper():
            print("demo: pellora-tunneld did not start:\n" + net.helper_log(), file=sys.stderr)
            return 1
        record("helper", net.helper.pid)
        box = {} if args.first_run else {"token": net.ready["demoKey"], "isLoggedIn": True,
                                         "agreeTerms": True, "isChooseSelected": False}
        app = os.path.join(args.build, "src/app/pellora")
        boxtool = os.path.join(args.build, "tools/boxtool/pellora-box")
        with WindowSession(app, boxtool, box, on_display=on_display) as session:
            if on_display:
                session.start()
                record("client", session.program.pid)
                print("demo: Pellora runs; the demo ends when its window closes.", flush=True)
                return session.program.wait()
            os.makedirs(args.pictures, exist_ok=True)
            print("demo: no display; walking the road under Xvfb", flush=True)
            shots = walk(session, net, args.pictures, args.first_run)
            print(f"demo: {len(shots)} pictures in {args.pictures}", flush=True)
            return 0
    finally:
        net.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--first-run", action="store_true")
    parser.add_argument("--pictures", default=None)
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.inside:
        return inside(args)
    from road_network import run_in_real_network
    devnet = os.path.join(args.build, "tools/devnet/pellora-devnet")
    os.makedirs(RUN_DIR, mode=0o700, exist_ok=True)
    clean_leftovers(devnet)
    pictures = args.pictures or time.strftime("/tmp/pellora-demo-%Y%m%d-%H%M%S")
    command = [sys.executable, os.path.abspath(__file__), "--inside", "--build", args.build,
               "--pictures", pictures] + (["--first-run"] if args.first_run else [])
    print(f"demo: bringing up pellora-devnet's network {PREFIX} (3 real nodes)", flush=True)
    try:
        return run_in_real_network(command, devnet, PREFIX, os.path.join(RUN_DIR, "devnet.log"),
                                   nodes=3, countries="DE,FR,NL", timeout=24 * 3600)
    except KeyboardInterrupt:
        return 130
    finally:
        for name in ("client", "helper"):
            try:
                os.unlink(os.path.join(RUN_DIR, name + ".pid"))
            except OSError:
                pass
        print("demo: network down", flush=True)


if __name__ == "__main__":
    sys.exit(main())
