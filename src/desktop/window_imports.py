#!/usr/bin/env python3
"""Lists what the window module takes from the program, for the program's link.

window_imports.py <nm> <module> <out-prefix> writes
  <out-prefix>.list  a dynamic list: the program exports these symbols to the module;
  <out-prefix>.rsp   link options for the compiler driver: --undefined for each symbol the module
                     leaves undefined, which pulls its object out of the static libraries.
window_imports.py --check <nm> <program> <out-prefix> then fails the program's build when the
program does not define one of those symbols (the module could not be opened).
Our symbols are the program's own (namespace quarnel) and the JSON types the unoptimised build
instantiates once (nlohmann). Those the module defines itself (inline functions, their static
locals, type information) are exported too, so the program's copy, when it has one, is the one
both use.
"""
import re
import subprocess
import sys

OURS = re.compile(r"(?<![0-9])(7quarnel|8nlohmann)")


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def check(nm, program, prefix):
    out = subprocess.run([nm, "-D", "--defined-only", "--format=posix", program], check=True,
                         capture_output=True, text=True).stdout
    defined = {line.split()[0].split("@")[0] for line in out.splitlines() if line.strip()}
    with open(prefix + ".rsp", encoding="utf-8") as f:
        wanted = [line.strip().split("=", 1)[1] for line in f if line.strip()]
    missing = [name for name in wanted if name not in defined]
    for name in missing:
        print(f"{program} does not export {name}, which the window module needs", file=sys.stderr)
    return 1 if missing else 0


def main():
    if sys.argv[1] == "--check":
        return check(*sys.argv[2:5])
    nm, module, prefix = sys.argv[1:4]
    out = subprocess.run([nm, "-D", "--format=posix", module], check=True,
                         capture_output=True, text=True).stdout
    exported, required = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0].split("@")[0], parts[1]
        if not OURS.search(name):
            continue
        exported.add(name)
        if kind == "U":
            required.add(name)
    write_if_changed(prefix + ".list",
                     "{\n" + "".join(f"  {name};\n" for name in sorted(exported)) + "};\n")
    write_if_changed(prefix + ".rsp",
                     "".join(f"-Wl,--undefined={name}\n" for name in sorted(required)))


if __name__ == "__main__":
    sys.exit(main())
