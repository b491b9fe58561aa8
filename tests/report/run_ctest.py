#!/usr/bin/env python3
"""Runs one build tree's tests with CTest, the way scripts/test reports them.

Usage: run_ctest.py BUILD_DIR [--results STEM] [CTEST ARGUMENT...]

Runs the tests side by side (CTEST_PARALLEL_LEVEL at once, default one per
processor). When the output stands still while tests run, says which ones it
waits for. With --results,
leaves for summary.py: STEM.xml (CTest's JUnit report), STEM.json (the tests
and their labels) and STEM.left-out (the tests that the configure step left
out, when there are any). Ends with CTest's status.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import time

# How long the output may stand still before the run says what it waits for.
QUIET_SECONDS = 20

STARTED = re.compile(r"^\s*Start\s+(\d+): (\S+)")
FINISHED = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): ")


def save_test_list(build, stem):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             stdout=subprocess.PIPE, stdin=subprocess.DEVNULL).stdout
    with open(stem + ".json", "wb") as f:
        f.write(listing)
    left_out = os.path.join(build, "tests-left-out.txt")
    if os.path.exists(left_out):
        shutil.copyfile(left_out, stem + ".left-out")
    elif os.path.exists(stem + ".left-out"):
        os.remove(stem + ".left-out")


def ctest_command(build, stem, arguments):
    command = ["ctest", "--test-dir", build, "--output-on-failure"]
    if "CTEST_PARALLEL_LEVEL" not in os.environ:
        # The processors this process may run on (taskset, a cgroup's cpuset),
        # as nproc counts them, not all the machine has.
        command += ["-j", str(len(os.sched_getaffinity(0)) or 1)]
    if stem:
        command += ["--output-junit", os.path.abspath(stem + ".xml")]
    return command + arguments


def run_watched(command):
    """Runs the command, passing its output on and naming what it waits for when it goes quiet."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    running = {}
    pending = b""
    last_output = time.monotonic()
    while True:
        ready = select.select([process.stdout], [], [], QUIET_SECONDS)[0]
        if not ready:
            now = time.monotonic()
            if running and now - last_output >= QUIET_SECONDS:
                names = ", ".join("%s (running %d s)" % (name, now - since) for name, since in running.values())
                print("... waiting for %s" % names, flush=True)
            continue
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            break
        last_output = time.monotonic()
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for line in lines:
            text = line.decode(errors="replace")
            started = STARTED.match(text)
            if started:
                running[started.group(1)] = (started.group(2), last_output)
            finished = FINISHED.match(text)
            if finished:
                running.pop(finished.group(1), None)
    return process.wait()


def main():
    arguments = sys.argv[1:]
    if not arguments or arguments[0].startswith("-"):
        sys.exit(__doc__.strip())
    build = arguments.pop(0)
    stem = None
    if arguments[:1] == ["--results"]:
        stem = arguments[1]
        arguments = arguments[2:]
        os.makedirs(os.path.dirname(os.path.abspath(stem)), exist_ok=True)
        for old in (stem + ".xml", stem + ".json"):
            if os.path.exists(old):
                os.remove(old)
        save_test_list(build, stem)
    return run_watched(ctest_command(build, stem, arguments))


if __name__ == "__main__":
    sys.exit(main())
