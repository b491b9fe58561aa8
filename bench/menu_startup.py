#!/usr/bin/env python3
"""The recovery menu's start-up on its real target, for each backend: the time
from starting the menu to its first screen, and its peak memory, in one
x86-64 virtual machine (tests/vm) that holds both menus.

Usage: bench/menu_startup.py BUILD_DIR [--rounds N]

BUILD_DIR is a plain build with both backends (Debian 12: recovery_menu on
DirectFB and recovery_menu_native). Prints, for each backend, the median and
the least of N rounds of the time to the first screen (as the host sees the
screen change, through QEMU's screen dumps every 50 ms), and the peak resident
and virtual memory of the menu (VmHWM, VmPeak) once it shows.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VM = os.path.join(HERE, os.pardir, "tests", "vm")
sys.path.insert(0, VM)

import vm_cases  # noqa: E402
from screen_checks import strip_fixture  # noqa: E402


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("%s is not in %s/CMakeCache.txt" % (name, build))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    menus = {"directfb": os.path.join(build, "recovery_menu", "recovery_menu"),
             "native": os.path.join(build, "recovery_menu", "recovery_menu_native")}
    for path in menus.values():
        if not os.path.exists(path):
            raise SystemExit("no %s: build both backends (Debian 12) first" % path)
    work = tempfile.mkdtemp(prefix="menu-startup-")
    image = os.path.join(work, "image")
    subprocess.run([sys.executable, os.path.join(VM, "guest_image.py"), "x86_64", "--program", menus["directfb"],
                    "--also-program", menus["native"],
                    "--wrapper", os.path.join(HERE, os.pardir, "examples", "device", "recovery-menu-session"),
                    "--helper-source", os.path.join(VM, "vm_helper.c"),
                    "--font-file", cache_value(build, "RECOVERY_MENU_FONT_FILE"), "--out", image], check=True)
    options = argparse.Namespace(arch="x86_64", image=image, work=os.path.join(work, "run"), backend="directfb",
                                 font_file=cache_value(build, "RECOVERY_MENU_FONT_FILE"),
                                 background_file=cache_value(build, "RECOVERY_MENU_BACKGROUND_FILE"),
                                 menu_file=cache_value(build, "RECOVERY_MENU_MENU_FILE"), trials=0)
    os.makedirs(options.work)
    guest = vm_cases.Guest(options)
    results = {}
    try:
        for round_number in range(args.rounds):
            for backend, program in (("directfb", vm_cases.MENU_PATH),
                                     ("native", vm_cases.MENU_PATH + "_native")):
                started = time.monotonic()
                run = guest.start(vm_cases.TWO_BUTTONS, strip_fixture(),
                                  command=" ".join((program, vm_cases.FRAME_BUFFER_OPTIONS)))
                _, shown = guest.first_screen(run, when=True)
                status = guest.machine.run("cat /proc/%d/status" % run.pid())
                peak = {key: int(re.search(r"%s:\s*(\d+) kB" % key, status).group(1)) for key in ("VmHWM", "VmPeak")}
                results.setdefault(backend, []).append((shown - started, peak))
                vm_cases.quit_with_two_escapes(guest, run, 0)
    finally:
        guest.stop_watching()
        guest.machine.stop()
    print("%-9s %26s %12s %12s" % ("backend", "first screen (median, min)", "VmHWM", "VmPeak"))
    for backend, rounds in results.items():
        times = [t for t, _ in rounds]
        print("%-9s %17.0f ms %5.0f ms %9d kB %9d kB" % (
            backend, 1000 * statistics.median(times), 1000 * min(times),
            max(p["VmHWM"] for _, p in rounds), max(p["VmPeak"] for _, p in rounds)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
