#!/usr/bin/env python3
# Runs the layout tools, their floors and their peers side by side on the
# workloads, then the micro-benchmarks, and prints one table of median ratios
# (also written as Markdown). With "jobs", only the slicer and the
# regenerator with several jobs, beside one job, their peers and floors.
#   run.py <build dir> <work dir> <repetitions> [jobs]
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024
CONVERT = "/usr/bin/convert-im6.q16"  # the real ImageMagick, whatever is first on PATH
PYTHON = "/usr/bin/python3"  # Debian's, where python3-pil lives


def read_list(path):
    size, elements = None, []
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if words[0] == "S":
                size = (int(words[1]), int(words[2]))
            elif words[0] == "E":
                x, y, w, h = map(int, words[2:6])
                elements.append((words[1], x, y, w, h, "" if words[6] == "-" else words[6]))
    return size, elements


def convert_command(layout, elements, out_dir):
    """All crops in one ImageMagick process, each from a clone of the layout."""
    command = [CONVERT, layout]
    for name, x, y, w, h, flag in elements:
        command += ["(", "+clone", "-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        if name.endswith(".jpg"):
            command += ["-quality", "99", "-sampling-factor", "2x2"]
        else:
            command += ["-quality", "65"]  # zlib level 6, adaptive filters
            if flag == "noalpha":
                command += ["-alpha", "off"]
            command += ["-define", "png:color-type=6" if flag == "alpha" else "png:color-type=auto"]
        command += ["-write", os.path.join(out_dir, name), "+delete", ")"]
    return command + ["null:"]


def vips_script(layout, elements, out_dir, path):
    """One vips process per element, as a shell loop would run them."""
    with open(path, "w") as script:
        script.write("set -e\n")
        for name, x, y, w, h, _ in elements:
            options = "[Q=99,subsample-mode=on]" if name.endswith(".jpg") else "[compression=6,filter=all]"
            script.write(f"vips crop {layout} '{os.path.join(out_dir, name)}{options}' {x} {y} {w} {h}\n")
    return ["bash", path]


def run_once(command, out_dir, log, watch=False, stdout_path=None):
    """Wall time and processor time (user + system, the command's own and its
    children's) in seconds, and peak resident size in bytes, of one run; with
    `watch`, also the time when the first file appeared in `out_dir` (the
    directory changes when a file is linked into it), else None. `out_dir` is
    made afresh before the run; one with an extension is a file, removed.
    Standard output goes to `stdout_path` when given."""
    if out_dir and os.path.splitext(out_dir)[1]:
        if os.path.exists(out_dir):
            os.remove(out_dir)
    elif out_dir:
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
    stdout = open(stdout_path, "w") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=stdout, stderr=log)
    first, ended = None, False
    if watch:
        before = os.stat(out_dir).st_mtime_ns
        while first is None and not ended:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            ended = pid != 0
            if os.stat(out_dir).st_mtime_ns != before:
                first = time.perf_counter() - start
            elif not ended:
                time.sleep(0.0005)
    if not ended:
        _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if stdout_path:
        stdout.close()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"bench: {command[0]} failed with status {process.returncode}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, first


# The small pieces' workloads: name, label and number of pieces.
SMALL_PIECES = (("w5", "20 000 of 24²", 20000), ("w3", "100 000 of 8²", 100000))

# Cases whose time to their first file is measured too.
WATCHED = ("slicer --jobs 8", "slicer --jobs 15")


def run_side_by_side(cases, repetitions, log):
    """Round-robin over the cases, so that the machine's moods hit all alike.
    Gives each case's processor times and wall times by round, its largest
    peak, and for the watched cases the times to their first file."""
    times = {name: [] for name, *_ in cases}
    walls = {name: [] for name, *_ in cases}
    peaks = {name: [] for name, *_ in cases}
    firsts = {name: [] for name, *_ in cases}
    for rep in range(repetitions):
        for name, command, out_dir, reps, *stdout_path in cases:
            if rep >= reps:
                continue
            elapsed, cpu, peak, first = run_once(command, out_dir, log, name in WATCHED, *stdout_path)
            times[name].append(cpu)
            walls[name].append(elapsed)
            peaks[name].append(peak)
            if first is not None:
                firsts[name].append(first)
            print(f"  {rep + 1}/{reps} {name}: {elapsed:.3f} s wall, {cpu:.3f} s processor, "
                  f"{peak / MIB:.1f} MiB, load {os.getloadavg()[0]:.2f}", flush=True)
    return times, walls, {n: max(p) for n, p in peaks.items() if p}, firsts


def instruction_counts(cases, log):
    """Instructions each case runs, by callgrind, all cases at once: unlike
    time, the count does not move with the machine's load."""
    running = []
    for name, command, out_dir in cases:
        if out_dir:
            shutil.rmtree(out_dir, ignore_errors=True)
            os.makedirs(out_dir)
        report = os.path.join(os.path.dirname(log.name), f"callgrind-{name.replace(' ', '-')}.log")
        process = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                    f"--log-file={report}", *command],
                                   stdout=subprocess.DEVNULL, stderr=log)
        running.append((name, process, report))
    counts = {}
    for name, process, report in running:
        if process.wait() != 0:
            sys.exit(f"bench: {name} under callgrind failed with status {process.returncode}")
        with open(report) as f:
            collected = [line.split(":")[-1] for line in f if "Collected :" in line]
        counts[name] = int(collected[-1])
    return counts


