"""The country list on the real window, read and pressed as a screen reader does: from the
signed-in home screen "Select Country" opens the list; its rows carry the names and the
shown prices of pellora-devnet's node list; pressing one closes the list, the home screen
shows the country, and its watcher takes up the stored choice: a node of that country at
the shown price.

Runs as root in a network namespace of this test, with pellora-devnet on its default ports
there. Exits 77 (skipped) without root.
"""
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
COUNTRIES = {"DE": "Germany", "FR": "France", "NL": "Netherlands"}


def get_json(url, key=None):
    request = urllib.request.Request(url, headers={"Authorization": key} if key else {})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read())


def expected_rows(nodes):
    """Name and shown price per country: the first node's price, rows sorted by name."""
    first = {}
    for n in nodes:
        first.setdefault(n["country"], n)
    return {name: "%.2f" % (n["traffic_price"] / 100) for name, n in sorted(first.items())}


def box_values(boxtool, folder):
    dump = subprocess.run([boxtool, "dump", folder], capture_output=True, timeout=30)
    lines = dump.stdout.decode().splitlines()
    return {e["key"]: e["value"] for e in map(json.loads, lines)}


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import WindowSession, fail, report, running_devnet, signed_in_box
    import pyatspi

    failures = []
    with running_devnet(args.devnet, "--nodes", "9", "--countries", ",".join(COUNTRIES)) as ready:
        ports = ready.get("ports", ready)
        nodes = get_json(f"http://127.0.0.1:{ports['http']}//v1/services/vpn", ready["demoKey"])
        rows = expected_rows(nodes)
        box = signed_in_box(ready)
        with WindowSession(args.app, args.boxtool, box) as session:
            session.start()
            button = session.find("Select Country", pyatspi.ROLE_PUSH_BUTTON, timeout=30)
            if button is None:
                return fail(f"no country button: {session.names()}\n{session.output()}")
            session.press(button)
            wanted = [f"{name}, Cost: {price} Ø" for name, price in rows.items()]
            found = {w: session.find(w, pyatspi.ROLE_PUSH_BUTTON, timeout=15) for w in wanted}
            missing = [w for w, node in found.items() if node is None]
            if missing:
                return fail(f"rows {missing} not shown: {session.names()}")
            shown = [n.split(": ", 1)[1] for n in session.names()
                     if re.fullmatch(r"push button: .+, Cost: \d+\.\d\d Ø", n)]
            if shown != wanted:
                failures.append(f"rows read {shown}, expected {wanted}")
            for name in ("Close", "Advanced Mode", "Search country"):
                if session.find(name, timeout=5) is None:
                    failures.append(f"{name} not named in the list: {session.names()}")

            session.press(found[wanted[1]])  # Germany
            if session.find("Germany", pyatspi.ROLE_PUSH_BUTTON, timeout=15) is None:
                failures.append(f"the home screen did not take up Germany: {session.names()}")
            if session.find(wanted[1], timeout=1) is not None:
                failures.append("the list stayed open after the pick")
            at_price = {str(n["node_id"]) for n in nodes
                        if n["country"] == "Germany"
                        and "%.2f" % (n["traffic_price"] / 100) == rows["Germany"]}
            # The home screen's watcher takes the choice up within a second or so: it clears
            # the flag. (The connect itself needs the tunnel helper, which this test lacks.)
            time.sleep(3)
            session.program.terminate()
            session.program.wait(10)
            stored = box_values(args.boxtool, os.path.join(session.home, "Documents"))
            if stored.get("nodeid") not in at_price:
                failures.append(f"nodeid {stored.get('nodeid')}, expected one of {sorted(at_price)}")
            expected = {"country": "Germany", "countryiso": "de", "nodeidprice": rows["Germany"],
                        "auto": False, "isChooseSelected": False}
            for key, value in expected.items():
                if stored.get(key) != value:
                    failures.append(f"{key} is {stored.get(key)!r}, expected {value!r}")
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
