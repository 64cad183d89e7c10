#!/usr/bin/env python3
"""Checks what one kelmotra_run left behind after a run on metrics that the real
collectd daemon recorded.

Usage: check_real_run.py WORK_DIR DATA_DIR STDOUT STDERR PASSWORD_FILE EXIT_STATUS
                         --sections FILE
                         [--disk-pattern ERE] [--must-draw KEYS] [--warn-only KEYS]

DATA_DIR is collectd's data root; the host folder is the one the run names in
its "host data directory" log line, which must be the only folder collectd
wrote there. --disk-pattern is the run's disk_name_pattern. --must-draw lists
section keys (see KEYS) that must draw at least one graph; --warn-only lists
the only sections whose generators may warn. --sections names the section table
as the test binary prints it (kelmotra_tests --print-sections: heading, plugin
and files of each section, tab-separated, one a line).

The expected images of every section are worked out from the files that
collectd actually wrote into DATA_DIR/<host name>, with the names and order that
the report gives them; what collectd did not record must show up as the
report's warnings instead. When the run left kelmotra.zip, every report file is
read from the archive and the work folder must hold nothing but the archive and
the empty image folder (and the work folder's marker); before the archive stage exists the loose files are
checked in place.
"""

import argparse
import os
import re
import urllib.parse
import socket
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

# The graph sections' headings in report order, read from the section table
# (--sections, as the test binary's --print-sections prints it).
HEADINGS = []

# Short names of the sections, in report order, for the command line.
KEYS = ["cpu", "temperature", "load", "disk", "smart", "memory", "interface", "buddyinfo",
        "conntrack", "df", "hugepages", "ipc", "fhcount", "processes"]

DEFAULT_DISK_PATTERN = r"[hs]d[a-f][0-9]?"
disk_pattern = DEFAULT_DISK_PATTERN

# The logger of each section's generator; a built generator always logs "Done".
LOGGERS = [
    "generate_cpus_graphs.CpusGraphGenerator",
    "generate_sensors_graphs.CputempGraphGenerator",
    "generate_load_graphs.LoadStateGraphGenerator",
    "generate_disk_graphs.DiskGraphGenerator",
    "generate_smart_graphs.SmartGraphGenerator",
    "generate_memory_graphs.MemoryStateGraphGenerator",
    "generate_interface_graphs.InterfaceStateGraphGenerator",
    "generate_buddyinfo_graphs.BuddyInfoStateGraphGenerator",
    "generate_conntrack_graphs.ConntrackStateGraphGenerator",
    "generate_df_graphs.DfGraphGenerator",
    "generate_hugepages_graphs.HugePageGraphGenerator",
    "generate_ipc_graphs.IPCGraphGenerator",
    "generate_fhcount_graphs.FhcountGraphGenerator",
    "generate_processes_graphs.ProcessesGraphGenerator",
]

# The files of the sections whose generators name each state after its file,
# as (state, file in the section's folder), read from the section table (read_sections).
CPU_FILES = []
MEMORY_FILES = []
BUDDY_FILES = []
CONNTRACK_FILES = []
IPC_FILES = [("shm-bytes-rss", "ipc-shm/bytes-rss.rrd"),
             ("shm-bytes-swapped", "ipc-shm/bytes-swapped.rrd"),
             ("shm-bytes-total", "ipc-shm/bytes-total.rrd"),
             ("shm-segments", "ipc-shm/segments.rrd"),
             ("msg-count-headers", "ipc-msg/count-headers.rrd"),
             ("msg-count-queues", "ipc-msg/count-queues.rrd"),
             ("msg-count-space", "ipc-msg/count-space.rrd"),
             ("sem-count-arrays", "ipc-sem/count-arrays.rrd"),
             ("sem-count-total", "ipc-sem/count-total.rrd")]
FHCOUNT_FILES = [("filehandle_unused", "fhcount/file_handles-unused.rrd"),
                 ("filehandle_used", "fhcount/file_handles-used.rrd")]
DISK_GRAPHS = [("磁盘合并操作", "disk_merged.rrd", "_merged.png"),
               ("磁盘 I/O 时间", "disk_io_time.rrd", "_io_time.png"),
               ("磁盘读写数据量", "disk_octets.rrd", "_octets.png"),
               ("磁盘读写操作次数", "disk_ops.rrd", "_ops.png"),
               ("磁盘操作所需时间", "disk_time.rrd", "_time.png")]
