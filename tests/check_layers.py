#!/usr/bin/env python3
"""Fails naming every include under src/ that reaches a folder on a higher layer than its own.

The layers are src/LAYERS. Lines there of the form
    allow <folder> -> <folder>: <reason>
let one folder reach one higher folder until the move that mends it is made.
Includes of tests/support ("support/...") are left to the build: only test targets see them.
A line may also list a subfolder (`servers/records`): it then stands on that line apart from the
folder that holds it, and a file belongs to the longest listed folder its path starts with.
"""
import pathlib
import re
import sys

SOURCE = re.compile(r"\.(cpp|hpp|h|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_/]+)/')


def owner(path, layer_of):
    """The longest listed folder that `path` (a folder path relative to src/) lies in."""
    parts = path.split("/")
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in layer_of:
            return candidate
    return None


def read_table(path):
    layer_of, allowed, problems = {}, set(), []
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        allow = re.fullmatch(r"allow\s+([\w/]+)\s*->\s*([\w/]+)\s*:\s*(\S.*)", line)
        if allow:
            allowed.add((allow.group(1), allow.group(2)))
            continue
        if line.startswith("allow"):
            problems.append(f"{path}:{number}: an allowance needs `allow <from> -> <to>: <reason>`")
            continue
        level = len(set(layer_of.values()))
        for folder in line.split():
            if folder in layer_of:
                problems.append(f"{path}:{number}: {folder} is listed twice")
            layer_of[folder] = level
    return layer_of, allowed, problems


def check(src):
    layer_of, allowed, problems = read_table(src / "LAYERS")
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    for folder in folders:
        if folder not in layer_of:
            problems.append(f"src/{folder}/ has no layer: add it to src/LAYERS")
    for folder in layer_of:
        if not (src / folder).is_dir() or ("/" not in folder and folder not in folders):
            problems.append(f"src/LAYERS lists {folder}, which is not a folder of src/")
    used = set()
    for folder in folders:
        if folder not in layer_of:
            continue
        for file in sorted((src / folder).rglob("*")):
            if not SOURCE.search(file.name):
                continue
            home = owner(file.parent.relative_to(src).as_posix(), layer_of)
            for number, text in enumerate(file.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(text)
                target = match and owner(match.group(1), layer_of)
                if not target or target == home:
                    continue
                if layer_of[target] <= layer_of[home]:
                    continue
                if (home, target) in allowed:
                    used.add((home, target))
                    continue
                problems.append(f"{file.relative_to(src.parent)}:{number}: includes {target}/, "
                                f"a higher layer than {home}/")
    for pair in sorted(allowed - used):
        problems.append(f"src/LAYERS allows {pair[0]} -> {pair[1]}, which nothing needs any more: "
                        "remove the line")
    return problems


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    problems = check(src.resolve())
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s); see src/LAYERS", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
