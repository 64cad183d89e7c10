#!/usr/bin/env python3
"""Turns the per-case figures of bench/run_bench.sh into bench/RESULTS.md (stdout).

Usage: summarise.py --command TEXT --leak-check TEXT [--graph-jobs FILE... [--splice RESULTS]]
                    [--] CASE_FILE...
Each case file holds key=value lines. With --splice, only the graph workers
section is made and put in place of the one in RESULTS (whole file on stdout).
"""

import argparse
import datetime
import os
import platform
import subprocess
import sys


def read_case(path):
    case = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if "=" in line:
                key, value = line.split("=", 1)
                try:
                    case[key] = float(value)
                except ValueError:
                    case[key] = value
    return case


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    os_name = "unknown"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')

    def version(argv):
        try:
            out = subprocess.run(argv, capture_output=True, text=True, timeout=20)
            return (out.stdout or out.stderr).strip().splitlines()[0]
        except (OSError, IndexError, subprocess.TimeoutExpired):
            return "unknown"

    return [
        ("processors (nproc)", str(os.cpu_count())),
        ("memory", "%.1f GiB" % (mem_kb / 1024 / 1024)),
        ("CPU model", cpu),
        ("system", "%s, kernel %s" % (os_name, platform.release())),
        ("wkhtmltopdf", version(["wkhtmltopdf", "--version"])),
        ("rrdtool", version(["rrdtool"])),
    ]


def derived(c):
    d = dict(c)
    # wkhtmltopdf as a timed child, else the native renderer inside the run.
    d["converter_seconds"] = c.get("child_wkhtmltopdf_seconds", c.get("run_pdf_seconds", 0.0))
    d["converter_max_rss_mb"] = c.get("child_wkhtmltopdf_max_rss_kb", 0.0) / 1024
    d["records_seconds"] = c.get("records_seconds", 0.0)
    sample = c["sample_seconds"] if isinstance(c.get("sample_seconds"), float) else 0.0
    d["sample"] = sample
    d["own_seconds"] = (c["total_seconds"] - c["graph_seconds"] - sample - d["converter_seconds"]
                        - c["archive_seconds"] - d["records_seconds"])
    d["own_share"] = d["own_seconds"] / c["total_seconds"]
    d["self_max_rss_mb"] = c["self_max_rss_kb"] / 1024
    d["speedup_in_run"] = c["replay_rrdtool_seconds"] / c["graph_seconds"] if c["graph_seconds"] else 0
    d["speedup_replay"] = (c["replay_rrdtool_seconds"] / c["replay_inprocess_seconds"]
                           if c["replay_inprocess_seconds"] else 0)
    return d


