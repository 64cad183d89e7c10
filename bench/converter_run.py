#!/usr/bin/env python3
"""Runs kelmotra_run once and measures it for the converter comparison of run_bench.sh.

Usage: converter_run.py NAME PROGRAM WINDOW SETTINGS WORK_FOLDER PASSWORD
       converter_run.py --pdf-seconds LOG   (run_pdf_seconds of a run's log)
Prints key=value lines, every key starting with "conv_{NAME}_":
  wall_seconds        the whole run
  after_graphs_seconds from the last graph generator's log line to the end
                      (the closing text, HTML, PDF, archive and clean-up)
  pdf_seconds         native only: from the last graph generator's log line to
                      the renderer's "wrote" line (closing text, HTML and PDF)
  tree_peak_kb        the largest sum of resident memory over the program and
                      all its descendants, sampled every 20 ms
  own_peak_kb         the program's own peak resident memory (VmHWM)
  pdf_bytes, png_bytes, png_files, pages  from the archive the run left
"""

import datetime
import os
import subprocess
import sys
import tempfile
import time
import zipfile


def children_of():
    """ppid -> [pid] for every process now."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            tree.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    return tree


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_rss_kb(root):
    tree = children_of()
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += status_kb(pid, "VmRSS")
        todo.extend(tree.get(pid, []))
    return total


def last_log_time(log, channel_test):
    """Epoch seconds of the last log line whose channel passes channel_test."""
    last = None
    for line in log.splitlines():
        parts = line.split(" - ")
        if len(parts) >= 3 and channel_test(parts[1]):
            stamp = datetime.datetime.strptime(parts[0], "%Y-%m-%d %H:%M:%S,%f")
            last = stamp.timestamp()
    return last


def pdf_seconds(log):
    """From the last graph to the native renderer's "wrote" line; 0 without one."""
    graphs = last_log_time(log, lambda channel: channel.endswith("Generator"))
    written = last_log_time(log, lambda channel: channel == "pdf.render_pdf")
    return written - graphs if graphs and written else 0.0


def main():
    if sys.argv[1] == "--pdf-seconds":  # of the log file sys.argv[2]
        with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
            print("run_pdf_seconds=%.3f" % pdf_seconds(f.read()))
        return
    name, program, window, settings, work, password = sys.argv[1:7]
    env = dict(os.environ, KELMOTRA_CONFIG=settings)
    with tempfile.TemporaryFile() as err:
        start = time.time()
        child = subprocess.Popen([program, window], env=env, stdout=subprocess.DEVNULL, stderr=err)
        tree_peak = own_peak = 0
        while child.poll() is None:
            tree_peak = max(tree_peak, tree_rss_kb(child.pid))
            own_peak = max(own_peak, status_kb(child.pid, "VmHWM"))
            time.sleep(0.02)
        end = time.time()
        err.seek(0)
        log = err.read().decode("utf-8", "replace")
    if child.returncode != 0:
        sys.exit("kelmotra_run (%s) exited %d:\n%s" % (name, child.returncode, log[-2000:]))
    graphs_end = last_log_time(log, lambda channel: channel.endswith("Generator")) or start
    z = zipfile.ZipFile(os.path.join(work, "kelmotra.zip"))
    pdf = [i for i in z.infolist() if i.filename.endswith("REPORT.md.pdf")]
    png = [i.file_size for i in z.infolist() if i.filename.endswith(".png")]
    pages = 0
    if pdf:
        with tempfile.TemporaryDirectory() as folder:
            z.extract(pdf[0], folder, pwd=password.encode())
            info = subprocess.run(["pdfinfo", os.path.join(folder, pdf[0].filename)],
                                  capture_output=True, text=True).stdout
            pages = next((int(l.split()[1]) for l in info.splitlines() if l.startswith("Pages:")), 0)
    p = "conv_%s_" % name
    print("%swall_seconds=%.3f" % (p, end - start))
    print("%safter_graphs_seconds=%.3f" % (p, end - graphs_end))
    print("%spdf_seconds=%.3f" % (p, pdf_seconds(log)))
    print("%stree_peak_kb=%d" % (p, tree_peak))
    print("%sown_peak_kb=%d" % (p, own_peak))
    print("%spdf_bytes=%d" % (p, pdf[0].file_size if pdf else 0))
    print("%spng_bytes=%d" % (p, sum(png)))
    print("%spng_files=%d" % (p, len(png)))
    print("%spages=%d" % (p, pages))


if __name__ == "__main__":
    main()
