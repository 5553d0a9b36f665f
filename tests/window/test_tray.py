"""The tray icon and the notifications switch on the real window, with stand-ins for the
desktop on the test's own session bus: a tray host and a notification server.

Without a tray host no item is registered and the window stays as it was (its close button
ends the program); a window hidden
into the tray comes back when the tray host leaves. With one, the
program registers its item; the item's menu (com.canonical.dbusmenu, as a tray host reads it)
hides and shows the window, its Connect runs the home screen's checks (no node chosen: the
window comes up with the warning), and Quit ends the program through the guarded shut-down.
The settings' switch turns notifications on, and the choice is kept in the box.

Runs as root in a network namespace of this test (loopback and one link with a default
route), with pellora-devnet on its default ports there. Exits 77 (skipped) without root.
"""
import json
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM_PREFIX = "org.kde.StatusNotifierItem"


class Standins:
    """desktop_standins.py as a child; its JSON lines collected on a thread."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "desktop_standins.py"),
                                      *args], stdout=subprocess.PIPE)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if self.wait_for(lambda e: e["call"] == "ready", 20) is None:
            raise RuntimeError("the desktop stand-ins did not start")

    def _read(self):
        for raw in self.proc.stdout:
            try:
                self.lines.append(json.loads(raw))
            except ValueError:
                continue

    def wait_for(self, match, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for entry in list(self.lines):
                if match(entry):
                    return entry
            time.sleep(0.1)
        return None

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)


def item_names(bus):
    proxy = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    return [str(n) for n in proxy.ListNames(dbus_interface="org.freedesktop.DBus")
            if str(n).startswith(ITEM_PREFIX)]


def menu_items(menu):
    """Label → (id, enabled) of the menu's entries, read as a tray host reads them."""
    _, layout = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
    out = {}
    for child in layout[2]:
        cid, props = int(child[0]), child[1]
        if "label" in props:
            out[str(props["label"])] = (cid, bool(props.get("enabled", True)))
    return out


def click(menu, label, failures):
    items = menu_items(menu)
    if label not in items:
        failures.append(f"no menu entry {label!r}: {sorted(items)}")
        return False
    import dbus
    menu.Event(dbus.Int32(items[label][0]), "clicked", dbus.Int32(0), dbus.UInt32(0),
               dbus_interface="com.canonical.dbusmenu")
    return True


def wait_until(check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.2)
    return False


def window_showing(session):
    import pyatspi
    app = session.application()
    if app is None:
        return False
    for i in range(app.childCount):
        try:
            if app.getChildAtIndex(i).getState().contains(pyatspi.STATE_SHOWING):
                return True
        except Exception:
            continue
    return False


def reached_home(session, phase, failures):
    """Starts the program; False (and a failure) when its home screen does not come."""
    import pyatspi
    session.start()
    if session.find("Connect", pyatspi.ROLE_PUSH_BUTTON, timeout=25) is None:
        failures.append(f"no home screen ({phase}): {session.names()}\n{session.output()}")
        return False
    return True


def without_tray_host(args, box, failures):
    phase = "without a tray host"
    import dbus
    from window_session import WindowSession
    standins = Standins("--no-watcher")
    try:
        with WindowSession(args.app, args.boxtool, box) as session:
            if not reached_home(session, phase, failures):
                return
            bus = dbus.SessionBus()
            if item_names(bus):
                failures.append(f"an item was registered without a tray host: {item_names(bus)}")
            if not window_showing(session):
                failures.append("the window is not shown without a tray host")
            # The close button ends the program (disconnected: at once, no dialog).
            from x_close import close_windows
            if close_windows(session.env["DISPLAY"], session.program.pid) == 0:
                failures.append("no window of the program to close")
            try:
                code = session.program.wait(20)
                if code != 0:
                    failures.append(f"closing the window ended the program with {code}")
            except subprocess.TimeoutExpired:
                failures.append("closing the window did not end the program")
    finally:
        standins.stop()


def find_switch(session, name, timeout=10):
    """The control named `name` that is not its entry's label."""
    import pyatspi
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for node in session.nodes():
            try:
                if node.name == name and node.getRole() != pyatspi.ROLE_LABEL:
                    return node
            except Exception:
                continue
        time.sleep(0.2)
    return None


