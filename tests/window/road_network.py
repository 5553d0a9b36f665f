"""The real window on the whole road: pellora-devnet's network of real WireGuard nodes, the
real pellora-tunneld in its client namespace, and the steps a user walks there (sign in,
pick a country, connect, disconnect), shared by the end-to-end test and the demo.

The client is the ordinary build (its account API and address lookup at 127.0.0.1:18480, its
helper's socket at /run/pellora/tunnel.sock). Inside the client namespace a relay answers on
127.0.0.1:18480 for the simulator's services, so the simulator sees the client's traffic as
it leaves the namespace (through a node's tunnel: the node's address), and /run/pellora is a
private tmpfs of the run's own mount namespace (set up by `ip netns exec`), so the helper's
socket never meets the machine's.
"""
import ctypes
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

NETWORK_VARIABLE = "PELLORA_ROAD_NETWORK"
API_PORT = 18480  # the port of the build's default account API URL
SOCKET_DIR = "/run/pellora"
X_SOCKETS = "/tmp/.X11-unix"
PLUGIN_ID = "org.pellora.tunnel"  # the build's default PELLORA_PLUGIN_ID
CLONE_NEWNET = 0x40000000


def _dies_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _say(line):
    print("road:", line, file=sys.stderr, flush=True)


# ---- outside: the network ----------------------------------------------------------------

def _namespaces_of(prefix):
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True, timeout=10)
    return [l.split()[0] for l in listing.stdout.splitlines() if l.startswith(prefix + "-")]


