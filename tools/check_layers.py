#!/usr/bin/env python3
"""Reads the #include lines of src/ and platform/, prints the dependencies between their
folders and fails on any cycle between folders.

A folder is a subsystem or platform layer: the directory holding a source file, or for a
header under an include/ (interface) or internal/ (implementation and tests) directory, the
directory that holds that one. An include "a/b.h" is resolved against the including file's
own directory and then every include/ and internal/ directory of src/ and platform/;
includes that resolve to none (system and library headers) are not counted.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                       else os.path.join(os.path.dirname(__file__), ".."))
scan = ["src", "platform"]
pattern = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
sources = (".h", ".hpp", ".cpp", ".cc")
header_roots = ("include", "internal")


def folder_of(path):
    parts = os.path.relpath(os.path.dirname(path), root).split(os.sep)
    for i, part in enumerate(parts):
        if part in header_roots:
            return "/".join(parts[:i])
    return "/".join(parts)


files, include_roots = [], []
for top in scan:
    for d, dirs, names in os.walk(os.path.join(root, top)):
        dirs.sort()
        if os.path.basename(d) in header_roots:
            include_roots.append(d)
        files += [os.path.join(d, f) for f in sorted(names) if f.endswith(sources)]


def resolve(inc, src_dir):
    for base in [src_dir] + include_roots:
        cand = os.path.normpath(os.path.join(base, inc))
        if os.path.isfile(cand):
            return cand
    return None


edges = {}
for path in files:
    with open(path, encoding="utf-8", errors="replace") as fh:
        for line in fh:
            m = pattern.match(line)
            target = m and resolve(m.group(1), os.path.dirname(path))
            if not target:
                continue
            a, b = folder_of(path), folder_of(target)
            edges.setdefault(a, set())
            if a != b:
                edges[a].add(b)

for a in sorted(edges):
    print(f"{a} -> {', '.join(sorted(edges[a])) or '(nothing)'}")

# Cycles: strongly connected components with more than one folder (Tarjan).
index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]


def strong(v):
    index[v] = low[v] = counter[0]
    counter[0] += 1
    stack.append(v)
    on.add(v)
    for w in sorted(edges.get(v, ())):
        if w not in index:
            strong(w)
            low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        comp = []
        while True:
            w = stack.pop()
            on.discard(w)
            comp.append(w)
            if w == v:
                break
        if len(comp) > 1:
            comps.append(sorted(comp))


nodes = set(edges) | {b for bs in edges.values() for b in bs}
for v in sorted(nodes):
    if v not in index:
        strong(v)
for c in comps:
    print("cycle between folders: " + " <-> ".join(c), file=sys.stderr)
sys.exit(1 if comps else 0)