def paired_ratio(a, b):
    """The median of a ÷ b over the rounds that ran both: each round runs them
    close together, so the ratio sees less of the machine's noise."""
    return statistics.median(x / y for x, y in zip(a, b))


def micro_medians(binary, repetitions, work):
    out = os.path.join(work, "micro.json")
    subprocess.run([binary, f"--benchmark_repetitions={repetitions}",
                    "--benchmark_report_aggregates_only=true",
                    f"--benchmark_out={out}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        results = json.load(f)["benchmarks"]
    return {r["run_name"]: r["cpu_time"] for r in results if r.get("aggregate_name") == "median"}


def machine():
    def first(command):
        try:
            return subprocess.run(command, capture_output=True, text=True, shell=True).stdout.strip()
        except OSError:
            return "?"
    cpu = first("lscpu | sed -n 's/^Model name: *//p' | head -1")
    os_name = first(". /etc/os-release && echo $PRETTY_NAME")
    libs = first("pkg-config --modversion gdk-pixbuf-2.0 glib-2.0 libpng zlib | paste -sd' '").split()
    jpeg = first("dpkg-query -W -f='${Version}\\n' libjpeg62-turbo | head -1")
    im = first(f"{CONVERT} -version | sed -n 's/^Version: ImageMagick \\([^ ]*\\).*/\\1/p'")
    pil = first(f"{PYTHON} -c 'import PIL; print(PIL.__version__)'")
    vips = first("vips --version")
    load = os.getloadavg()[0]
    return (f"{cpu}, {os.cpu_count()} cores, {os_name} ({platform.release()}); "
            f"GdkPixbuf {libs[0]}, GLib {libs[1]}, libpng {libs[2]}, zlib {libs[3]}, "
            f"libjpeg-turbo {jpeg}; ImageMagick {im}, Pillow {pil}, {vips}; "
            f"load average {load:.2f} at the start")


JOB_COUNTS = ("1", "4", "8", "15", "0")
REGENERATOR_JOBS = ("8", "15")


def jobs_cases(tools, floor, w1_ini, w1_list, layout, pieces, out, work, repetitions):
    """The slicer with each count of jobs, the regenerator with 8 and 15, their
    peers and floors, and both tools on 100 000 pieces of 8 × 8 (W3)."""
    cases = [(f"slicer --jobs {n}", [tools["layout-slicer"], "--jobs", n, w1_ini, layout, out(f"jobs{n}")],
              out(f"jobs{n}"), repetitions) for n in JOB_COUNTS]
    cases.append(("Pillow, 8 processes", [PYTHON, os.path.join(HERE, "pillow_slice.py"), w1_list, layout,
                                          out("pil8"), "8"], out("pil8"), repetitions))
    cases += [(f"regenerator --jobs {n}", [tools["layout-regenerator"], "--jobs", n, w1_ini,
                                           os.path.join(work, f"regen-jobs{n}.png"), pieces], None, repetitions)
              for n in REGENERATOR_JOBS]
    cases.append(("regenerator paste floor", [floor, "paste", w1_list, pieces], None, repetitions))
    w3_ini, w3_pieces = os.path.join(work, "w3.ini"), os.path.join(work, "w3-pieces")
    for jobs in ([], ["--jobs", "16"]):
        label, suffix = (" --jobs 16", "-jobs16") if jobs else ("", "")
        cases.append((f"W3 slicer{label}", [tools["layout-slicer"], *jobs, w3_ini, layout, out("w3" + suffix)],
                      out("w3" + suffix), repetitions))
        cases.append((f"W3 regenerator{label}", [tools["layout-regenerator"], *jobs, w3_ini,
                                                 os.path.join(work, f"w3{suffix}.png"), w3_pieces],
                      None, repetitions))
    return cases


def jobs_rows(row, rows, t, wall, rounds, walls, peak, firsts, largest, work):
    """Rows for the jobs: wall and processor time against one job, the peers
    and the floors, file size, peak memory, the serial part."""
    processors = len(os.sched_getaffinity(0))
    one = "slicer"

    def ratio_row(what, figures, r, limit):
        """A row with its target "≤ limit", or with none when limit is None."""
        if limit is None:
            rows.append((what, figures, f"{r:.3f}", "—", "—"))
        else:
            row(what, figures, r, f"≤ {limit}", r <= float(limit))

    def wall_row(name, base, what, limit):
        ratio_row(f"{what}, wall time", f"{wall[name]:.3f} s / {wall[base]:.3f} s",
                  paired_ratio(walls[name], walls[base]), limit)

    def cpu_row(name, base, what, limit):
        ratio_row(f"{what}, processor time", f"{t[name]:.3f} s / {t[base]:.3f} s",
                  paired_ratio(rounds[name], rounds[base]), limit)

    slicer_wall_targets = {"8": "0.18", "15": "0.12"}
    for n in JOB_COUNTS:
        name = f"slicer --jobs {n}"
        label = name + (f" ({processors} processors)" if n == "0" else "")
        wall_row(name, one, f"{label} ÷ one job, W1", slicer_wall_targets.get(n))
        cpu_row(name, one, f"{label} ÷ one job, W1", "1.15" if n == "8" else None)
        if n in ("8", "15"):
            # How far from one job's time shared out evenly, and the part
            # before the first piece is written, which one thread does.
            r = statistics.median(w * int(n) for w in walls[name]) / wall[one]
            rows.append((f"{label} ÷ (one job ÷ {n}), W1, wall time: the distance from even sharing",
                         f"{wall[name]:.3f} s / {wall[one] / int(n):.3f} s", f"{r:.3f}", "—", "—"))
            r = statistics.median(f / w for f, w in zip(firsts[name], walls[name]))
            rows.append((f"{label}, W1: time to the first piece ÷ wall time (the serial part)",
                         f"{statistics.median(firsts[name]):.3f} s / {wall[name]:.3f} s", f"{r:.3f}", "—", "—"))
    name = "slicer --jobs 8"
    for peer, limit in (("Pillow, 8 processes", "0.85"), ("Pillow", "0.30"), ("ImageMagick", None)):
        wall_row(name, peer, f"{name} ÷ {peer}, W1", limit)
    bound = peak[one] + 8 * largest + 16 * MIB
    r = peak[name] / bound
    row(f"{name} peak resident size ÷ (one job's peak + 8 × largest piece + 16 MiB)",
        f"{peak[name] / MIB:.1f} MiB / {bound / MIB:.1f} MiB", r, "≤ 1", r <= 1)

    one = "regenerator"
    for n in REGENERATOR_JOBS:
        name = f"regenerator --jobs {n}"
        wall_row(name, one, f"{name} ÷ one job, W1", "0.25" if n == "8" else None)
        cpu_row(name, one, f"{name} ÷ one job, W1", "1.20" if n == "8" else None)
        wall_row(name, "regenerator paste floor",
                 f"{name} ÷ its floor without the save (decode and paste on one thread), W1", None)
    name = "regenerator --jobs 8"
    size, base_size = (os.path.getsize(os.path.join(work, f)) for f in ("regen-jobs8.png", "regen.png"))
    r = size / base_size
    row(f"{name} file size ÷ one job's (GdkPixbuf's saver), W1", f"{size:,} B / {base_size:,} B", r, "≤ 1.00",
        r <= 1.0)
    r = peak[name] / peak[one]
    row(f"{name} peak resident size ÷ one job's, W1", f"{peak[name] / MIB:.1f} MiB / {peak[one] / MIB:.1f} MiB",
        r, "≤ 1.35", r <= 1.35)
    for tool in ("slicer", "regenerator"):
        wall_row(f"W3 {tool} --jobs 16", f"W3 {tool}",
                 f"{tool} --jobs 16 ÷ one job, W3 (100 000 pieces of 8 × 8)", "1")


def supports(tool, option):
    """Whether the tool's --help names the option: the builds benchmarked
    before an option came have none."""
    result = subprocess.run([tool, "--help"], capture_output=True, text=True)
    return option in result.stdout


def targets_cases(tools, floor, work, out, repetitions):
    """Issue 33's cases: the outliner's jobs and its Pillow peer on W4, the
    slicer's jobs on one 8000 × 6000 piece (with its peers) and on 10 large
    pieces, one job on 20 000 and 100 000 small pieces into a fresh folder
    and again over them, the regenerator's --compare with jobs over an
    unchanged canvas, and --compression. Cases that this build's tools lack
    an option for are left out."""
    at = lambda name: os.path.join(work, name)
    slicer, outliner, regenerator = (tools[t] for t in ("layout-slicer", "layout-outliner",
                                                        "layout-regenerator"))
    w4_layout, w1_layout = at("w4-layout.png"), at("w1-layout.png")
    cases = [("outliner W4", [outliner, at("w4.ini"), at("guide-w4.png")], None, repetitions)]
    if supports(outliner, "--jobs"):
        cases.append(("outliner W4 --jobs 8", [outliner, "--jobs", "8", at("w4.ini"), at("guide-w4-j8.png")],
                      None, repetitions))
    cases.append(("Pillow outline W4", [PYTHON, os.path.join(HERE, "pillow_outline.py"), at("w4.list"),
                                        at("guide-w4-pil.png")], None, repetitions))
    _, one_piece = read_list(at("w4-one.list"))
    for label, name in (("one piece", "w4-one"), ("ten pieces", "w4-ten")):
        for jobs in ([], ["--jobs", "8"]):
            key = f"slicer W4 {label}" + (" --jobs 8" if jobs else "")
            cases.append((key, [slicer, *jobs, at(name + ".ini"), w4_layout, out(key.replace(" ", "-"))],
                          out(key.replace(" ", "-")), repetitions))
    cases += [
        ("Pillow W4 one piece", [PYTHON, os.path.join(HERE, "pillow_slice.py"), at("w4-one.list"), w4_layout,
                                 out("pil-w4-one")], out("pil-w4-one"), repetitions),
        ("ImageMagick W4 one piece", convert_command(w4_layout, one_piece, out("im-w4-one")), out("im-w4-one"),
         repetitions),
        ("vips W4 one piece", vips_script(w4_layout, one_piece, out("vips-w4-one"), at("vips-w4-one.sh")),
         out("vips-w4-one"), repetitions),
    ]
    # Standard output to a file, as a make rule's log: into a fresh folder,
    # then again over the pieces that the run before wrote.
    for name, label, _ in SMALL_PIECES:
        cases += [
            (f"slicer {label} fresh", [slicer, at(name + ".ini"), w1_layout, out(name + "-fresh")],
             out(name + "-fresh"), repetitions, at(name + "-stdout.txt")),
            (f"slicer {label} again", [slicer, at(name + ".ini"), w1_layout, out(name + "-fresh")], None,
             repetitions, at(name + "-stdout.txt")),
            (f"slicer floor {label}", [floor, "slice", at(name + ".list"), w1_layout, out(name + "-floor")],
             out(name + "-floor"), repetitions),
            # GdkPixbuf's own save over the files it wrote: each opened, cut
            # to nothing and written again, whole or not.
            (f"slicer floor {label} again", [floor, "slice", at(name + ".list"), w1_layout, out(name + "-floor")],
             None, repetitions),
        ]
    cases.append(("regenerator W4 --jobs 8", [regenerator, "--jobs", "8", at("w4.ini"), at("regen-w4.png"),
                                              at("w4-pieces")], at("regen-w4.png"), repetitions))
    # Over the image that the run before wrote: nothing is written.
    cases.append(("regenerator W4 --compare --jobs 8", [regenerator, "--compare", "--jobs", "8", at("w4.ini"),
                                                        at("regen-w4.png"), at("w4-pieces")], None, repetitions))
    if supports(slicer, "--compression"):
        for level in ("1", "9"):
            cases.append((f"slicer --compression={level}", [slicer, f"--compression={level}", at("w1.ini"),
                                                            w1_layout, out("c" + level)], out("c" + level),
                          repetitions if level == "1" else 1))
    return cases


def system_calls(command, out_dir, work, fresh):
    """System calls that one run makes, all its threads' (strace -f -c), with
    standard output to a file; into `out_dir` made afresh when `fresh`."""
    if fresh:
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
    report = os.path.join(work, "strace.txt")
    with open(os.path.join(work, "strace-stdout.txt"), "w") as stdout:
        subprocess.run(["strace", "-f", "-c", "-o", report, *command], stdout=stdout,
                       stderr=subprocess.DEVNULL, check=True)
    with open(report) as lines:
        total = [line.split() for line in lines if line.split()[-1:] == ["total"]]
    return int(total[-1][3])


def system_call_rows(row, tools, work, out):
    """System calls per piece, fresh and again, less a run of one piece."""
    at = lambda name: os.path.join(work, name)
    slicer = tools["layout-slicer"]
    one = lambda fresh: system_calls([slicer, at("one.ini"), at("w1-layout.png"), out("sys-one")], out("sys-one"),
                                     work, fresh)
    base = {True: one(True), False: one(False)}
    for name, label, pieces in SMALL_PIECES:
        for fresh, what, limit in ((True, "into a fresh folder", 6), (False, "again over its own pieces", 12)):
            calls = system_calls([slicer, at(name + ".ini"), at("w1-layout.png"), out("sys-" + name)],
                                 out("sys-" + name), work, fresh)
            per_piece = (calls - base[fresh]) / (pieces - 1)
            row(f"slicer one job, {label}, {what}: system calls per piece (strace -f -c, less a run of one piece)",
                f"({calls:,} − {base[fresh]:,}) / {pieces - 1:,}", per_piece, f"≤ {limit}", per_piece <= limit)


def save_call_rows(rows, build, work, repetitions):
    """The kernel's own cost of each way of writing the small pieces' files
    (bench_save_calls), as many files as the workload has and of its pieces'
    mean size, the least of the rounds: what keeping each file whole costs
    beside GdkPixbuf's plain create and write in place."""
    program = os.path.join(build, "bench", "bench_save_calls")
    folder = os.path.join(work, "save-calls")
    for name, label, count in SMALL_PIECES:
        pieces = os.path.join(work, f"out-{name}-fresh")
        size = sum(os.path.getsize(os.path.join(pieces, f)) for f in os.listdir(pieces)) // count
        least = {}
        for _ in range(repetitions):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            report = subprocess.run([program, folder, str(count), str(size)], capture_output=True, text=True,
                                    check=True).stdout
            for way, seconds in (line.split() for line in report.splitlines()):
                least[way] = min(least.get(way, float("inf")), float(seconds))
        shutil.rmtree(folder, ignore_errors=True)
        for what, a, b in (
                ("an unnamed file linked in ÷ a plain create (a fresh piece kept whole)",
                 "create-unnamed", "create"),
                ("a new file exchanged for the old, which is removed ÷ a write in place (a replaced piece "
                 "kept whole)", "replace-exchange", "overwrite"),
                ("that exchange ÷ an unnamed file linked in (the least a whole re-run costs ÷ a whole fresh "
                 "run, in the kernel)", "replace-exchange", "create-unnamed"),
                ("a new file renamed over the old ÷ that exchange (why the slicer exchanges)",
                 "replace-rename", "replace-exchange")):
            rows.append((f"kernel alone, {label} files of {size} B: {what}",
                         f"{least[a]:.3f} s / {least[b]:.3f} s", f"{least[a] / least[b]:.3f}", "—", "—"))


def targets_rows(row, rows, rounds, walls, judged, work):
    """Issue 33's rows, each the ratio of the least of the rounds' times;
    rows of 8 jobs are judged only with 9 processors free."""
    least_wall = {name: min(times) for name, times in walls.items() if times}
    least_cpu = {name: min(times) for name, times in rounds.items() if times}

    def ratio_row(what, a, b, limit, jobs=False, cpu=False):
        least = least_cpu if cpu else least_wall
        if a not in least or b not in least:
            rows.append((what, "(not in this build)", "—", f"≤ {limit}" if limit else "—", "—"))
            return
        r = least[a] / least[b]
        figures = f"{least[a]:.3f} s / {least[b]:.3f} s"
        if limit is None:
            rows.append((what, figures, f"{r:.3f}", "—", "—"))
        elif jobs and not judged:
            rows.append((what, figures, f"{r:.3f}", f"≤ {limit}", "(not judged: fewer than 9 free processors)"))
        else:
            row(what, figures, r, f"≤ {limit}", r <= float(limit))

    ratio_row("outliner --jobs 8 ÷ one job, W4 (1000 elements, 8000 × 6000), wall time",
              "outliner W4 --jobs 8", "outliner W4", "0.40", jobs=True)
    ratio_row("outliner --jobs 8 ÷ Pillow (one process, `compress_level=6`), W4, wall time",
              "outliner W4 --jobs 8", "Pillow outline W4", "0.60", jobs=True)
    ratio_row("outliner one job ÷ Pillow, W4, processor time", "outliner W4", "Pillow outline W4", None, cpu=True)
    ratio_row("slicer --jobs 8 ÷ one job, one 8000 × 6000 piece (W4), wall time",
              "slicer W4 one piece --jobs 8", "slicer W4 one piece", "0.30", jobs=True)
    for peer in ("Pillow", "ImageMagick", "vips"):
        ratio_row(f"slicer one job ÷ {peer}, one 8000 × 6000 piece (W4), processor time",
                  "slicer W4 one piece", f"{peer} W4 one piece", None, cpu=True)
        ratio_row(f"slicer --jobs 8 ÷ {peer}, one 8000 × 6000 piece (W4), wall time",
                  "slicer W4 one piece --jobs 8", f"{peer} W4 one piece", None)
    ratio_row("slicer --jobs 8 ÷ one job, 10 large pieces (W4), wall time",
              "slicer W4 ten pieces --jobs 8", "slicer W4 ten pieces", "0.20", jobs=True)
    for _, label, _ in SMALL_PIECES:
        ratio_row(f"slicer one job ÷ its floor, {label}, into a fresh folder, standard output to a file",
                  f"slicer {label} fresh", f"slicer floor {label}", "1.03", cpu=True)
        ratio_row(f"slicer one job again over its own pieces ÷ into a fresh folder, {label}",
                  f"slicer {label} again", f"slicer {label} fresh", "1.15", cpu=True)
        ratio_row(f"the floor again over its own pieces ÷ into a fresh folder, {label} (written over in place)",
                  f"slicer floor {label} again", f"slicer floor {label}", None, cpu=True)
        ratio_row(f"slicer one job again ÷ the floor again, {label}",
                  f"slicer {label} again", f"slicer floor {label} again", None, cpu=True)
    ratio_row("regenerator --compare --jobs 8 over an unchanged canvas ÷ a fresh --jobs 8 write, W4, wall time",
              "regenerator W4 --compare --jobs 8", "regenerator W4 --jobs 8", "1.05", jobs=True)
    ratio_row("slicer --compression=1 ÷ the default (6), one job, W1, processor time",
              "slicer --compression=1", "slicer", "0.60", cpu=True)
    ratio_row("slicer --compression=9 ÷ the default (6), one job, W1, processor time (one round)",
              "slicer --compression=9", "slicer", None, cpu=True)
    sizes = {}
    for key, folder in (("1", "out-c1"), ("6", "out-slicer"), ("9", "out-c9")):
        path = os.path.join(work, folder)
        if os.path.isdir(path):
            sizes[key] = sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path))
    for level in ("1", "9"):
        if level in sizes and "6" in sizes:
            rows.append((f"slicer --compression={level} pieces' size ÷ the default's, W1",
                         f"{sizes[level]:,} B / {sizes['6']:,} B", f"{sizes[level] / sizes['6']:.3f}", "—", "—"))