INTERFACE_STATES = []
PROCESS_STATES = []


def read_sections(path):
    """Reads the section table as the test binary prints it (--print-sections):
    the headings in report order, and the files of the sections above."""
    files = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            heading, plugin, names = line.split("\t")
            HEADINGS.append(heading)
            files[plugin] = [os.path.basename(n)[:-len(".rrd")] for n in names.split(" ")]

    def strip(prefix, name):
        return name[len(prefix):] if name.startswith(prefix) else name

    CPU_FILES.extend((strip("cpu-", n), n + ".rrd") for n in files.get("cpu", []))
    MEMORY_FILES.extend((strip("memory-", n), n + ".rrd") for n in files.get("memory", []))
    BUDDY_FILES.extend((strip("freepages-", n), n + ".rrd") for n in files.get("buddyinfo", []))
    CONNTRACK_FILES.extend((n, n + ".rrd") for n in files.get("conntrack", []))
    INTERFACE_STATES.extend(files.get("interface", []))
    PROCESS_STATES.extend(files.get("processes", []))

failures = []
notes = []


def fail(message):
    failures.append(message)


# RRD files that a daemon still recording created while the run went on (listed
# by --files-before): the run may have read each before it was there or after.
appeared = set()
# Whether present() answers as the data stood when the run began.
as_before = False


def present(path):
    """A regular file, or a link to one (as_before: one that was there when the
    run began)."""
    return os.path.isfile(path) and not (as_before and path in appeared)


def map_text(pairs):
    return "{" + ", ".join("'%s': '%s'" % (k, v) for k, v in pairs) + "}"


class Expectation:
    """What one section must show: its images in order, and the messages that
    must appear as (stream, level or None, message)."""

    def __init__(self):
        self.images = []
        self.messages = []
        self.exact_order = True


def all_present_section(host, pairs, image, stream="stderr"):
    e = Expectation()
    paths = [(k, os.path.join(host, f)) for k, f in pairs]
    if all(present(p) for _, p in paths):
        e.images.append(image)
    else:
        e.messages.append((stream, "WARNING" if stream == "stderr" else None,
                           "One or more RRD files are missing. " + map_text(paths)))
    return e


def expect_cpus(host):
    e = Expectation()
    for index in range(os.sysconf("SC_NPROCESSORS_ONLN")):
        folder = os.path.join(host, "cpu-%d" % index)
        sub = all_present_section(folder, CPU_FILES, "cpu-%d_utilization.png" % index)
        e.images += sub.images
        e.messages += sub.messages
    return e


def single_file_section(host, folder, base):
    """A section of one graph drawn from folder/base.rrd into base.png."""
    e = Expectation()
    path = os.path.join(host, folder, base + ".rrd")
    if present(path):
        e.images.append(base + ".png")
    else:
        e.messages.append(("stderr", "WARNING", "One or more RRD files are missing. " + path))
    return e


def expect_temperature(host):
    return single_file_section(host, "sensors-coretemp-isa-0000", "temperature-temp1")


def expect_load(host):
    return single_file_section(host, "load", "load")


def expect_disks(host):
    e = Expectation()
    for name in os.listdir("/dev"):
        if not re.match(disk_pattern, name):
            continue
        device = "disk-" + name
        for state, rrd, suffix in DISK_GRAPHS:
            path = os.path.join(host, device, rrd)
            if present(path):
                e.images.append(device + suffix)
            else:
                e.messages.append(("stderr", "WARNING",
                                   "RRD file not found for state %s at %s" % (state, path)))
    return e


def expect_smart(host):
    e = Expectation()
    e.exact_order = False  # checked by name pattern only: this host has no SMART plugin data
    names = []
    for entry in os.listdir(host):
        if entry.startswith("smart-") and os.path.isdir(os.path.join(host, entry)):
            name = entry[entry.rfind("smart-") + len("smart-"):]
            if name.startswith(("sd", "hd", "nvm")):
                names.append(name)
    e.allowed = set()
    for name in names:
        e.allowed |= {name + "_smart_attribute.png", name + "_smart.png"}
    return e


def expect_memory(host):
    return all_present_section(os.path.join(host, "memory"), MEMORY_FILES, "memory.png")


