#!/usr/bin/env python3
"""The archive stage and the whole run, side by side with another build.

Usage (as root, from the repository):
  python3 bench/archive_bench.py [--build DIR] [--base DIR] [--processes "0 50 200 1500"]
                                 [--rounds 3] [--run-processes 200] [--run-rounds 3]

--build is this tree's benchmark build (configured and built here, as run_bench.sh
does), --base a build folder of another commit holding kelmotra_run and a
kelmotra_bench with the `report` and `archive` modes (optional).

For every P in --processes: a test host with P processes (two days of data), the
report written once into a work folder by `kelmotra_bench report 1d`; then, --rounds
times, in an order that turns each round, on a fresh copy of that folder each:
this build's archive stage, the base build's, and `zip -q -r -e -n .png:.pdf` (the
zip tool packing the same files without any check). `kelmotra_bench archive` also
times the writing and the check apart. Then, on the host with --run-processes
processes, the real kelmotra_run of both builds in turn, --run-rounds times each:
wall time and processor time (user + system) of the whole process tree.

The password is a random one made here; it is written only into the settings
files (0600) and typed at the zip tool's own prompt through a pseudo-terminal, so
it is on no command line and in no environment. Medians of the rounds, with the
1-minute load average when each case began, go to standard output as Markdown.
"""

import argparse
import os
import pty
import resource
import secrets
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def build(folder):
    subprocess.run(["cmake", "-S", TOP, "-B", folder, "-G", "Ninja", "-DKELMOTRA_BUILD_TESTS=OFF",
                    "-DKELMOTRA_BUILD_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", "kelmotra_run", "kelmotra_bench",
                    "make_test_host"], check=True, stdout=subprocess.DEVNULL)


def write_settings(path, work, data, password):
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write('zip_password = "%s"\nwork_path = "%s"\ndata_directory = "%s"\n\n'
                '[company_info]\nname = "基准测试公司"\naddress = "Bench Street 1"\n'
                'contact = "+00 000 0000"\nemail = "bench@example.com"\n' % (password, work, data))


