#!/usr/bin/env python3
"""Runs a command and samples the memory of its whole process tree.

Usage: tree_pss.py OUT_FILE PREFIX -- COMMAND...
Every 50 ms it sums the proportional set size (Pss in /proc/PID/smaps_rollup,
which shares copy-on-write pages fairly among the processes that map them) of
the command and all its descendants, and writes key=value lines to OUT_FILE:
PREFIX_wall_seconds, PREFIX_peak_pss_kb (the largest sum), PREFIX_peak_pss_kb_
without_converter (the same without wkhtmltopdf and its children) and
PREFIX_exit_status. Needs the rights to read the tree's smaps_rollup (root).
"""

import os
import subprocess
import sys
import time

CONVERTERS = {"wkhtmltopdf", "kelmotra_timed_"}


def children(pid):
    found = []
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def sample(root):
    """The tree's Pss sum, and the sum without converters and their subtrees."""
    total = without = 0
    stack = [(root, False)]
    while stack:
        pid, in_converter = stack.pop()
        in_converter = in_converter or comm(pid) in CONVERTERS
        kb = pss_kb(pid)
        total += kb
        if not in_converter:
            without += kb
        stack += [(c, in_converter) for c in children(pid)]
    return total, without


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    out_path, prefix, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    start = time.monotonic()
    process = subprocess.Popen(command)
    peak = peak_without = 0
    while process.poll() is None:
        total, without = sample(process.pid)
        peak = max(peak, total)
        peak_without = max(peak_without, without)
        time.sleep(0.05)
    wall = time.monotonic() - start
    with open(out_path, "a") as f:
        f.write("%s_wall_seconds=%.3f\n" % (prefix, wall))
        f.write("%s_peak_pss_kb=%d\n" % (prefix, peak))
        f.write("%s_peak_pss_kb_without_converter=%d\n" % (prefix, peak_without))
        f.write("%s_exit_status=%d\n" % (prefix, process.returncode))
    sys.exit(0 if process.returncode == 0 else 1)


if __name__ == "__main__":
    main()