def expect_interfaces(host):
    e = Expectation()
    e.exact_order = False  # the interfaces come in the operating system's enumeration order
    with_address = set()
    try:
        out = subprocess.run(["ip", "-o", "addr", "show"], capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) > 1:
                with_address.add(fields[1].split("@")[0])
    except (OSError, subprocess.CalledProcessError):
        notes.append("ip is not available: interfaces with an address not cross-checked")
    e.required_groups = []
    e.allowed_groups = {}
    for name in [n for _, n in socket.if_nameindex()]:
        folder = os.path.join(host, "interface-" + name)
        group = [name + "_" + s + ".png" for s in INTERFACE_STATES
                 if present(os.path.join(folder, s + ".rrd"))]
        e.allowed_groups[name] = group
        if name in with_address and os.path.isdir(folder):
            e.required_groups.append(name)
            for s in INTERFACE_STATES:
                path = os.path.join(folder, s + ".rrd")
                if not present(path):
                    e.messages.append(("stderr", "WARNING",
                                       "RRD file not found for state %s at %s" % (s, path)))
    return e


def expect_buddyinfo(host):
    return all_present_section(os.path.join(host, "buddyinfo-Node0_Normal"), BUDDY_FILES,
                               "buddyinfo.png")


def expect_conntrack(host):
    return all_present_section(os.path.join(host, "conntrack"), CONNTRACK_FILES, "conntrack.png")


def expect_df(host):
    e = Expectation()
    for fs in ["boot", "root"]:
        folder = "df-" + fs
        sub = all_present_section(os.path.join(host, folder),
                                  [("free", "df_complex-free.rrd"), ("used", "df_complex-used.rrd")],
                                  folder + "_utilization.png", stream="stdout")
        e.images += sub.images
        e.messages += sub.messages
    return e


def expect_hugepages(host):
    e = Expectation()
    folders = [n for n in os.listdir(host)
               if n.startswith("hugepages-") and os.path.isdir(os.path.join(host, n))]
    if not folders:
        e.messages.append(("stderr", "WARNING", "No valid RRD files found in folders: []"))
        return e
    for folder in folders:
        for f in ["vmpage_number-free.rrd", "vmpage_number-used.rrd"]:
            path = os.path.join(host, folder, f)
            if not present(path):
                e.messages.append(("stderr", "ERROR", "File not found: " + path))
                return e
    e.images.append("vmpage_number.png")
    return e


def expect_ipc(host):
    return all_present_section(host, IPC_FILES, "IPC.png")


def expect_fhcount(host):
    return all_present_section(host, FHCOUNT_FILES, "FileHandleCount.png")


def expect_processes(host):
    e = Expectation()
    for entry in os.listdir(host):
        if not entry.startswith("processes-"):
            continue
        process = entry[len("processes-"):]
        for state in PROCESS_STATES:
            path = os.path.join(host, entry, state + ".rrd")
            if present(path):
                e.images.append("%s_%s.png" % (process, state))
            else:
                e.messages.append(("stderr", "WARNING",
                                   "RRD file not found for state %s at %s" % (state, path)))
    return e


EXPECT = [expect_cpus, expect_temperature, expect_load, expect_disks, expect_smart,
          expect_memory, expect_interfaces, expect_buddyinfo, expect_conntrack, expect_df,
          expect_hugepages, expect_ipc, expect_fhcount, expect_processes]


def png_problem(data):
    """None for a well-formed PNG, else what is wrong with it."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "no PNG signature"
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        if pos + 12 > len(data):
            return "truncated chunk at byte %d" % pos
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            return "truncated %r chunk" % kind
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return "bad CRC in %r chunk" % kind
        chunks.append((kind, body))
        if kind == b"IDAT":
            idat += body
        pos += 12 + length
        if kind == b"IEND":
            break
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return "IHDR not first or IEND not last"
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    if width == 0 or height == 0:
        return "empty image %dx%d" % (width, height)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None:
        return "unknown colour type %d" % colour
    interlace = chunks[0][1][12]
    try:
        raw = zlib.decompress(idat)
    except zlib.error as err:
        return "image data does not decompress: %s" % err
    if interlace == 0:
        row = 1 + (width * channels * depth + 7) // 8
        if len(raw) != row * height:
            return "image data holds %d bytes, %dx%d needs %d" % (len(raw), width, height,
                                                                row * height)
    return None


class Source:
    """The run's report files: from the archive when there is one, else loose."""

    def __init__(self, work, password):
        self.work = work
        self.archive = None
        zip_path = os.path.join(work, "kelmotra.zip")
        if os.path.exists(zip_path):
            self.archive = zipfile.ZipFile(zip_path)
            self.archive.setpassword(password.encode())
            self.members = {}
            for info in self.archive.infolist():
                if not info.is_dir():
                    self.members[info.filename.lstrip("./").lstrip("/")] = info

    def find(self, relative):
        """The archive member for a path relative to the work folder, or None."""
        for name, info in self.members.items():
            if name == relative or name.endswith("/" + relative):
                return info
        return None

    def read(self, relative):
        if self.archive is None:
            with open(os.path.join(self.work, relative), "rb") as f:
                return f.read()
        info = self.find(relative)
        if info is None:
            raise FileNotFoundError("%s is not in the archive" % relative)
        if not info.flag_bits & 0x1:
            fail("archive member %s is not encrypted" % info.filename)
        return self.archive.read(info)