def run(argv, settings, log):
    env = dict(os.environ, KELMOTRA_CONFIG=settings)
    with open(log, "wb") as out:
        result = subprocess.run(argv, env=env, stdout=out, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stderr.write(open(log, errors="replace").read()[-3000:])
        raise SystemExit("failed: %s" % " ".join(argv))


def read_figures(path):
    figures = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            figures[key] = float(value)
    return figures


def fresh_copy(source, dest):
    if os.path.exists(dest):
        shutil.rmtree(dest)
    subprocess.run(["cp", "-a", source, dest], check=True)


def zip_tool(folder, archive, password):
    """zip -e, the password typed twice at its prompt; returns the wall seconds."""
    if os.path.exists(archive):
        os.unlink(archive)
    argv = ["zip", "-q", "-r", "-e", "-n", ".png:.pdf", archive, folder]
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    seen = b""
    typed = 0
    while True:
        # A prompt is answered only once the tool has turned the echo off, which
        # also discards what was typed before: an earlier answer would be lost.
        if typed < 2 and seen.lower().count(b"password:") > typed and \
                not termios.tcgetattr(fd)[3] & termios.ECHO:
            os.write(fd, password.encode() + b"\n")
            typed += 1
            continue
        ready, _, _ = select.select([fd], [], [], 0.01)
        if not ready:
            continue
        try:
            data = os.read(fd, 1024)
        except OSError:
            break
        if not data:
            break
        seen += data
    _, status = os.waitpid(pid, 0)
    seconds = time.monotonic() - start
    os.close(fd)
    if status != 0 or typed != 2:
        raise SystemExit("zip -e failed (status %d): %s" % (status, seen.decode(errors="replace")))
    return seconds


def timed_tree(argv, settings, log):
    """Wall and processor seconds of a command and every child it waited for."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run(argv, settings, log)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(TOP, "build-bench"))
    parser.add_argument("--base")
    parser.add_argument("--processes", default="0 50 200 1500")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--run-processes", type=int, default=200)
    parser.add_argument("--run-rounds", type=int, default=3)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        build(args.build)
    builds = [("this", args.build)] + ([("base", args.base)] if args.base else [])
    make_test_host = os.path.join(args.build, "make_test_host")
    password = "5" + "".join(secrets.choice("0123456789") for _ in range(8))
    tmp = tempfile.mkdtemp(prefix="kelmotra-archive-bench-")
    processes = [int(p) for p in args.processes.split()]
    hosts = {}

    def host(count):
        if count not in hosts:
            data = os.path.join(tmp, "data-%d" % count)
            os.makedirs(data)
            subprocess.run([make_test_host, "--root", data, "--days", "2", "--cpus", "8", "--disks",
                            "2", "--nvme", "1", "--hugepages", "2", "--processes", str(count)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            hosts[count] = data
        return hosts[count]

    stage_rows = []
    try:
        for count in processes:
            case = os.path.join(tmp, "p%d" % count)
            os.makedirs(case)
            settings = os.path.join(case, "settings.toml")
            work = os.path.join(case, "work")
            write_settings(settings, work, host(count), password)
            run([os.path.join(args.build, "bench", "kelmotra_bench"), "report", "1d"], settings,
                os.path.join(case, "report.log"))
            size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(work) for f in fs)
            files = sum(len(fs) for _, _, fs in os.walk(work))
            loads = [load()]
            times = {name: [] for name, _ in builds}
            parts = {name: {"write": [], "verify": []} for name, _ in builds}
            zip_times = []
            copy = os.path.join(case, "copy")
            steps = [(name, folder) for name, folder in builds] + [("zip", None)]
            for round_ in range(args.rounds):
                for name, folder in steps[round_ % len(steps):] + steps[:round_ % len(steps)]:
                    fresh_copy(work, copy)
                    if name == "zip":
                        zip_times.append(zip_tool(copy, os.path.join(case, "zip-tool.zip"), password))
                        continue
                    out = os.path.join(case, "archive-%s.txt" % name)
                    run([os.path.join(folder, "bench", "kelmotra_bench"), "archive", copy, out],
                        settings, os.path.join(case, "archive-%s.log" % name))
                    figures = read_figures(out)
                    times[name].append(figures["archive_seconds"])
                    parts[name]["write"].append(figures["archive_write_seconds"])
                    parts[name]["verify"].append(figures["archive_verify_seconds"])
                loads.append(load())
            stage_rows.append((count, files, size, loads, times, parts, zip_times))
            shutil.rmtree(case)

        run_rows = []
        if args.run_rounds > 0:
            case = os.path.join(tmp, "run")
            os.makedirs(case)
            loads = [load()]
            for round_ in range(args.run_rounds):
                order = builds if round_ % 2 == 0 else list(reversed(builds))
                for name, folder in order:
                    settings = os.path.join(case, "%s.toml" % name)
                    work = os.path.join(case, "work-%s" % name)
                    if os.path.exists(work):
                        shutil.rmtree(work)
                    write_settings(settings, work, host(args.run_processes), password)
                    wall, cpu = timed_tree([os.path.join(folder, "kelmotra_run"), "1d"], settings,
                                           os.path.join(case, "%s.log" % name))
                    run_rows.append((name, wall, cpu))
                loads.append(load())
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    print("Stage: medians of %d rounds; load: the 1-minute load average before the first"
          " round and after each." % args.rounds)
    print()
    header = "| P | files | MB |"
    for name, _ in builds:
        header += " %s: write s | %s: check s | check / write | %s: stage s |" % (name, name, name)
    header += " zip -e s |" + (" stage this / base |" if args.base else "") + " load |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for count, files, size, loads, times, parts, zip_times in stage_rows:
        line = "| %d | %d | %.1f |" % (count, files, size / 1e6)
        for name, _ in builds:
            write = median(parts[name]["write"])
            verify = median(parts[name]["verify"])
            line += " %.2f | %.2f | %.2f | %.2f |" % (write, verify, verify / write,
                                                      median(times[name]))
        line += " %.2f |" % median(zip_times)
        if args.base:
            line += " %.2f |" % (median(times["this"]) / median(times["base"]))
        line += " %s |" % " ".join("%.1f" % x for x in loads)
        print(line)
    if run_rows:
        print()
        print("Whole run, kelmotra_run 1d at P = %d, %d rounds each in turn; load %s." % (
            args.run_processes, args.run_rounds, " ".join("%.1f" % x for x in loads)))
        print()
        print("| build | wall s (each) | wall median | CPU s (each) | CPU median |")
        print("|---|---|---|---|---|")
        for name, _ in builds:
            walls = [w for n, w, _ in run_rows if n == name]
            cpus = [c for n, _, c in run_rows if n == name]
            print("| %s | %s | %.2f | %s | %.2f |" % (
                name, " ".join("%.2f" % w for w in walls), median(walls),
                " ".join("%.2f" % c for c in cpus), median(cpus)))


if __name__ == "__main__":
    main()
