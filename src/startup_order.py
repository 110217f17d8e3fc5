#!/usr/bin/env python3
"""Writes startup_order.txt: the functions of the program that start-up and the idle headless
server run, which the optimised link lays side by side (CMakeLists.txt).

  src/startup_order.py build-bench/src/quarnel [src/startup_order.txt]

Runs `quarnel --headless` under callgrind on a fresh home with every remote service pointed at a
closed local port, takes the profile a few seconds after the URL line, and lists the program's own
functions by their linker names, sorted so a rerun changes only what changed.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CLOSED = "http://127.0.0.1:1"
# Under callgrind the program runs some fifty times slower; this covers the later start-up work
# and a few turns of the idle server.
SETTLE_SECONDS = 8


def environment(home):
    env = dict(os.environ)
    for name in ("home", "data", "config", "state", "cache", "run"):
        os.makedirs(os.path.join(home, name), mode=0o700)
    os.makedirs(os.path.join(home, "data", "com.quarnel.app", "instances"))
    env.update({
        "HOME": os.path.join(home, "home"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_STATE_HOME": os.path.join(home, "state"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "run", "no-bus"),
        "QUARNEL_EXTRA_ALLOWED_HOSTS": "127.0.0.1",
        "QUARNEL_MANIFEST_URL_OVERRIDE": CLOSED + "/manifest.json",
    })
    return env


def profile(binary, work):
    out = os.path.join(work, "callgrind.out")
    child = subprocess.Popen(
        ["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
         "--compress-pos=no", "--callgrind-out-file=" + out, binary, "--headless"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment(os.path.join(work, "h")))
    try:
        line = child.stdout.readline().decode(errors="replace")
        if not line.startswith("QUARNEL_URL="):
            sys.exit("quarnel --headless printed no URL line under callgrind")
        time.sleep(SETTLE_SECONDS)
        subprocess.run(["callgrind_control", "--dump", str(child.pid)], check=True,
                       stdout=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline and not glob.glob(out + ".*"):
            time.sleep(0.2)
    finally:
        child.terminate()
        child.wait()
    dumps = sorted(glob.glob(out + ".*"))
    if not dumps:
        sys.exit("callgrind wrote no dump")
    return dumps[0]


def functions(dump, binary):
    own = os.path.realpath(binary)
    names, current = set(), None
    with open(dump, errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                current = os.path.realpath(line[3:].strip())
            elif line.startswith("fn=") and current == own:
                name = re.sub(r"'\d+$", "", line[3:].strip())  # callgrind's recursion marks
                if not name.startswith("0x") and not name.startswith("("):
                    names.add(name)
    return sorted(names)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    binary = sys.argv[1]
    target = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "startup_order.txt")
    work = tempfile.mkdtemp(prefix="quarnel-order-")
    try:
        names = functions(profile(binary, work), binary)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not names:
        sys.exit("no functions of the program in the profile")
    with open(target, "w") as f:
        f.write("\n".join(names) + "\n")
    print(f"{len(names)} functions written to {target}")


if __name__ == "__main__":
    main()