def parse_report(text, image_dir):
    """Sections in order, each (heading, [image file names]), and image lines
    that point outside the image folder (named relative to the work folder and
    percent-encoded)."""
    sections, stray = [], []
    for line in text.split("\n"):
        if line.startswith("## "):
            sections.append((line[3:], []))
        m = re.fullmatch(r"!\[\]\((.*)\)", line)
        if m:
            if re.search(r"[^A-Za-z0-9._~/%-]", m.group(1)):
                stray.append(m.group(1) + " (not percent-encoded)")
            path = urllib.parse.unquote(m.group(1))
            if os.path.dirname(path) != image_dir:
                stray.append(path)
            if sections:
                sections[-1][1].append(os.path.basename(path))
            else:
                stray.append(path)
    return sections, stray


def message_seen(stream_text, level, message):
    for line in stream_text.split("\n"):
        if level is None:
            if line == message:
                return True
        elif line.endswith(" - " + level + " - " + message):
            return True
    return False


def check_section(index, heading, images, expectation, stdout, stderr):
    if ("%s - INFO - Done" % LOGGERS[index]) not in stderr:
        fail("section %s: its generator never logged Done (%s)" % (heading, LOGGERS[index]))

    if hasattr(expectation, "allowed"):  # SMART: names only
        for image in images:
            if image not in expectation.allowed:
                fail("section %s: unexpected image %s" % (heading, image))
    elif hasattr(expectation, "allowed_groups"):  # interfaces
        groups, seen = [], []
        for image in images:
            name = image.rsplit("_if_", 1)[0]
            if not groups or groups[-1][0] != name:
                if name in seen:
                    fail("section %s: images of %s are not together" % (heading, name))
                seen.append(name)
                groups.append((name, []))
            groups[-1][1].append(image)
        for name, group in groups:
            if group != expectation.allowed_groups.get(name):
                fail("section %s: interface %s drew %s, expected %s"
                     % (heading, name, group, expectation.allowed_groups.get(name)))
        for name in expectation.required_groups:
            if name not in seen and expectation.allowed_groups[name]:
                fail("section %s: interface %s has an address and metric files but no images"
                     % (heading, name))
    elif images != expectation.images:
        fail("section %s: images %s, expected %s" % (heading, images, expectation.images))

    for stream, level, message in expectation.messages:
        text = stderr if stream == "stderr" else stdout
        if not message_seen(text, level, message):
            fail("section %s: missing %s line on %s: %s"
                 % (heading, level or "plain", stream, message))
        else:
            notes.append("section %s: reported as expected: %s" % (heading, message))


def check_pdf(pdf_bytes):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf_bytes)
        f.flush()
        result = subprocess.run(["pdftotext", "-enc", "UTF-8", f.name, "-"], capture_output=True)
    if result.returncode != 0:
        fail("pdftotext failed: %s" % result.stderr.decode(errors="replace"))
        return
    text = re.sub(r"\s+", "", result.stdout.decode("utf-8", errors="replace"))
    pos = 0
    for heading in HEADINGS:
        found = text.find(re.sub(r"\s+", "", heading), pos)
        if found < 0:
            fail("PDF text lacks the heading %s (in order)" % heading)
        else:
            pos = found + 1


def check_password_absent(password, named_blobs):
    needle = password.encode()
    for name, blob in named_blobs:
        if needle in blob:
            fail("the archive password appears in %s" % name)


def host_folder(stderr, data):
    """The host data directory the run names in its log, or None after a failure."""
    m = re.search(r" - INFO - host data directory (.*) \(data root: ", stderr)
    if not m:
        fail("the run names no host data directory in its log")
        return None
    host = m.group(1)
    written = sorted(os.listdir(data))
    if os.path.dirname(host) != data or written != [os.path.basename(host)]:
        fail("the run chose %s, but collectd wrote %s into %s" % (host, written, data))
        return None
    notes.append("host data directory: %s" % host)
    return host


