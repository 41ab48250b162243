#!/usr/bin/env python3
"""Lists the circles among the program's files through their includes.

A unit is a file's pair (x.cpp and x.h count as one). A unit depends on
another when either of its files has #include "app/<other>.h". A circle is
an elementary cycle of that graph: units that end up including each other.
Prints each circle and their count; the exit status is 1 when there is one.

Usage: tools/include_cycles.py [source folder, default src/app]
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"app/([^"]+)\.h"', re.MULTILINE)


def graph(root):
    edges = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        unit = path.relative_to(root).with_suffix("").as_posix()
        targets = edges.setdefault(unit, set())
        for other in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if other != unit:
                targets.add(other)
    for targets in list(edges.values()):
        for other in targets:
            edges.setdefault(other, set())
    return edges


def circles(edges):
    """Every elementary cycle, each once, started at its least unit."""
    found = []
    order = sorted(edges)
    for start_index, start in enumerate(order):
        allowed = set(order[start_index:])
        path = [start]
        stack = [iter(sorted(edges[start] & allowed))]
        on_path = {start}
        while stack:
            step = next(stack[-1], None)
            if step is None:
                stack.pop()
                on_path.discard(path.pop())
            elif step == start:
                found.append(list(path))
            elif step not in on_path:
                path.append(step)
                on_path.add(step)
                stack.append(iter(sorted(edges[step] & allowed)))
    return found


def caught(edges):
    """The units that lie on some circle (reach themselves)."""
    found = set()
    for start in edges:
        seen, todo = set(), list(edges[start])
        while todo:
            unit = todo.pop()
            if unit == start:
                found.add(start)
                break
            if unit not in seen:
                seen.add(unit)
                todo.extend(edges[unit])
    return sorted(found)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src/app")
    edges = graph(root)
    found = circles(edges)
    for cycle in sorted(found, key=lambda c: (len(c), c)):
        print(" -> ".join(cycle + [cycle[0]]))
    units = caught(edges)
    if units:
        print("on a circle: " + " ".join(units))
    print(f"{len(edges)} units, {len(found)} circles")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