def with_tray_host(args, box, failures):
    phase = "with a tray host"
    import dbus
    import pyatspi
    from window_session import WindowSession
    standins = Standins()
    try:
        with WindowSession(args.app, args.boxtool, box) as session:
            if not reached_home(session, phase, failures):
                return
            program = session.program
            registered = standins.wait_for(
                lambda e: e["call"] == "RegisterStatusNotifierItem", 20)
            if registered is None:
                failures.append(f"no item registered with the tray host\n{session.output()}")
                return
            bus = dbus.SessionBus()
            service = registered["service"]
            if service.startswith("/"):
                service, path = registered["sender"], service
            else:
                path = "/StatusNotifierItem"
            item = bus.get_object(service, path)
            props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
            tooltip = props.Get("org.kde.StatusNotifierItem", "ToolTip")
            if "Pellora: Disconnected" not in str(tooltip[2]) + str(tooltip[3]):
                failures.append(f"the tooltip does not tell the status: {tooltip}")
            if not props.Get("org.kde.StatusNotifierItem", "IconPixmap"):
                failures.append("the item has no icon")
            menu = bus.get_object(service, str(props.Get("org.kde.StatusNotifierItem", "Menu")))
            items = menu_items(menu)
            for label, enabled in (("Disconnected", False), ("Connect", True),
                                   ("Hide window", True), ("Quit", True)):
                if items.get(label, (0, None))[1] is not enabled:
                    failures.append(f"menu entry {label!r} missing or wrongly enabled: {items}")

            # The notifications switch of the settings, as a screen reader flips it.
            settings = session.find("Settings", pyatspi.ROLE_PUSH_BUTTON, timeout=10)
            session.press(settings)
            switch = find_switch(session, "Desktop Notifications")
            if switch is None:
                failures.append(f"no notifications switch: {session.names()}")
            else:
                if switch.getState().contains(pyatspi.STATE_CHECKED):
                    failures.append("notifications are on by default")
                session.press(switch)
                if not wait_until(lambda: switch.getState().contains(pyatspi.STATE_CHECKED), 10):
                    action = switch.queryAction()
                    failures.append("the switch did not turn on: " + switch.getRoleName() + " "
                                    + str([action.getName(i) for i in range(action.nActions)])
                                    + " " + str(switch.getState().getStates()))
                session.press(session.find("Close", pyatspi.ROLE_PUSH_BUTTON, timeout=5))

            if click(menu, "Hide window", failures):
                if not wait_until(lambda: not window_showing(session), 10):
                    failures.append("Hide window did not hide the window")
            if click(menu, "Show window", failures):
                if not wait_until(lambda: window_showing(session), 10):
                    failures.append("Show window did not show the window")
            # The same press as the circle's: no node chosen, so the window warns.
            click(menu, "Hide window", failures)
            wait_until(lambda: not window_showing(session), 10)
            if click(menu, "Connect", failures):
                if session.find("Please select a country first", timeout=10) is None:
                    failures.append(f"Connect from the tray did not warn: {session.names()}")
                if not window_showing(session):
                    failures.append("the window did not come up to show the warning")
            if click(menu, "Quit", failures):
                try:
                    code = program.wait(20)
                    if code != 0:
                        failures.append(f"Quit ended the program with {code}")
                except subprocess.TimeoutExpired:
                    failures.append("Quit did not end the program\n" + session.output())
                    return
                dump = subprocess.run([args.boxtool, "dump", os.path.join(session.home,
                                                                          "Documents")],
                                      capture_output=True, text=True, timeout=20).stdout
                kept = [json.loads(l) for l in dump.splitlines() if l.strip()]
                if {"key": "notifications", "value": True} not in kept:
                    failures.append(f"the switch was not kept in the box: {dump}")
    finally:
        standins.stop()


def tray_host_goes_away(args, box, failures):
    """A window hidden into the tray comes back when the tray host leaves."""
    phase = "tray host leaves"
    import dbus
    from window_session import WindowSession
    standins = Standins("--no-notifications")
    try:
        with WindowSession(args.app, args.boxtool, box) as session:
            if not reached_home(session, phase, failures):
                return
            registered = standins.wait_for(
                lambda e: e["call"] == "RegisterStatusNotifierItem", 20)
            if registered is None:
                failures.append("no item registered with the tray host")
                return
            bus = dbus.SessionBus()
            item = bus.get_object(registered["service"], "/StatusNotifierItem")
            props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
            menu = bus.get_object(registered["service"],
                                  str(props.Get("org.kde.StatusNotifierItem", "Menu")))
            click(menu, "Hide window", failures)
            if not wait_until(lambda: not window_showing(session), 10):
                failures.append("Hide window did not hide the window")
            standins.stop()
            if not wait_until(lambda: window_showing(session), 10):
                failures.append("the window stayed hidden after the tray host left")
    finally:
        standins.stop()


def inside(args):
    sys.path.insert(0, HERE)
    from window_session import report, running_devnet, signed_in_box
    failures = []
    with running_devnet(args.devnet) as ready:
        box = signed_in_box(ready)
        without_tray_host(args, box, failures)
        tray_host_goes_away(args, box, failures)
        with_tray_host(args, box, failures)
    return report(failures)


def main():
    sys.path.insert(0, HERE)
    from window_session import window_test_main
    return window_test_main(__file__, inside, devnet=True)


if __name__ == "__main__":
    sys.exit(main())
