#!/usr/bin/env python3
"""Prints the end-of-run summary of scripts/test and gives its verdict.

Usage: summary.py RESULTS_DIR SUITE...

Each suite leaves files named after it in RESULTS_DIR:
  SUITE.status    the exit status of the suite's step (always)
  SUITE.xml       CTest's JUnit report, with SUITE.json, its list of tests and
                  their labels, and SUITE.left-out, the tests that the
                  configure step left out (see run_ctest.py)
  SUITE.steps     for a suite that is not a CTest run: one line per case,
                  "passed NAME", "failed NAME: WHY" or "skipped NAME: WHY"

One line per suite gives its passed, failed and skipped counts; tests
labelled "vm" (the device cases in a virtual machine) get a line of their own
for each "vm-..." label. Every skip is listed with its reason, every failure
by name. Exits 1 when anything failed, and in CI (CI=true) also when a test
was skipped or left out, so that a green CI run means every test ran.
"""

import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIP_MESSAGES = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION_MATCHED")


def last_line(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def skip_reason(output, message):
    """The test's own words for its skip: a "SKIP: why" line, GoogleTest's message, or CTest's."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in reversed(lines):
        if line.startswith("SKIP:"):
            return line[len("SKIP:"):].strip()
    for index, line in enumerate(lines):
        if line.endswith(": Skipped") and index + 1 < len(lines) and not lines[index + 1].startswith("["):
            return lines[index + 1]
    return last_line(output) or message


def line_of(suite, labels):
    """Which summary line a test counts on: its suite's, or the suite's device line."""
    if "vm" not in labels:
        return suite
    machines = [label for label in labels if label.startswith("vm-")]
    return "%s, device cases%s" % (suite, " (%s)" % machines[0] if machines else "")


def ctest_cases(suite, stem):
    """(line, name, outcome, why) for each test of a CTest run."""
    labels = {}
    if os.path.exists(stem + ".json"):
        with open(stem + ".json") as f:
            for test in json.load(f).get("tests", []):
                for prop in test.get("properties", []):
                    if prop["name"] == "LABELS":
                        labels[test["name"]] = prop["value"]
    for case in ElementTree.parse(stem + ".xml").getroot().iter("testcase"):
        name = case.get("name")
        output = case.findtext("system-out") or ""
        skipped = case.find("skipped")
        if case.get("status") == "run":
            outcome, why = "passed", ""
        elif skipped is not None and skipped.get("message", "").startswith(SKIP_MESSAGES):
            outcome, why = "skipped", skip_reason(output, skipped.get("message"))
        elif skipped is not None:
            # CTest's "Not Run": a missing program or file, which CTest counts as a failure.
            outcome, why = "failed", skipped.get("message", "not run")
        else:
            outcome, why = "failed", last_line(output)
        yield line_of(suite, labels.get(name, [])), name, outcome, why


def step_cases(suite, path):
    with open(path) as f:
        for text in f:
            match = re.match(r"(passed|failed|skipped) ([^:]+)(?:: (.*))?$", text.strip())
            if match:
                yield suite, match.group(2), match.group(1), match.group(3) or ""
            elif text.strip():
                yield suite, text.strip(), "failed", "unreadable result line"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    results, suites = sys.argv[1], sys.argv[2:]
    in_ci = os.environ.get("CI") == "true"
    lines = {}
    failures, skips, left_out = [], [], []
    for suite in suites:
        stem = os.path.join(results, suite)
        lines.setdefault(suite, {"passed": 0, "failed": 0, "skipped": 0})
        try:
            with open(stem + ".status") as f:
                status = int(f.read().strip())
        except (OSError, ValueError):
            status = None
        cases = []
        if os.path.exists(stem + ".xml"):
            cases = list(ctest_cases(suite, stem))
        elif os.path.exists(stem + ".steps"):
            cases = list(step_cases(suite, stem + ".steps"))
        for line, name, outcome, why in cases:
            lines.setdefault(line, {"passed": 0, "failed": 0, "skipped": 0})[outcome] += 1
            if outcome == "skipped":
                skips.append("%s: %s: %s" % (line, name, why))
            elif outcome == "failed":
                failures.append("%s: %s%s" % (line, name, ": " + why if why else ""))
        counted_failures = sum(1 for _, _, outcome, _ in cases if outcome == "failed")
        if status is None:
            lines[suite]["failed"] += 1
            failures.append("%s: did not run" % suite)
        elif status != 0 and counted_failures == 0:
            lines[suite]["failed"] += 1
            failures.append("%s: ended with status %d%s" % (suite, status, "" if cases else
                                                              " before any of its tests ran (see above)"))
        if os.path.exists(stem + ".left-out"):
            with open(stem + ".left-out") as f:
                left_out += ["%s: %s" % (suite, text.strip()) for text in f if text.strip()]

    width = max(len(line) for line in lines)
    print("\nTest summary:")
    for line, counts in lines.items():
        print("  %-*s  %4d passed, %d failed, %d skipped" % (width, line, counts["passed"], counts["failed"],
                                                           counts["skipped"]))
    for title, entries in (("Failed", failures), ("Skipped", skips), ("Left out when configured", left_out)):
        if entries:
            print("%s:" % title)
            for entry in entries:
                print("  " + entry)

    verdict = 0
    if failures:
        verdict = 1
        print("FAILED: %d failed." % len(failures))
    elif in_ci and (skips or left_out):
        verdict = 1
        print("FAILED: in CI every test must run; %d skipped, %d left out." % (len(skips), len(left_out)))
    elif skips or left_out:
        print("Passed, but %d skipped and %d left out: see above." % (len(skips), len(left_out)))
    else:
        print("Every test ran and passed.")
    return verdict


if __name__ == "__main__":
    sys.exit(main())
