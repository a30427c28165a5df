#!/usr/bin/python3
"""Writes stats_oracle.txt: quantiles, medians and MADs of random series,
computed by numpy (linear interpolation, numpy's default quantile method), as
an independent check of the baseline statistics.

Format, one record per line:
  S <n> <v1> ... <vn>   a series (may hold nan, inf, -inf)
  Q <p> <quantile>      quantile of the finite values at p
  M <median>            median of the finite values
  D <mad>               median of |x - median| over the finite deviations
Run once; the output is committed.
"""
import numpy as np

rng = np.random.default_rng(20240923)
lines = []
for i in range(300):
    n = int(rng.integers(1, 80))
    kind = i % 5
    if kind == 0:
        v = rng.normal(60, 8, n)
    elif kind == 1:
        v = rng.uniform(-1e6, 1e6, n)
    elif kind == 2:
        v = rng.integers(0, 6, n).astype(float)  # many ties
    elif kind == 3:
        v = rng.lognormal(0, 2, n)
    else:
        v = rng.normal(0, 1, n) * 10.0 ** rng.integers(-5, 6)
    v = list(v)
    if i % 7 == 3:
        for bad in (float("nan"), float("inf"), float("-inf")):
            v.insert(int(rng.integers(0, len(v) + 1)), bad)
    arr = np.array(v, dtype=float)
    finite = arr[np.isfinite(arr)]
    lines.append("S %d %s" % (len(v), " ".join(repr(float(x)) for x in v)))
    ps = [0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0, float(rng.uniform())]
    for p in ps:
        lines.append("Q %r %r" % (p, float(np.quantile(finite, p, method="linear"))))
    m = float(np.median(finite))
    lines.append("M %r" % m)
    dev = np.abs(arr - m)
    lines.append("D %r" % float(np.median(dev[np.isfinite(dev)])))

with open("stats_oracle.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
