"""The Debian package as a machine gets it: `cpack -G DEB` from the build, installed with dpkg
into a scratch root (maintainer scripts chrootless, so they act on DPKG_ROOT); the client,
the helper, the helper's unit (enabled) and its group are there; the installed client starts
from the scratch root, finds its images and fonts, and shows its first screen (in a network
namespace with loopback only: the no-network screen); a purge leaves the root as it was.

Root only (exits 77, skipped, otherwise).
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW = os.path.join(os.path.dirname(HERE), "window")
UNIT = "usr/lib/systemd/system/pellora-tunneld.service"
WANTS = "etc/systemd/system/multi-user.target.wants"
EXPECTED = ["usr/bin/pellora", "usr/sbin/pellora-tunneld", "usr/bin/pellora-box", UNIT,
            "usr/lib/sysusers.d/pellora.conf", "usr/share/applications/pellora.desktop",
            "usr/share/icons/hicolor/256x256/apps/pellora.png"]
# What dpkg and the account tools keep for themselves: its database, its log, backups.
OWN = ("var/lib/dpkg/", "var/log/", "etc/group-", "etc/gshadow-", "etc/passwd-", "etc/shadow-",
       "etc/.pwd.lock")


def seed_root(root):
    """An empty system as far as dpkg and the package's scripts look."""
    for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/log", WANTS):
        os.makedirs(os.path.join(root, d))
    for name, text in (("var/lib/dpkg/status", ""), ("var/lib/dpkg/available", ""),
                       ("etc/group", "root:x:0:\n"), ("etc/gshadow", "root:*::\n"),
                       ("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"),
                       ("etc/shadow", "root:*:19000:0:99999:7:::\n")):
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
    # Another unit enabled, as on any system: its folder must stay after our unit's link goes.
    os.symlink("/usr/lib/systemd/system/other.service",
               os.path.join(root, WANTS, "other.service"))


def tree(root):
    """Path -> contents (or link target) of every file below `root`, dpkg's own aside."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root) + ("/" if name in dirs else "")
            if rel.startswith(OWN):
                continue
            if os.path.islink(path):
                out[rel] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    out[rel] = f.read()
            else:
                out[rel] = "dir"
    return out


def dpkg(root, *args):
    return subprocess.run(["dpkg", "--root", root, "--force-script-chrootless",
                           "--force-depends", "--log=/dev/null", *args],
                          capture_output=True, text=True, timeout=120)


def build_package(build, folder):
    made = subprocess.run(["cpack", "-G", "DEB", "-B", folder, "--config",
                           os.path.join(build, "CPackConfig.cmake")],
                          capture_output=True, text=True, timeout=400)
    debs = glob.glob(os.path.join(folder, "*.deb"))
    if made.returncode != 0 or len(debs) != 1:
        raise RuntimeError("cpack failed:\n" + made.stdout + made.stderr)
    return debs[0]


def check_installed(root, build, failures):
    for rel in EXPECTED:
        if not os.path.isfile(os.path.join(root, rel)):
            failures.append(f"{rel} is not installed")
    link = os.path.join(root, WANTS, "pellora-tunneld.service")
    if not os.path.islink(link):
        failures.append("the helper's unit is not enabled")
    with open(os.path.join(root, "etc/group")) as f:
        if not any(line.startswith("pellora:") for line in f):
            failures.append("no pellora group after the install")
    with open(os.path.join(root, UNIT)) as f:
        if "ExecStart=/usr/sbin/pellora-tunneld" not in f.read():
            failures.append("the unit does not start the installed helper")
    for rel in ("usr/bin/pellora", "usr/sbin/pellora-tunneld", "usr/bin/pellora-box"):
        dynamic = subprocess.run(["readelf", "-d", os.path.join(root, rel)],
                                 capture_output=True, text=True).stdout
        if os.path.realpath(build) in dynamic:
            failures.append(f"{rel} still looks for libraries in the build folder")


def check_client_starts(root, failures):
    """The installed client, started from the scratch root in a namespace with loopback
    only, shows the no-network screen with its images and fonts."""
    sys.path.insert(0, WINDOW)
    from window_session import run_inside_namespace
    code = run_inside_namespace(os.path.abspath(__file__),
                                ["--app", os.path.join(root, "usr/bin/pellora"),
                                 "--boxtool", os.path.join(root, "usr/bin/pellora-box")],
                                uplink=False)
    if code != 0:
        failures.append(f"the installed client did not start as it should (exit {code})")


def inside(args):
    sys.path.insert(0, WINDOW)
    from window_session import WindowSession
    import pyatspi
    failures = []
    with WindowSession(args.app, args.boxtool, {}) as session:
        session.start()
        if session.find("Check your Network!", timeout=20) is None:
            failures.append(f"no first screen: {session.names()}\n{session.output()}")
        elif session.find("Close", pyatspi.ROLE_PUSH_BUTTON, timeout=5) is None:
            failures.append(f"no Close: {session.names()}")
        out = session.output()
        for sign in ("could not load", "Cannot open", "module \"Pellora\" is not installed",
                     "No such file"):
            if sign in out:
                failures.append(f"the installed client says {sign!r}:\n{out}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--source")
    parser.add_argument("--app")
    parser.add_argument("--boxtool")
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    if os.geteuid() != 0:
        print("needs root (dpkg into a scratch root, a network namespace); skipped")
        return 77
    for tool in ("cpack", "dpkg", "dpkg-shlibdeps", "Xvfb", "ip"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed; skipped")
            return 77
    scratch = tempfile.mkdtemp(prefix="pellora-package.")
    failures = []
    try:
        deb = build_package(args.build, os.path.join(scratch, "deb"))
        root = os.path.join(scratch, "root")
        seed_root(root)
        before = tree(root)
        installed = dpkg(root, "--install", deb)
        if installed.returncode != 0:
            failures.append("dpkg --install failed:\n" + installed.stdout + installed.stderr)
        else:
            check_installed(root, args.build, failures)
            check_client_starts(root, failures)
        purged = dpkg(root, "--purge", "pellora")
        if purged.returncode != 0:
            failures.append("dpkg --purge failed:\n" + purged.stdout + purged.stderr)
        after = tree(root)
        left = sorted(set(after) - set(before))
        changed = sorted(k for k in before if k in after and before[k] != after[k])
        gone = sorted(set(before) - set(after))
        if left or changed or gone:
            failures.append(f"the purge did not put the root back: left {left}, "
                            f"changed {changed}, removed {gone}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