def _wait_ready(proc, log_path, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(log_path, "rb") as f:
            for line in f.read().decode(errors="replace").splitlines():
                if line.startswith("pellora-devnet ready "):
                    return json.loads(line[len("pellora-devnet ready "):])
        if proc.poll() is not None:
            return None
        time.sleep(0.2)
    return None


def tear_down_network(devnet, prefix, proc=None):
    """Stops the simulator (SIGTERM: it removes its network) and removes whatever a killed
    run left under `prefix`; True when no namespace of it is left."""
    from window_session import stop
    if proc is not None:
        stop(proc, 30)
    if proc is None or proc.returncode != 0 or _namespaces_of(prefix):
        subprocess.run([devnet, "--teardown", "--net-prefix", prefix], timeout=60,
                       stdout=subprocess.DEVNULL)
    left = _namespaces_of(prefix)
    if left:
        _say("left behind: " + ", ".join(left))
    return not left


def run_in_real_network(command, devnet, prefix, log_path, nodes=2, countries="DE,FR",
                        timeout=540):
    """Brings up `nodes` real nodes under `prefix`, runs `command` inside the client
    namespace under a D-Bus session of its own (the network described in the environment),
    and tears the network down whatever happened. The command's exit code; 1 when the
    network could not be built or removed."""
    ca = os.path.join(os.path.dirname(log_path), prefix + "-ca.pem")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen([devnet, "--real-nodes", str(nodes), "--net-prefix", prefix,
                                 "--countries", countries, "--ready-after", "0",
                                 "--ca-file", ca], stdout=log, stderr=subprocess.STDOUT,
                                preexec_fn=_dies_with_parent)
    code = 1
    try:
        ready = _wait_ready(proc, log_path)
        if not ready or "network" not in ready:
            _say("pellora-devnet --real-nodes did not get ready:\n" + open(log_path).read())
            return 1
        env = dict(os.environ, **{NETWORK_VARIABLE: json.dumps(ready)})
        inner = subprocess.Popen(["ip", "netns", "exec", ready["network"]["client"],
                                  "dbus-run-session", "--", *command], env=env,
                                 preexec_fn=_dies_with_parent)
        try:
            code = inner.wait(timeout)
        except subprocess.TimeoutExpired:
            _say("ran too long; stopping it")
            inner.terminate()
            try:
                inner.wait(20)
            except subprocess.TimeoutExpired:
                inner.kill()
                inner.wait(5)
    finally:
        removed = tear_down_network(devnet, prefix, proc)
    return code if removed else 1


# ---- inside the client namespace ---------------------------------------------------------

def _connect_from(namespace, address):
    """A connection opened in another network namespace (setns moves this thread only)."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    with open("/proc/thread-self/ns/net") as home, open(namespace) as other:
        if libc.setns(other.fileno(), CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        try:
            return socket.create_connection(address, timeout=10)
        finally:
            libc.setns(home.fileno(), CLONE_NEWNET)


class Relay:
    """Serves 127.0.0.1:`port` by opening a fresh connection to host:target per client.

    While leak protection blocks the machine, the helper lets out only what the client names
    as its account service: 127.0.0.1 here, so the relay's own way out is refused at once. The
    account service is reachable from a blocked machine by design, so the relay then opens
    that one connection from the simulator's own namespace instead."""

    def __init__(self, port, host, target, outside=None):
        self.host, self.target, self.outside = host, target, outside
        self.server = socket.create_server(("127.0.0.1", port))
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            try:
                try:
                    upstream = socket.create_connection((self.host, self.target), timeout=10)
                except (ConnectionRefusedError, PermissionError):
                    if self.outside is None:
                        raise
                    upstream = _connect_from(self.outside, (self.host, self.target))
                upstream.settimeout(None)
            except OSError:
                client.close()
                continue
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class RoadNetwork:
    """The network as the outer run describes it, seen from inside the client namespace."""

    def __init__(self, tunneld, private_x=True):
        """`private_x`: X servers started here get socket files of their own (others in
        other namespaces use the same display numbers and the same /tmp)."""
        self.ready = json.loads(os.environ[NETWORK_VARIABLE])
        self.net = self.ready["network"]
        self.tunneld = tunneld
        self.folder = tempfile.mkdtemp(prefix="pellora-road.")
        self.interface = self.net["prefix"] + "-tun"
        self.helper = None
        os.makedirs(SOCKET_DIR, exist_ok=True)  # a mount point; the helper's own folder
        self.mounts = [SOCKET_DIR]
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "pellora-road", SOCKET_DIR],
                       check=True)
        if private_x:
            os.makedirs(X_SOCKETS, mode=0o1777, exist_ok=True)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "pellora-x", X_SOCKETS],
                           check=True)
            self.mounts.append(X_SOCKETS)
        self.outside = f"/run/netns/{self.net['prefix']}-internet"
        self.relay = Relay(API_PORT, self.ready["host"], self.ready["http"], self.outside)

    def _get(self, port, path, headers=None):
        """A GET to the simulator sent from its own namespace: what the test reads must not
        depend on what the client's namespace lets out (leak protection may block it)."""
        connection = http.client.HTTPConnection(self.ready["host"], port, timeout=15)
        connection.sock = _connect_from(self.outside, (self.ready["host"], port))
        try:
            connection.request("GET", path, headers=headers or {})
            return connection.getresponse().read()
        finally:
            connection.close()

    def node_addresses_by_country(self):
        """Country name -> the node's address, for every real node."""
        answer = self._get(self.ready["http"], "//v1/services/vpn",
                           {"Authorization": self.ready["demoKey"]})
        listed = {n["node_id"]: n["country"] for n in json.loads(answer)}
        return {listed[n["node_id"]]: n["address"] for n in self.net["nodes"]}

    def start_helper(self, group="root"):
        """pellora-tunneld as the namespace's helper; True once its socket is there."""
        sock = os.path.join(SOCKET_DIR, "tunnel.sock")
        log = open(os.path.join(self.folder, "tunneld.log"), "ab")
        self.helper = subprocess.Popen(
            [self.tunneld, "--socket", sock, "--interface", self.interface, "--state-file",
             os.path.join(self.folder, "tunneld.state"), "--dns", "file", "--resolv-conf",
             "/etc/resolv.conf", "--group", group],
            stdout=log, stderr=subprocess.STDOUT, preexec_fn=_dies_with_parent)
        # Ready once it answers: it undoes a killed run's changes before it serves (the
        # killed one's socket file may still be there, refusing).
        hello = b'{"channel":"' + PLUGIN_ID.encode() + b'/wgstage"}\n'
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.helper.poll() is None:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                probe.settimeout(5)
                try:
                    probe.connect(sock)
                    probe.sendall(hello)
                    if b'"ok"' in probe.recv(4096):
                        return True
                except OSError:
                    pass
            time.sleep(0.1)
        return False

    def kill_helper(self):
        self.helper.kill()
        self.helper.wait(10)

    def stop_helper(self):
        from window_session import stop
        if self.helper is not None:
            stop(self.helper, 20)

    def helper_log(self):
        with open(os.path.join(self.folder, "tunneld.log"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def requests(self, method, pattern):
        """The simulator's logged requests of `method` whose raw path matches `pattern`."""
        log = json.loads(self._get(self.ready["admin"], "/log"))
        return [r for r in log if r.get("method") == method and re.search(pattern, r["path"])]

    @staticmethod
    def snapshot():
        """Rules, routes, links and resolvers of this namespace, as text."""
        parts = []
        for args in (["-4", "rule"], ["-6", "rule"], ["-4", "route", "show", "table", "all"],
                     ["-6", "route", "show", "table", "all"], ["-o", "link"]):
            out = subprocess.run(["ip", *args], capture_output=True, text=True, timeout=10)
            parts.append("== ip " + " ".join(args) + "\n" + out.stdout + out.stderr)
        with open("/etc/resolv.conf") as f:
            parts.append("== /etc/resolv.conf\n" + f.read())
        return "".join(parts)

    def close(self):
        self.stop_helper()
        self.relay.server.close()
        for folder in reversed(self.mounts):
            subprocess.run(["umount", "-l", folder], check=False)


def differences(before, after):
    a, b = before.splitlines(), after.splitlines()
    return [f"-{l}" for l in a if l not in b] + [f"+{l}" for l in b if l not in a]


# ---- the window --------------------------------------------------------------------------

def _x_window(session):
    """The program's shown top-level X window and the display connection, or (None, d)."""
    from Xlib import X, display
    d = display.Display(session.env["DISPLAY"])
    pid_atom = d.intern_atom("_NET_WM_PID")
    for w in d.screen().root.query_tree().children:
        try:
            pid = w.get_full_property(pid_atom, X.AnyPropertyType)
            if pid and pid.value[0] == session.program.pid and \
                    w.get_attributes().map_state == X.IsViewable:
                return w, d
        except Exception:
            continue
    return None, d


def x_windows(session):
    """The program's top-level X windows, bottom first: (id, mapped, name, width, height)."""
    from Xlib import X, display
    d = display.Display(session.env["DISPLAY"])
    pid_atom = d.intern_atom("_NET_WM_PID")
    out = []
    try:
        for w in d.screen().root.query_tree().children:
            try:
                pid = w.get_full_property(pid_atom, X.AnyPropertyType)
                if not pid or pid.value[0] != session.program.pid:
                    continue
                g = w.get_geometry()
                out.append((hex(w.id), w.get_attributes().map_state == X.IsViewable,
                            w.get_wm_name(), g.width, g.height))
            except Exception:
                continue
    finally:
        d.close()
    return out


def close_window(session):
    """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW);
    False when the program shows no window."""
    from Xlib import X
    from Xlib.protocol import event
    window, d = _x_window(session)
    try:
        if window is None:
            return False
        message = event.ClientMessage(window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
                                      data=(32, [d.intern_atom("WM_DELETE_WINDOW"),
                                                 X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        # A round trip, not a flush: the server may drop what a client sent just before it
        # hung up, and it does under load.
        d.sync()
        return True
    finally:
        d.close()


def save_picture(session, path):
    """The program's window as a PNG at `path`; False when there is no window."""
    window, d = _x_window(session)
    d.close()
    if window is None:
        return False
    return subprocess.run(["import", "-display", session.env["DISPLAY"], "-window",
                           str(window.id), path], timeout=30).returncode == 0


def find_named(session, pattern, role=None, timeout=15):
    """The first showing node whose name fully matches the regular expression `pattern`."""
    import pyatspi
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for node in session.nodes():
            try:
                if re.fullmatch(pattern, node.name or "") and \
                        (role is None or node.getRole() == role) and \
                        node.getState().contains(pyatspi.STATE_SHOWING):
                    return node
            except Exception:
                continue
        time.sleep(0.2)
    return None


class StepFailed(Exception):
    pass


def need(node, what, session):
    if node is None:
        raise StepFailed(f"{what}; on screen: {session.names()}")
    return node


def first_run_to_login(session):
    """Onboarding → "Continue" → terms → "Accept": the login screen."""
    import pyatspi
    session.press(need(session.find("Continue", pyatspi.ROLE_PUSH_BUTTON, timeout=30),
                       "no onboarding screen", session))
    session.press(need(session.find("Accept", pyatspi.ROLE_PUSH_BUTTON, timeout=20),
                       "no terms screen", session))


def sign_in(session, key):
    """From the login screen: the form, the pasted key, its "Sign In"; then the home screen."""
    import pyatspi
    session.press(need(session.find("Sign In", pyatspi.ROLE_PUSH_BUTTON, timeout=20),
                       "no login screen", session))
    form = need(session.find("AUTHENTICATE", pyatspi.ROLE_DIALOG, timeout=10), "no key form",
                session)
    paste = need(session.find("Paste", pyatspi.ROLE_PUSH_BUTTON, timeout=5, within=form),
                 "no Paste in the form", session)
    # xclip serves the clipboard from a child it forks; the first press may come before it.
    for _ in range(3):
        session.set_clipboard(key)
        session.press(paste)
        if session.find(f"{len(key)}/64", timeout=3, within=form) is not None:
            break
    button = need(session.find("Sign In", pyatspi.ROLE_PUSH_BUTTON, timeout=5, within=form),
                  "no Sign In in the form", session)
    session.press(button)
    wait_home(session)


def wait_home(session, timeout=40):
    import pyatspi
    need(session.find("Connect", pyatspi.ROLE_PUSH_BUTTON, timeout=timeout),
         "the home screen did not show", session)


def pick_country(session, country, countries, shown=None):
    """Opens the country list from the home screen (its button reads "Select Country" or one
    of `countries`) and presses `country`'s row; `shown()` is called once the row shows."""
    import pyatspi
    row_name = re.escape(country) + r", Cost: .*"
    # A first run's home screen opens the list by itself (no node chosen yet).
    row = find_named(session, row_name, pyatspi.ROLE_PUSH_BUTTON, timeout=4)
    if row is None:
        names = "|".join(re.escape(c) for c in ["Select Country", *countries])
        session.press(need(find_named(session, names, pyatspi.ROLE_PUSH_BUTTON),
                           "no country button", session))
        row = need(find_named(session, row_name, pyatspi.ROLE_PUSH_BUTTON, timeout=20),
                   f"no row for {country} in the list", session)
    if shown is not None:
        shown()
    session.press(row)
    need(session.find(country, pyatspi.ROLE_PUSH_BUTTON, timeout=15),
         f"the home screen did not take up {country}", session)


def connect_circle(session, timeout=5):
    import pyatspi
    return find_named(session, r"Connect|Disconnect|Cancel connecting",
                      pyatspi.ROLE_PUSH_BUTTON, timeout=timeout)


def status(session):
    circle = connect_circle(session, timeout=2)
    try:
        return circle.description if circle is not None else None
    except Exception:
        return None


def wait_status(session, wanted, timeout=60):
    """Waits until the connect circle reads `wanted` (its description); True when it did."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if status(session) == wanted:
            return True
        time.sleep(0.3)
    return False


def wait_address(session, address, timeout=60):
    """Waits for the address line "IP: `address`"."""
    return session.find("IP: " + address, timeout=timeout) is not None


def press_circle(session):
    session.press(need(connect_circle(session), "no connect circle", session))