def check_must_draw(keys, graph_sections, expectations):
    for key in keys:
        index = KEYS.index(key)
        heading, images = graph_sections[index]
        if images:
            continue
        if key == "disk" and not expectations[index].images:
            notes.append("section %s: no disk in /dev matches %s and has collectd data"
                         % (heading, disk_pattern))
        else:
            fail("section %s draws nothing" % heading)


RECORDS_LOGGER = "generate_external_device_record.ExternalDeviceRecord"


def names_appeared(line):
    """Whether a warning line names a file that appeared while the run went on."""
    return any(path in line for path in appeared)


def check_section_either(index, heading, images, after, before, stdout, stderr):
    """check_section against the data as they stand now; failing that, as they
    stood when the run began (when files appeared in between). The first
    attempt's failures stand when neither holds."""
    failed, noted = len(failures), len(notes)
    check_section(index, heading, images, after, stdout, stderr)
    if before is None or len(failures) == failed:
        return
    first = failures[failed:]
    del failures[failed:]
    del notes[noted:]
    check_section(index, heading, images, before, stdout, stderr)
    if len(failures) == failed:
        notes.append("section %s: read as the data stood before files appeared during the run"
                     % heading)
    else:
        del failures[failed:]
        failures.extend(first)


def check_warn_only(keys, stdout, stderr, login_history_unreadable=False):
    allowed = {LOGGERS[KEYS.index(k)] for k in keys}
    for line in stderr.split("\n"):
        m = re.match(r"\S+ \S+ - (\S+) - (WARNING|ERROR|CRITICAL) - ", line)
        if (m and login_history_unreadable and m.group(1) == RECORDS_LOGGER
                and " - WARNING - login history not read: " in line):
            continue
        # What the audit tools say depends on this machine's audit log, not on collectd.
        if (m and m.group(1) == RECORDS_LOGGER
                and re.search(r" - WARNING - audit (search|summary)\b", line)):
            continue
        if m and m.group(1) not in allowed and not names_appeared(line):
            fail("a warning outside %s: %s" % (keys, line))
    if "df" not in keys:
        for line in stdout.split("\n"):
            if line.startswith("One or more RRD files are missing."):
                fail("a file-system warning: %s" % line)


