#!/usr/bin/env python3
"""Writes the seed corpus of the plugMain fuzz target: a few call sequences in its input format
(one operation byte, then that operation's bytes; see run() in PlugMainFuzzer.cpp)."""
import os
import sys

INSTANTIATE, DEINSTANTIATE, PARAM, TIME, FRAMES, ANY = 0, 1, 4, 5, 9, 8
NAN, INF, ONE, HALF, TWO = 14, 15, 1, 2, 3  # entries of the value table


def instantiate(w, h):
    return [INSTANTIATE, 1, 0, 0, w, h]


def param(index, value, instance=1):
    return [PARAM, instance, index, value]


def frames(n, inputs=(0,), viewport=(0, 0, 40, 30), instance=1):
    out = [FRAMES, instance, n - 1]
    for _ in range(n):
        out += list(viewport) + [len(inputs)] + list(inputs)
    return out


seeds = {
    "plain-frames": instantiate(32, 18) + frames(4) + [DEINSTANTIATE, 1],
    "subject-reveal-3d-scaled": instantiate(40, 24) + param(19, ONE) + param(8, ONE)
    + param(12, ONE) + param(22, TWO) + frames(4, inputs=(1, 0)),
    "hostile-values": instantiate(24, 16) + param(18, INF) + param(9, INF) + param(8, ONE)
    + param(17, NAN) + [TIME, 1, 8] + frames(3, inputs=(3,)) + frames(2, inputs=(5,))
    + frames(2, inputs=(6,)) + frames(2, inputs=(7,)) + frames(2, inputs=(8,)),
    "every-code": instantiate(16, 16)
    + sum(([ANY, 1, code, 1, 0, 0, 1, 1, 1, 1, 40, 0, 1, 1, 1, 1, 0, 0, 8, 8]
           for code in range(44)), []),
    "churn": sum((instantiate(8 + 4 * k, 12) for k in range(5)), [])
    + frames(1, instance=2) + [DEINSTANTIATE, 1] + frames(1, inputs=(2,), instance=3)
    + instantiate(0, 0) + frames(1, instance=4) + [DEINSTANTIATE, 0],
}

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(b & 255 for b in data))