def fit(points):
    """Least squares y = a + b x; returns a, b, r2, worst relative residual."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return my, 0.0, 1.0, 0.0
    b = sum((x - mx) * (y - my) for x, y in points) / sxx
    a = my - b * mx
    ss_tot = sum((y - my) ** 2 for _, y in points)
    ss_res = sum((y - a - b * x) ** 2 for x, y in points)
    r2 = 1 - ss_res / ss_tot if ss_tot else 1.0
    worst = max((abs(y - a - b * x) / y for x, y in points if y), default=0.0)
    return a, b, r2, worst


def segments(cases):
    counts = sorted({int(c["graph_calls"]) for c in cases})
    return list(zip(counts, counts[1:]))


# ---- Graph workers -----------------------------------------------------------

GRAPH_JOBS_HEADING = "## Graph workers (graph_jobs)"
KEPT_NOTES_MARKER = "<!-- Notes below this line are kept when the benchmark is run again. -->"


def graph_jobs_section(paths):
    """The side-by-side table of graph_jobs figures (run_bench.sh graph_jobs_cases)."""
    rows = sorted((read_case(p) for p in paths), key=lambda c: c["graph_jobs"])
    if not rows:
        return []
    one = next((r for r in rows if r["graph_jobs"] == 1), rows[0])
    mib = lambda kb: kb / 1024
    out = [GRAPH_JOBS_HEADING, ""]
    out.append("Measured %s on the machine above. " % datetime.datetime.now(
        datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC") +
        "P = %d, 1d window, %d graphs. *graph phase*: the fourteen graph sections alone "
        "(`kelmotra_bench graphs`), workers forked first; *speed-up* over 1 job; *phase tree "
        "PSS*: peak of the summed PSS (`bench/tree_pss.py`) of the program and its workers "
        "while drawing; *run*: the real `kelmotra_run` with that graph_jobs, whole; *run tree "
        "PSS*: its peak, with and without the PDF converter (wkhtmltopdf) and its children; *load*: the machine's 1-minute load average when the case began (other work on the machine slows the workers first)."
        % (one["processes"], one["graph_phase_graphs"]))
    out.append("")
    out.append("| graph_jobs | graph phase s | speed-up | phase tree PSS MiB | run s "
               "| run tree PSS MiB | without converter MiB | load |")
    out.append("|---|---|---|---|---|---|---|---|")
    for r in rows:
        out.append("| %d | %.2f | %.2fx | %.0f | %.2f | %.0f | %.0f | %s |" % (
            r["graph_jobs"], r["graph_phase_seconds"],
            one["graph_phase_seconds"] / r["graph_phase_seconds"],
            mib(r["graphs_peak_pss_kb"]), r["program_wall_seconds"],
            mib(r["program_peak_pss_kb"]), mib(r["program_peak_pss_kb_without_converter"]),
            r.get("load_average", "n/a")))
    out.append("")
    top = rows[-1]
    speedup = one["graph_phase_seconds"] / top["graph_phase_seconds"]
    out.append("- Graph phase at least 5x faster with %d jobs than with 1: %.2fx -> %s." % (
        top["graph_jobs"], speedup, "met" if speedup >= 5 else "NOT met"))
    without = mib(top["program_peak_pss_kb_without_converter"])
    out.append("- Whole tree under 200 MB (sum of PSS) with %d jobs: %.0f MiB with wkhtmltopdf, "
               "%.0f MiB without it -> %s." % (
                   top["graph_jobs"], mib(top["program_peak_pss_kb"]), without,
                   "met" if mib(top["program_peak_pss_kb"]) * 1.048576 < 200 else
                   "not met while wkhtmltopdf draws the PDF (the in-process PDF renderer is needed); "
                   "the rest of the tree %s" % ("is under it" if without * 1.048576 < 200
                                                 else "is over it too")))
    out.append("")
    return out


def splice(results_path, section):
    """The results file with its graph workers section replaced by `section`."""
    text = open(results_path).read() if os.path.exists(results_path) else ""
    lines = text.split("\n")
    if GRAPH_JOBS_HEADING in lines:
        start = lines.index(GRAPH_JOBS_HEADING)
        end = start + 1
        while end < len(lines) and not lines[end].startswith("## ") and lines[end] != KEPT_NOTES_MARKER:
            end += 1
    elif KEPT_NOTES_MARKER in lines:
        start = end = lines.index(KEPT_NOTES_MARKER)
    else:
        start = end = len(lines)
    return "\n".join(lines[:start] + section + lines[end:])

# ---- end of graph workers ------------------------------------------------------
CONVERTERS = ["native", "wkhtmltopdf"]


def converters_side_by_side(cases, w):
    """Both PDF converters on the same host, measured from outside (step 5)."""
    rows = [c for c in cases if "conv_native_wall_seconds" in c]
    if not rows:
        return
    w("## PDF converters side by side")
    w("")
    w("The real `kelmotra_run` once per `pdf_converter` on the same host (%s window). *after "
      "graphs*: from the last graph to the end (closing text, HTML, PDF, archive, clean-up); "
      "*PDF*: the native renderer alone (to its \"wrote\" log line); *tree peak*: the largest "
      "sum of resident memory over the program and its children, sampled every 20 ms; *own "
      "peak*: the program's own VmHWM." % rows[0]["window"])
    w("")
    w("| P | PNGs | converter | run s | after graphs s | PDF s | tree peak MiB | own peak MiB "
      "| PDF MB | PNGs MB | PDF / PNGs | pages |")
    w("|" + "---|" * 12)
    for c in sorted(rows, key=lambda c: c["processes"]):
        for name in CONVERTERS:
            k = "conv_%s_" % name
            w("| %d | %d | %s | %.2f | %.2f | %s | %.0f | %.0f | %.1f | %.1f | %.2fx | %d |" % (
                c["processes"], c[k + "png_files"], name, c[k + "wall_seconds"],
                c[k + "after_graphs_seconds"],
                "%.2f" % c[k + "pdf_seconds"] if name == "native" else "-",
                c[k + "tree_peak_kb"] / 1024, c[k + "own_peak_kb"] / 1024,
                c[k + "pdf_bytes"] / 1e6, c[k + "png_bytes"] / 1e6,
                c[k + "pdf_bytes"] / c[k + "png_bytes"] if c[k + "png_bytes"] else 0,
                c[k + "pages"]))
    w("")
    top = max(rows, key=lambda c: c["processes"])
    n, x = "conv_native_", "conv_wkhtmltopdf_"
    ratio = top[n + "after_graphs_seconds"] / top[x + "after_graphs_seconds"]
    w("- P=%d: native own peak %.0f MiB (target under 100) -> %s; PDF %.2fx its PNGs (target "
      "at most 1x) -> %s; stage after the last graph %.2fx the wkhtmltopdf path's (target at "
      "most 0.7x) -> %s." % (
          top["processes"], top[n + "own_peak_kb"] / 1024,
          "met" if top[n + "own_peak_kb"] < 100 * 1024 else "NOT met",
          top[n + "pdf_bytes"] / top[n + "png_bytes"],
          "met" if top[n + "pdf_bytes"] <= top[n + "png_bytes"] else "NOT met",
          ratio, "met" if ratio <= 0.7 else "NOT met"))
    w("")


def png_checks(cases, w):
    """The graphs' PNG checks (step 3a): in the drawing process and in the main process."""
    rows = [c for c in cases if "png_check_files" in c]
    if not rows:
        return
    w("## PNG checks")
    w("")
    w("The replayed graphs' PNGs checked as the process that draws them checks them (image "
      "data inflated, SHA-256 digest) and as the PDF's main process then does with that digest "
      "(read and compared when the pictures are found, again while the IDAT data are copied), "
      "summed over the graphs.")
    w("")
    w("| P | window | PNGs | passing through | PNGs MB | drawer s | main process s "
      "| main process CPU s |")
    w("|---|---|---|---|---|---|---|---|")
    for c in rows:
        w("| %d | %s | %d | %d | %.1f | %.3f | %.3f | %.3f |" % (
            c["processes"], c["window"], c["png_check_files"], c["png_check_passing"],
            c["png_check_bytes"] / 1e6, c["png_check_drawer_seconds"],
            c["png_check_main_seconds"], c["png_check_main_cpu_seconds"]))
    w("")
    top = max(rows, key=lambda c: c["processes"])
    w("- Main process at P=%d: %.3f s, %.3f s of processor time (target under 0.2 s) -> %s." % (
        top["processes"], top["png_check_main_seconds"], top["png_check_main_cpu_seconds"],
        "met" if top["png_check_main_seconds"] < 0.2 else "NOT met"))
    w("")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--command", required=True)
    parser.add_argument("--leak-check", required=True)
    parser.add_argument("--graph-jobs", nargs="+", default=[])
    parser.add_argument("--splice")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.splice:
        sys.stdout.write(splice(args.splice, graph_jobs_section(args.graph_jobs)))
        return
    cases = [derived(read_case(p)) for p in args.cases]
    cases.sort(key=lambda c: (c["window"], c["processes"]))
    out = []
    w = out.append

    w("# Benchmark results")
    w("")
    w("Measured by `bench/run_bench.sh` (see the script's head for what each figure is).")
    w("")
    w("- date: %s" % datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))
    w("- command: `%s`" % args.command.strip())
    for name, value in machine():
        w("- %s: %s" % (name, value))
    w("")
    w("## Raw figures")
    w("")
    w("Times in seconds, memory in MiB, file sizes in MB (10^6 bytes). *run* is the whole run of the "
      "benchmark driver (the program's own steps, timed inside); *program* the wall time of "
      "the real `kelmotra_run` on the same host; *graphs* the time inside librrd's graph "
      "call, summed; *sample* what is left of the processor sample when the summary needs "
      "it (the sample of at least one second runs beside the work); *converter* the PDF "
      "(the native renderer, from the last graph to its log line; wkhtmltopdf when it ran as "
      "a timed child); "
      "*records* the activity records, that is their shell commands (last, ausearch, aureport), "
      "timed from the collector's first log line to its last; *own* = run - graphs - "
      "sample - converter - archive - records; *peak* the program's own peak resident "
      "memory (getrusage RUSAGE_SELF, children excluded); *in-process* and *rrdtool* the "
      "recorded argument lists drawn again through librrd in one process and with one "
      "`rrdtool graph` process per graph.")
    w("")
    w("| P | window | graphs | run | program | graphs | sample | converter | converter peak "
      "| archive | records | own | own % | peak | in-process | rrdtool | rrdtool / graphs "
      "| PDF MB | PNGs MB (count) |")
    w("|" + "---|" * 19)
    for c in cases:
        w("| %d | %s | %d | %.2f | %.2f | %.2f | %s | %.2f | %.0f | %.2f | %.2f | %.3f | %.1f%% "
          "| %.1f | %.2f | %.2f | %.2fx | %.1f | %.1f (%d) |" % (
              c["processes"], c["window"], c["graph_calls"], c["total_seconds"],
              c["program_wall_seconds"], c["graph_seconds"],
              "%.2f" % c["sample"] if isinstance(c.get("sample_seconds"), float) else "n/a",
              c["converter_seconds"], c["converter_max_rss_mb"], c["archive_seconds"],
              c["records_seconds"], c["own_seconds"], 100 * c["own_share"], c["self_max_rss_mb"],
              c["replay_inprocess_seconds"], c["replay_rrdtool_seconds"], c["speedup_in_run"],
              c["pdf_bytes"] / 1e6, c["png_bytes"] / 1e6, c["png_files"]))
    w("")

    w("## Targets")
    w("")
    worst_own = max(cases, key=lambda c: c["own_share"])
    w("- Own work outside graph calls, sample, converter and archive under 5%% of the run: "
      "worst %.1f%% (P=%d, %s) -> %s." % (100 * worst_own["own_share"], worst_own["processes"],
                                          worst_own["window"],
                                          "met" if worst_own["own_share"] < 0.05 else "NOT met"))
    slowest = min(cases, key=lambda c: c["speedup_in_run"])
    w("- In-process drawing at least 2.5x faster than one `rrdtool graph` process per graph: "
      "lowest %.2fx in the run (%.2fx for the bare in-process replay) (P=%d, %s) -> %s." % (
          slowest["speedup_in_run"], slowest["speedup_replay"], slowest["processes"],
          slowest["window"], "met" if slowest["speedup_in_run"] >= 2.5 else "NOT met"))
    for window in sorted({c["window"] for c in cases}):
        row = [c for c in cases if c["window"] == window]
        peaks = ", ".join("P=%d: %.1f MiB" % (c["processes"], c["self_max_rss_mb"]) for c in row)
        top = max(row, key=lambda c: c["processes"])
        low = min(row, key=lambda c: c["processes"])
        growth = top["self_max_rss_mb"] - low["self_max_rss_mb"]
        w("- Peak memory, %s window: %s; growth from P=%d to P=%d: %+.1f MiB -> %s." % (
            window, peaks, low["processes"], top["processes"], growth,
            "met" if top["self_max_rss_mb"] < 100 and growth < 0.1 * low["self_max_rss_mb"] + 2
            else "NOT met"))
    w("- Leak check: %s." % args.leak_check)
    w("- Linearity: the cost of one more graph between neighbouring cases, in ms per graph "
      "(a straight line gives equal figures along a row):")
    w("")
    w("| window | part | " + " | ".join(
        "%d -> %d graphs" % pair for pair in segments(cases)) + " | fit: fixed s + ms/graph, R^2 |")
    w("|---|---|" + "---|" * (len(segments(cases)) + 1))
    for window in sorted({c["window"] for c in cases}):
        row = sorted([c for c in cases if c["window"] == window], key=lambda c: c["graph_calls"])
        if len(row) < 2:
            continue
        for label, key in [("run", "total_seconds"), ("graph calls", "graph_seconds"),
                           ("converter", "converter_seconds"), ("archive", "archive_seconds"),
                           ("rrdtool per graph", "replay_rrdtool_seconds")]:
            steps = ["%.1f" % (1000 * (b[key] - a[key]) / (b["graph_calls"] - a["graph_calls"]))
                     for a, b in zip(row, row[1:])]
            a0, b0, r2, _ = fit([(c["graph_calls"], c[key]) for c in row])
            w("| %s | %s | %s | %.2f + %.1f, %.4f |" % (window, label, " | ".join(steps), a0,
                                                         1000 * b0, r2))
    w("")
    w("## PDF converter")
    w("")
    w("| P | window | images | converter s | converter peak MiB | PDF MB | PNGs MB | PDF / PNGs |")
    w("|---|---|---|---|---|---|---|---|")
    for c in cases:
        w("| %d | %s | %d | %.2f | %.0f | %.1f | %.1f | %.1fx |" % (
            c["processes"], c["window"], c["png_files"], c["converter_seconds"],
            c["converter_max_rss_mb"], c["pdf_bytes"] / 1e6, c["png_bytes"] / 1e6,
            c["pdf_bytes"] / c["png_bytes"] if c["png_bytes"] else 0))
    w("")
    converters_side_by_side(cases, w)
    png_checks(cases, w)
    out += graph_jobs_section(args.graph_jobs)
    print("\n".join(out))


if __name__ == "__main__":
    main()