def measured_target_rows(row, rows, rounds, walls, judged, tools, build, work, out, repetitions):
    """The target rows from the timed rounds, then the kernel's ways of
    writing files and the system calls, each measured on its own."""
    targets_rows(row, rows, rounds, walls, judged, work)
    print("Timing the kernel's ways of writing files", flush=True)
    save_call_rows(rows, build, work, repetitions)
    print("Counting system calls with strace", flush=True)
    system_call_rows(row, tools, work, out)


def main(build, work, repetitions, part="all"):
    if part not in ("all", "jobs", "targets"):
        sys.exit("run.py: the part is 'jobs', 'targets' or nothing")
    repetitions = int(repetitions)
    # BENCH_TOOLS: the build whose tools are measured, when not this one (a
    # build of an earlier commit, for a table before and after).
    tools_build = os.environ.get("BENCH_TOOLS", build)
    tools = {t: os.path.join(tools_build, t.split("-")[1], t)
             for t in ("layout-slicer", "layout-regenerator", "layout-outliner", "layout-colourizer")}
    floor = os.path.join(build, "bench", "bench_floor")
    w1_ini, w1_list, layout = (os.path.join(work, f) for f in ("w1.ini", "w1.list", "w1-layout.png"))
    (width, height), elements = read_list(w1_list)
    largest = max(w * h * 4 for _, _, _, w, h, _ in elements)
    # The tools run one thread unless given jobs; so do the peers here.
    os.environ.update(MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1", VIPS_CONCURRENCY="1")
    out = lambda name: os.path.join(work, "out-" + name)
    pieces = os.path.join(work, "w1-pieces")

    log = open(os.path.join(work, "stderr.log"), "w")
    print("Slicing W1 once for the regenerator's input", flush=True)
    run_once([tools["layout-slicer"], w1_ini, layout, pieces], pieces, log)

    # name, command, output directory made afresh before each run, repetitions
    slow = 1  # one process per element: minutes a run, and far behind the rest
    cases = [
        ("slicer", [tools["layout-slicer"], w1_ini, layout, out("slicer")], out("slicer"), repetitions),
        ("slicer floor", [floor, "slice", w1_list, layout, out("floor")], out("floor"), repetitions),
        # Over the pieces sliced at the start from the same layout, with --compare:
        # nothing is written.
        ("slicer re-run --compare", [tools["layout-slicer"], "--compare", w1_ini, layout, pieces], None,
         repetitions),
        ("ImageMagick", convert_command(layout, elements, out("im")), out("im"), repetitions),
        ("Pillow", [PYTHON, os.path.join(HERE, "pillow_slice.py"), w1_list, layout, out("pil")],
         out("pil"), repetitions),
        ("vips per element", vips_script(layout, elements, out("vips"), os.path.join(work, "vips.sh")),
         out("vips"), slow),
        ("regenerator", [tools["layout-regenerator"], w1_ini, os.path.join(work, "regen.png"), pieces],
         None, repetitions),
        ("regenerator floor", [floor, "regenerate", w1_list, pieces, os.path.join(work, "regen-floor.png")],
         None, repetitions),
        ("outliner", [tools["layout-outliner"], w1_ini, os.path.join(work, "guide.png")], None, repetitions),
        ("outliner floor", [floor, "outline", w1_list, os.path.join(work, "guide-floor.png")],
         None, repetitions),
        ("colourizer", [tools["layout-colourizer"], w1_ini, layout], None, repetitions),
        ("colourizer floor", [floor, "colourize", w1_list, layout], None, repetitions),
    ]
    print("Slicing W3 once for the regenerator's input", flush=True)
    run_once([tools["layout-slicer"], os.path.join(work, "w3.ini"), layout, os.path.join(work, "w3-pieces")],
             os.path.join(work, "w3-pieces"), log)
    cases += jobs_cases(tools, floor, w1_ini, w1_list, layout, pieces, out, work, repetitions)
    if part == "jobs":
        wanted = {"slicer", "ImageMagick", "Pillow", "Pillow, 8 processes", "regenerator",
                  "regenerator paste floor", "W3 slicer", "W3 regenerator"}
        cases = [case for case in cases if case[0] in wanted or "--jobs" in case[0]]
    if part != "jobs":
        print("Slicing W4 once for the regenerator's input", flush=True)
        run_once([tools["layout-slicer"], os.path.join(work, "w4.ini"), os.path.join(work, "w4-layout.png"),
                  os.path.join(work, "w4-pieces")], os.path.join(work, "w4-pieces"), log)
        targets = targets_cases(tools, floor, work, out, repetitions)
        cases = targets + [case for case in cases if case[0] == "slicer"] if part == "targets" else cases + targets
    free_processors = len(os.sched_getaffinity(0)) - os.getloadavg()[0]
    the_machine = machine()
    print(f"Machine: {the_machine}", flush=True)
    print(f"Running {repetitions} rounds (vips per element: {slow})", flush=True)
    rounds, walls, peak, firsts = run_side_by_side(cases, repetitions, log)
    load_at_end = os.getloadavg()[0]
    t = {name: statistics.median(times) for name, times in rounds.items()}
    wall = {name: statistics.median(times) for name, times in walls.items()}
    rows = []  # what, figures, ratio, target, met

    def row(what, figures, ratio, target, met):
        rows.append((what, figures, f"{ratio:.3f}", target, "yes" if met else "**no**"))

    if part == "jobs":
        jobs_rows(row, rows, t, wall, rounds, walls, peak, firsts, largest, work)
        write_table(work, the_machine, load_at_end, repetitions, slow, elements, rows)
        return
    if part == "targets":
        measured_target_rows(row, rows, rounds, walls, free_processors >= 9, tools, build, work, out, repetitions)
        write_table(work, the_machine, load_at_end, repetitions, slow, elements, rows)
        return
    counted = ["slicer", "slicer floor", "slicer re-run --compare", "ImageMagick", "Pillow", "regenerator",
               "regenerator floor", "outliner", "outliner floor"]
    print(f"Counting instructions with callgrind: {', '.join(counted)}", flush=True)
    n = instruction_counts([(name, command, out_dir) for name, command, out_dir, *_ in cases
                            if name in counted], log)
    print("Micro-benchmarks", flush=True)
    m = micro_medians(os.path.join(build, "bench", "micro_bench"), repetitions, work)

    def millions(name):
        return f"{n[name] / 1e6:,.0f} M"
    for tool in ("slicer", "regenerator", "outliner"):
        r = paired_ratio(rounds[tool], rounds[tool + " floor"])
        row(f"{tool} ÷ its floor, W1", f"{t[tool]:.3f} s / {t[tool + ' floor']:.3f} s", r, "≤ 1.05", r <= 1.05)
        r = n[tool] / n[tool + " floor"]
        row(f"{tool} ÷ its floor, W1, instructions (callgrind)",
            f"{millions(tool)} / {millions(tool + ' floor')}", r, "≤ 1.05", r <= 1.05)
    r = paired_ratio(rounds["slicer re-run --compare"], rounds["slicer"])
    row("slicer re-run with --compare over an unchanged layout ÷ its first run, W1",
        f"{t['slicer re-run --compare']:.3f} s / {t['slicer']:.3f} s", r, "≤ 0.5", r <= 0.5)
    r = n["slicer re-run --compare"] / n["slicer"]
    row("slicer re-run with --compare over an unchanged layout ÷ its first run, W1, instructions (callgrind)",
        f"{millions('slicer re-run --compare')} / {millions('slicer')}", r, "≤ 0.5", r <= 0.5)
    settings = {
        "ImageMagick": "`convert`, one process, `-quality 65` PNG (zlib 6, adaptive filters), "
                       "`-quality 99 -sampling-factor 2x2` JPEG",
        "Pillow": "one process, `compress_level=6` PNG, `quality=99, subsampling=2` JPEG",
        "vips per element": "`vips crop` per element, `[compression=6,filter=all]` PNG, "
                            "`[Q=99,subsample-mode=on]` JPEG, no alpha decision",
    }
    for peer, how in settings.items():
        r = paired_ratio(rounds["slicer"], rounds[peer])
        floor_ratio = paired_ratio(rounds["slicer floor"], rounds[peer])
        row(f"slicer ÷ {peer}, W1 ({how})",
            f"{t['slicer']:.3f} s / {t[peer]:.3f} s (the floor ÷ {peer}: {floor_ratio:.3f})", r, "< 1", r < 1)
        if peer in n:
            r = n["slicer"] / n[peer]
            row(f"slicer ÷ {peer}, W1, instructions (callgrind)", f"{millions('slicer')} / {millions(peer)}",
                r, "< 1", r < 1)

    jobs_rows(row, rows, t, wall, rounds, walls, peak, firsts, largest, work)

    canvas = width * height * 4
    for tool, base, base_name in (("slicer", canvas, "decoded layout"),
                                  ("regenerator", canvas, "canvas"), ("outliner", canvas, "canvas")):
        bound = base + 2 * largest + 32 * MIB
        r = peak[tool] / bound
        row(f"{tool} peak resident size ÷ ({base_name} + 2 × largest piece + 32 MiB)",
            f"{peak[tool] / MIB:.1f} MiB / {bound / MIB:.1f} MiB", r, "≤ 1", r <= 1)
    # The floors make the same decodes and allocations without the tools' checks of formats,
    # sizes, the data's end and the memory there is.
    for tool in ("slicer", "regenerator", "outliner", "colourizer"):
        r = peak[tool] / peak[tool + " floor"]
        row(f"{tool} peak resident size ÷ its floor's, W1 (what the input checks cost in memory)",
            f"{peak[tool] / MIB:.1f} MiB / {peak[tool + ' floor'] / MIB:.1f} MiB", r, "≤ 1.05", r <= 1.05)

    def micro(name):
        return m[name]
    r = micro("BM_ReadEveryByte/4096") / micro("BM_AlphaScan/4096")
    row("alpha scan speed ÷ read of every byte, opaque 4096 × 4096",
        f"{micro('BM_AlphaScan/4096'):.2f} ms / {micro('BM_ReadEveryByte/4096'):.2f} ms", r, "≥ 0.5", r >= 0.5)
    r = micro("BM_Memcpy/4096") / micro("BM_Strip/4096")
    row("strip speed ÷ memcpy, 4096 × 4096, each into a new buffer",
        f"{micro('BM_Strip/4096'):.2f} ms / {micro('BM_Memcpy/4096'):.2f} ms", r, "≥ 0.5", r >= 0.5)
    r = micro("BM_MemcpyReused/4096") / micro("BM_StripRows/4096")
    row("strip's pass speed ÷ memcpy, 4096 × 4096, each into a kept buffer",
        f"{micro('BM_StripRows/4096'):.2f} ms / {micro('BM_MemcpyReused/4096'):.2f} ms", r, "≥ 0.5", r >= 0.5)
    r = micro("BM_ReadTemplate/100000") / micro("BM_ReadTemplate/10000")
    row("template reader, 100 000 ÷ 10 000 elements (W2)",
        f"{micro('BM_ReadTemplate/100000'):.1f} ms / {micro('BM_ReadTemplate/10000'):.1f} ms", r, "≤ 11", r <= 11)
    for bound in ("BM_KeyFileLoad", "BM_KeyFileLists"):
        r = micro(f"{bound}/100000") / micro(f"{bound}/10000")
        rows.append((f"library bound: {bound[3:]}, 100 000 ÷ 10 000 elements (W2)",
                     f"{micro(f'{bound}/100000'):.1f} ms / {micro(f'{bound}/10000'):.1f} ms",
                     f"{r:.3f}", "(GLib's own growth)", "—"))
    for n in (10000, 100000):
        r = micro(f"BM_ReadTemplate/{n}") / micro(f"BM_KeyFileLoad/{n}")
        row(f"template reader ÷ bare GKeyFile load, {n} elements",
            f"{micro(f'BM_ReadTemplate/{n}'):.1f} ms / {micro(f'BM_KeyFileLoad/{n}'):.1f} ms", r, "≤ 1.3", r <= 1.3)
    for n in (10000, 100000):
        r = micro(f"BM_KeyFileLists/{n}") / micro(f"BM_KeyFileLoad/{n}")
        rows.append((f"library bound: GKeyFile load + each element's string list ÷ bare load, {n} elements",
                     f"{micro(f'BM_KeyFileLists/{n}'):.1f} ms / {micro(f'BM_KeyFileLoad/{n}'):.1f} ms",
                     f"{r:.3f}", "(the floor of any GKeyFile reader)", "—"))
        r = micro(f"BM_ReadTemplate/{n}") / micro(f"BM_KeyFileLists/{n}")
        row(f"template reader ÷ that library bound, {n} elements",
            f"{micro(f'BM_ReadTemplate/{n}'):.1f} ms / {micro(f'BM_KeyFileLists/{n}'):.1f} ms", r, "≤ 1.3", r <= 1.3)

    measured_target_rows(row, rows, rounds, walls, free_processors >= 9, tools, build, work, out, repetitions)
    write_table(work, the_machine, load_at_end, repetitions, slow, elements, rows)


def write_table(work, the_machine, load_at_end, repetitions, slow, elements, rows):
    lines = [f"Machine: {the_machine}; {load_at_end:.2f} at the end of the timed runs.", "",
             f"Medians of {repetitions} runs ({slow} for vips per element), all in one run of `scripts/bench`; "
             "times are processor time (user + system, from `wait4`) unless the row says wall time, "
             "ratios the median of each round's ratio, peers limited to one thread as the tools are "
             "without `--jobs`; peaks are `ru_maxrss`. W1: a 4096 × 4096 RGBA layout, "
             f"{len(elements)} elements of 16 × 16 to 512 × 512, 32 colours. "
             "The tools and their floors write PNG with GdkPixbuf's defaults (zlib 6, adaptive filters) "
             "and JPEG at quality 99 (4:2:0 chroma). Instruction counts are one run of each under "
             "valgrind's callgrind, which the machine's load does not move. The rows of issue 33's targets "
             "(W4: an 8000 × 6000 RGBA layout, 45 % photo-like and 55 % flat, 1000 elements of 16 × 16 to "
             "1024 × 1024, one piece of all of it, 10 pieces that tile it; 20 000 pieces of 24 × 24 and "
             "100 000 of 8 × 8 of W1's layout) are ratios of the least time of the rounds, and their "
             "`--jobs 8` rows are judged only with 9 processors free.", "",
             "| measure | figures | ratio | target | met |", "|---|---|---|---|---|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write(text)
    print()
    print(text)
    print(f"Written to {os.path.join(work, 'results.md')}")


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: run.py <build dir> <work dir> <repetitions> [jobs]")
    main(*sys.argv[1:])