def main():
    global disk_pattern
    parser = argparse.ArgumentParser()
    parser.add_argument("positional", nargs=6)
    parser.add_argument("--disk-pattern", default=DEFAULT_DISK_PATTERN)
    parser.add_argument("--must-draw", default="")
    parser.add_argument("--warn-only", default=None)
    # This machine's `last` cannot read its history (no login database yet):
    # the run's one warning about it is expected.
    parser.add_argument("--login-history-unreadable", action="store_true")
    # A file listing the RRD files (one path a line) when the run began, for data
    # that a daemon goes on recording through the run.
    parser.add_argument("--files-before", default=None)
    parser.add_argument("--sections", required=True)
    args = parser.parse_args()
    read_sections(args.sections)
    if len(HEADINGS) != len(KEYS):
        fail("the section table has %d sections, the keys name %d" % (len(HEADINGS), len(KEYS)))
        return report()
    work, data, stdout_path, stderr_path, password_path, status = args.positional
    disk_pattern = args.disk_pattern
    must_draw = [k for k in args.must_draw.split(",") if k]
    for key in must_draw + [k for k in (args.warn_only or "").split(",") if k]:
        if key not in KEYS:
            fail("unknown section key %s" % key)
            return report()
    work, data = os.path.abspath(work), os.path.abspath(data)
    with open(password_path) as f:
        password = f.read().strip()
    with open(stdout_path, "rb") as f:
        stdout_bytes = f.read()
    with open(stderr_path, "rb") as f:
        stderr_bytes = f.read()
    stdout = stdout_bytes.decode("utf-8", errors="replace")
    stderr = stderr_bytes.decode("utf-8", errors="replace")

    if status != "0":
        fail("kelmotra_run exited with status %s" % status)

    host = host_folder(stderr, data)
    if host is None:
        return report()

    source = Source(work, password)
    image_dir = "images"
    left = []
    for root, dirs, files in os.walk(work):
        for f in files:
            left.append(os.path.relpath(os.path.join(root, f), work))
    if source.archive is not None:
        extra = sorted(set(left) - {"kelmotra.zip", ".kelmotra-work-folder"})
        if extra:
            fail("the work folder holds more than the archive: %s" % extra)
        entries = sorted(os.listdir(work))
        if entries != [".kelmotra-work-folder", "images", "kelmotra.zip"]:
            fail("the work folder holds %s, expected the marker, the archive and the image folder"
                 % entries)
        if not os.path.isdir(os.path.join(work, image_dir)) or os.listdir(os.path.join(work, image_dir)):
            fail("the image folder is not there or not empty")
        bad = source.archive.testzip()
        if bad is not None:
            fail("archive member %s is damaged" % bad)
    else:
        notes.append("no kelmotra.zip in the work folder: the loose report files were checked")

    blobs = [("standard output", stdout_bytes), ("standard error", stderr_bytes)]
    for rel in left:
        with open(os.path.join(work, rel), "rb") as f:
            blobs.append(("left file " + rel, f.read()))

    try:
        report_md = source.read("REPORT.md")
        source.read("REPORT.html")
        pdf = source.read("REPORT.md.pdf")
    except (OSError, KeyError, RuntimeError) as err:
        fail("report files missing: %s" % err)
        return report()
    if source.archive is not None:
        for name, info in source.members.items():
            blobs.append(("archive member " + name, source.archive.read(info)))
    else:
        blobs.append(("REPORT.md", report_md))
    check_pdf(pdf)

    sections, stray = parse_report(report_md.decode("utf-8"), image_dir)
    for path in stray:
        fail("image line outside the image folder or before any section: %s" % path)
    graph_sections = [s for s in sections if s[0] in HEADINGS]
    if [s[0] for s in graph_sections] != HEADINGS:
        fail("report headings %s, expected the fourteen graph sections in order"
             % [s[0] for s in sections])
        return report()

    total = 0
    global as_before
    if args.files_before is not None:
        with open(args.files_before) as f:
            listed = {os.path.abspath(line.rstrip("\n")) for line in f if line.strip()}
        for root, _, files in os.walk(data):
            appeared.update(p for p in (os.path.join(root, n) for n in files)
                            if p.endswith(".rrd") and p not in listed)
        if appeared:
            notes.append("RRD files that appeared during the run: %s" % sorted(appeared))
    expectations = [expect(host) for expect in EXPECT]
    earlier = None
    if appeared:
        as_before = True
        earlier = [expect(host) for expect in EXPECT]
        as_before = False
    for index, (heading, images) in enumerate(graph_sections):
        check_section_either(index, heading, images, expectations[index],
                             earlier[index] if earlier else None, stdout, stderr)
        for image in images:
            total += 1
            try:
                data_bytes = source.read("images/" + image)
            except (OSError, KeyError, RuntimeError) as err:
                fail("image %s: %s" % (image, err))
                continue
            problem = png_problem(data_bytes)
            if problem:
                fail("image %s is not a valid PNG: %s" % (image, problem))
    notes.append("%d images checked" % total)
    check_must_draw(must_draw, graph_sections, expectations)
    if args.warn_only is not None:
        check_warn_only([k for k in args.warn_only.split(",") if k], stdout, stderr,
                        args.login_history_unreadable)
    # The logo's tag names the run's copy in the image folder, relatively, so the
    # report shows it wherever the archive is unpacked.
    shown = {i for _, imgs in graph_sections for i in imgs}
    logo = re.search(r'<img src="([^"]*)"', report_md.decode("utf-8"))
    if logo and not logo.group(1).startswith("/"):
        if logo.group(1) != "images/logo.png":
            fail("the logo tag names %s, expected images/logo.png" % logo.group(1))
        try:
            if png_problem(source.read(logo.group(1))):
                fail("the logo's copy %s is not a valid PNG" % logo.group(1))
        except (OSError, KeyError, RuntimeError) as err:
            fail("the logo's copy %s: %s" % (logo.group(1), err))
        shown.add(os.path.basename(logo.group(1)))
    if source.archive is not None:
        for name in source.members:
            if name.endswith(".png") and os.path.basename(name) not in shown:
                notes.append("archive holds an image the report does not show: %s" % name)
    check_password_absent(password, blobs)
    return report()


def report():
    for n in notes:
        print("note: " + n)
    for f in failures:
        print("FAIL: " + f)
    print("%s: %d failure(s)" % ("PASS" if not failures else "FAIL", len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
