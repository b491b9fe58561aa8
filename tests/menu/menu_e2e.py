#!/usr/bin/env python3
"""End-to-end tests of recovery_menu: the built program on a virtual screen.

Usage: menu_e2e.py CASE --program PATH --display N --work DIR
                   --font-file PATH --background-file PATH --menu-file PATH
                   [--example MENU --screenshot PNG]

Exits 0 when the case passes, 1 when it fails and 77 when the virtual screen
can't be set up here (the reason is printed).
"""

import argparse
import os
import random
import re
import shlex
import shutil
import signal
import sys
import threading
import time

import subprocess

import screen_image
import virtual_screen
from screen_checks import (BLACK, BODY, PRESSED_FACE, TEXT, check, check_button, check_centred_line,
                           check_pixel, check_pressed_button, check_strip, check_top_left, full_hd_header,
                           header_box, strip_fixture, text_box)
from virtual_screen import HEIGHT, WIDTH


def gradient_fixture():
    """A header strip for the screenshot: dark blue fading to teal."""
    row = bytearray()
    for x in range(WIDTH):
        row += bytes((20, 40 + 80 * x // WIDTH, 90 + 60 * x // WIDTH))
    return screen_image.png_bytes(WIDTH, 30, [row] * 30)


class Case:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.font = virtual_screen.font_source()

    def fixture(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def start(self, menu_text, background=None, font=True, menu_path=None, options=(), limits=None,
              same_screen=False):
        """Starts the menu with the given menu file text (None: no menu file), its own options
        and a command line to run it in (a cgroup's); with same_screen, on the screen of the run
        before, which has ended."""
        files = {
            self.args.font_file: self.font if font else None,
            self.args.background_file: self.fixture("background.png", background) if background else None,
            self.args.menu_file: menu_path or (self.fixture("rescue.conf", menu_text) if menu_text is not None
                                               else None),
        }
        if not same_screen:
            self.screen = virtual_screen.Screen(self.args.display, self.work)
        self.menu = virtual_screen.Menu(self.screen, self.args.program, self.work, files, options, limits)
        return self.menu

    def wait_for_screen(self, ready, timeout=20, what="the menu", when=False):
        """The first picture from here on that passes ready() (and with when=True the moment it
        showed). Every change of the screen is looked at, however briefly it showed."""
        def ended():
            if self.menu.running():
                return None
            if self.menu.process.returncode < 0:
                return self.menu.crash_report()
            return "the menu ended with %s\n%s" % (self.menu.process.returncode, self.menu.stderr())
        picture, since = self.screen.watch.wait_for(ready, timeout, ended, what)
        return (picture, since) if when else picture

    def first_screen(self):
        picture, self.first_seen = self.wait_for_screen(lambda p: header_box(p) is not None, what="the first screen",
                                                        when=True)
        return picture

    def key(self, name, releases_so_far):
        """Sends one key and waits until the menu has logged it, in a batch of its own."""
        self.screen.key(name)
        self.menu.wait_for_output("RELEASE", releases_so_far + 1)
        time.sleep(0.2)

    def touch(self, x, y, logged=None):
        """One touch, waited for until the menu has logged it (at `logged`, the pointer's place on
        the screen, when that is not (x, y)), in a batch of its own. A touch of
        which no press reached the menu (on a loaded machine, one sent as its window first shows
        can be lost on the way through X) is sent again; the lost one changed nothing."""
        presses = self.menu.stdout().count("MOUSE PRESS")
        deadline = time.monotonic() + 40
        while True:
            self.screen.touch(x, y)
            try:
                self.menu.wait_for_output("MOUSE PRESS", presses + 1, timeout=10)
                break
            except AssertionError:
                if time.monotonic() > deadline or not self.menu.running():
                    raise
        check(self.menu.stdout().endswith("MOUSE PRESS (%d,%d)\n" % (logged or (x, y))),
              "touch at (%d, %d) logged as %r" % (x, y, self.menu.stdout()))
        time.sleep(0.2)


TWO_BUTTONS = "100,60,Reboot now|true\n450,200,Shell|true\n"


def case_first_screen(case):
    case.start(TWO_BUTTONS, background=strip_fixture())
    picture = case.first_screen()
    check_strip(picture)
    check_button(picture, 100, 60)
    check_button(picture, 450, 200)
    check_centred_line(header_box(picture), WIDTH // 2, HEIGHT - HEIGHT // 10, "the header text")


def case_wide_background(case):
    # A picture wider and taller than the screen is shown cut at its edges.
    green = (40, 160, 80)
    width, height = WIDTH + 200, HEIGHT + 100
    rows = [bytes(green + (255,)) * width] * height
    case.start(TWO_BUTTONS, background=screen_image.png_bytes(width, height, rows, alpha=True))
    picture = case.first_screen()
    check(case.menu.stderr() == "", "a picture larger than the screen was refused:\n" + case.menu.stderr())
    for x in (0, WIDTH // 2, WIDTH - 1):
        for y in (0, 29):
            check_pixel(picture, x, y, green, what="picture cut at the screen's edge")
    check_pixel(picture, WIDTH - 1, 30, BLACK, what="below the header strip")


def case_full_hd_background(case):
    # One full-HD header for every screen: its top-left corner shows, cut at the screen's edges.
    picture_file, rows = full_hd_header()
    case.start(TWO_BUTTONS, background=picture_file)
    picture = case.first_screen()
    check(case.menu.stderr() == "", "the full-HD picture was refused:\n" + case.menu.stderr())
    check_top_left(picture, rows, WIDTH, 30, "the header strip")
    lit = picture.find(lambda p: p != BLACK, 0, 30, WIDTH, 60)
    check(not lit, "below the header strip at %s" % lit[:1])


def refused_picture(case, width, height, reason):
    """A picture whose decoding is refused, in a 1 GiB memory cgroup: one message, the strip black,
    the menu up and worked as ever, and the kernel ends nothing."""
    cgroup = virtual_screen.MemoryCgroup(1 << 30, "menu-e2e-%d" % os.getpid())
    case.start(TWO_BUTTONS, background=screen_image.png_header_only(width, height), limits=cgroup.command())
    picture = case.first_screen()
    check_button(picture, 100, 60)
    lit = picture.find(lambda p: p != BLACK, 0, 0, WIDTH, 30)
    check(not lit, "the top strip shows something of the refused picture at %s" % lit[:1])
    lines = [line for line in case.menu.stderr().splitlines() if line.startswith("Couldn't load image")]
    check(lines == ["Couldn't load image from file '%s': %s" % (case.args.background_file, reason)],
          "expected one line about the refused picture on standard error, got:\n" + case.menu.stderr())
    quits_on_two_escapes(case)
    check(cgroup.oom_kills() == 0, "the kernel ended a process of the cgroup for want of memory")


def case_background_beyond_bound(case):
    # More pixels than the layout tools take: refused from its header.
    refused_picture(case, 20000, 20000, "Attempted to exceed limit, i.e. any kind of maximum size, count etc")


def case_background_beyond_memory(case):
    # Within the bound, but its decoding does not fit the cgroup's 1 GiB.
    refused_picture(case, 16384, 16384, "There's not enough local system memory")


def case_missing_background(case):
    case.start(TWO_BUTTONS)
    picture = case.first_screen()
    lines = [line for line in case.menu.stderr().splitlines() if line.startswith("Couldn't load image")]
    check(len(lines) == 1 and re.fullmatch(r"Couldn't load image from file '%s': \S.*"
                                           % re.escape(case.args.background_file), lines[0]),
          "expected one line about the missing picture on standard error, got:\n" + case.menu.stderr())
    lit = picture.find(lambda p: p != BLACK, 0, 0, WIDTH, 30)
    check(not lit, "the top strip is not clear without a picture: %s is %s" % (lit[:1], lit and picture.pixel(*lit[0])))
    check_button(picture, 100, 60)


def case_touch_runs_command(case):
    started, go, done = (os.path.join(case.work, name) for name in ("started", "go", "done"))
    q_started, q_go, q_done = (shlex.quote(path) for path in (started, go, done))
    # The command waits for the harness, so that the wait screen can be seen,
    # and only its part past the first 255 characters leaves the last marker.
    command = ("touch %s; i=0; while [ ! -e %s ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; : %s; "
               "echo whole > %s" % (q_started, q_go, "x" * 250, q_done))
    check(command.index("echo whole") > 255, "fixture command too short")
    case.start("100,60,Run it|%s\n450,200,Other|true\n" % command, background=strip_fixture())
    first = case.first_screen()
    case.touch(101, 61)  # one pixel inside the top-left corner
    # A loaded machine under the sanitizers takes seconds to draw the wait
    # screen and start the shell.
    deadline = time.monotonic() + 30
    while not os.path.exists(started):
        check(time.monotonic() < deadline and case.menu.running(),
              "touching the button ran nothing; log %r" % case.menu.stdout())
        time.sleep(0.05)
    waiting = case.screen.shot()
    with open(os.path.join(case.work, "wait.png"), "wb") as f:
        f.write(screen_image.picture_png(waiting))
    check_pixel(waiting, 250, 75, BLACK, what="wait screen over the touched button")
    check_pixel(waiting, 600, 215, BLACK, what="wait screen over the other button")
    message = header_box(waiting)
    check(message != header_box(first), "the wait message did not replace the header text")
    check_centred_line(message, WIDTH // 2, HEIGHT - HEIGHT // 10, "the wait message", descent=8)
    open(go, "w").close()
    status = case.menu.wait(15)
    check(status == 0, "the menu ended with %s after the command, expected 0" % status)
    check(os.path.exists(done), "the command was not run whole")
    check(case.menu.stdout().startswith("MOUSE PRESS (101,61)\n"), "press log: %r" % case.menu.stdout())


def case_touch_on_edge(case):
    marker = os.path.join(case.work, "ran")
    case.start("100,60,Edge|touch %s\n" % shlex.quote(marker))
    case.first_screen()
    case.key("Escape", 0)
    case.touch(100, 110)  # left edge
    case.touch(200, 60)  # top edge
    case.key("Escape", 1)
    status = case.menu.wait(10)
    check(status == 0, "the menu ended with %s, expected 0" % status)
    check(not os.path.exists(marker), "a touch on the button's edge ran its command")


ESCAPE_LINES = "PRESS 0x1B 9\nRELEASE 0x1B 9\n"


def case_escape_twice(case):
    case.start(TWO_BUTTONS)
    case.first_screen()
    case.key("Escape", 0)
    check(case.menu.running(), "one Escape ended the menu")
    case.screen.key("Escape")
    status = case.menu.wait(10)
    check(status == 0, "the menu ended with %s, expected 0" % status)
    check(case.menu.stdout() == ESCAPE_LINES * 2, "log lines: %r" % case.menu.stdout())


def case_escape_a_escape(case):
    case.start(TWO_BUTTONS)
    case.first_screen()
    case.key("Escape", 0)
    case.key("a", 1)
    case.key("Escape", 2)
    time.sleep(1)
    check(case.menu.running(), "Escape, a, Escape ended the menu")
    case.screen.key("Escape")
    status = case.menu.wait(10)
    check(status == 0, "the menu ended with %s, expected 0" % status)
    expected = ESCAPE_LINES + "PRESS 0x61 38\nRELEASE 0x61 38\n" + ESCAPE_LINES * 2
    check(case.menu.stdout() == expected, "log lines: %r" % case.menu.stdout())


def quits_on_two_escapes(case):
    """Escape twice ends the menu with status 0, having logged only the keys."""
    case.key("Escape", 0)
    case.screen.key("Escape")
    status = case.menu.wait(10)
    check(status == 0, "the menu ended with %s, expected 0" % status)
    check(case.menu.stdout() == ESCAPE_LINES * 2, "log lines: %r" % case.menu.stdout())


def case_million_character_line(case):
    marker = os.path.join(case.work, "ran")
    long_line = "100,60," + "L" * 1000000 + "|touch %s\n" % shlex.quote(marker)
    case.start(long_line + "450,200,Shell|true\n")
    picture = case.first_screen()
    check_button(picture, 450, 200)
    check_pixel(picture, 250, 15 + 60, BODY, what="the long line's button")
    case.touch(150, 150)
    status = case.menu.wait(20)
    check(status == 0, "the menu ended with %s after the touch, expected 0" % status)
    check(os.path.exists(marker), "the command after a million-character label did not run")


def case_binary_junk(case):
    junk = bytes(random.Random(20261221).randrange(256) for _ in range(16384))
    case.start(junk + b"\n450,200,Shell|true\n")
    picture = case.first_screen()
    check_button(picture, 450, 200, label_drawn=False)
    quits_on_two_escapes(case)


def case_only_separators(case):
    case.start(",,,,\n||||\n,|,|,\n\n\n\n")
    picture = case.first_screen()
    check_pixel(picture, 150, 50, BODY, what="the buttons at the top-left corner")
    quits_on_two_escapes(case)


def case_confirm(case):
    marker = os.path.join(case.work, "ran")
    case.start("100,60,Run it|touch %s\n450,200,Other|touch %s.other\n" % (shlex.quote(marker), shlex.quote(marker)),
               background=strip_fixture(), options=["--confirm"])
    first = case.first_screen()

    def selected_shown(picture):
        return picture.pixel(250, 75) == PRESSED_FACE

    def as_at_first(picture):
        return picture.rgb == first.rgb

    # One touch selects: the button pressed and its confirmation line; nothing runs.
    case.touch(150, 100)
    selected = case.wait_for_screen(selected_shown, what="the selected button")
    check_strip(selected)
    check_pressed_button(selected, 100, 60)
    check_button(selected, 450, 200)
    line = header_box(selected)
    check(line != header_box(first), "the confirmation line did not replace the header text")
    check_centred_line(line, WIDTH // 2, HEIGHT - HEIGHT // 10, "the confirmation line", descent=8)
    with open(os.path.join(case.work, "selected.png"), "wb") as f:
        f.write(screen_image.picture_png(selected))

    # Cancel clears the selection: the first screen again, pixel for pixel.
    case.key("Escape", 0)
    case.wait_for_screen(as_at_first, what="the menu as at first after Cancel")
    # So does a touch outside every button.
    case.touch(150, 100)
    case.wait_for_screen(selected_shown, what="the selected button")
    case.touch(700, 400)
    case.wait_for_screen(as_at_first, what="the menu as at first after a touch elsewhere")
    # And ten seconds without input.
    sent = time.monotonic()
    case.touch(150, 100)
    case.wait_for_screen(selected_shown, what="the selected button")
    _, cleared = case.wait_for_screen(as_at_first, timeout=40, what="the menu as at first after 10 s", when=True)
    check(cleared - sent >= 10, "the selection lapsed %.1f s after its touch" % (cleared - sent))
    check(not os.path.exists(marker) and not os.path.exists(marker + ".other"), "a single touch ran a command")

    # A second touch on the selected button runs its command.
    case.touch(150, 100)
    case.wait_for_screen(selected_shown, what="the selected button")
    case.screen.touch(150, 100)
    status = case.menu.wait(30)
    check(status == 0, "the menu ended with %s after the command, expected 0" % status)
    check(os.path.exists(marker) and not os.path.exists(marker + ".other"), "the second touch did not run the command")
    press = "MOUSE PRESS (150,100)\n"
    expected = press + ESCAPE_LINES + press + "MOUSE PRESS (700,400)\n" + press + press + press
    check(case.menu.stdout() == expected, "log lines: %r" % case.menu.stdout())


def case_show_result(case):
    case.start("100,60,Fail|exit 3\n450,200,Other|true\n", background=strip_fixture(), options=["--show-result=3"])
    first = case.first_screen()
    case.touch(101, 61)

    def failure_shown(picture):
        box = header_box(picture)
        return box is not None and picture.pixel(250, 75) == BLACK and box[2] - box[0] < 300

    picture, since = case.wait_for_screen(failure_shown, what="the failure screen", when=True)
    with open(os.path.join(case.work, "failure.png"), "wb") as f:
        f.write(screen_image.picture_png(picture))
    # The header strip stays; the content area is black but for the line.
    check(picture.rgb[:WIDTH * 30 * 3] == first.rgb[:WIDTH * 30 * 3], "the header strip changed")
    box = header_box(picture)
    check_centred_line(box, WIDTH // 2, HEIGHT - HEIGHT // 10, "Failed (status 3).", descent=8)
    check(60 < box[2] - box[0] < 300, "the failure line is %d pixels wide" % (box[2] - box[0]))
    lit = picture.find(lambda p: p != BLACK, 0, 30, WIDTH, box[1] - 2)
    check(not lit, "the failure screen shows more than its line, at %s" % lit[:1])
    status = case.menu.wait(30)
    ended = time.monotonic()
    check(status == 3, "the menu ended with %s after a command that exits 3, expected 3" % status)
    check(ended - since >= 2.9, "the failure screen showed for %.1f s, not 3" % (ended - since))
    check(case.menu.stdout() == "MOUSE PRESS (101,61)\n", "log lines: %r" % case.menu.stdout())


def case_idle_timeout(case):
    case.start(TWO_BUTTONS, background=strip_fixture(), options=["--idle-timeout=5"])
    case.first_screen()
    shown = case.first_seen
    # A key at 3 s puts the time-out off to 5 s after it.
    while time.monotonic() < shown + 3:
        time.sleep(0.05)
    sent = time.monotonic()
    case.key("a", 0)
    while time.monotonic() < shown + 6:
        time.sleep(0.05)
    check(case.menu.running(), "the menu ended %.1f s after its first screen, with a key at 3 s"
          % (time.monotonic() - shown))

    def timed_out_shown(picture):
        return text_box(picture, TEXT, 250, 190, 550, 260) is not None and picture.pixel(250, 75) == BLACK

    picture, seen = case.wait_for_screen(timed_out_shown, timeout=30, what="the time-out screen", when=True)
    check(seen - sent >= 5, "the time-out came %.1f s after the key" % (seen - sent))
    check_centred_line(text_box(picture, TEXT, 0, 0, WIDTH, HEIGHT), WIDTH // 2, HEIGHT // 2, "Timed out.")
    status = case.menu.wait(20)
    gone = time.monotonic()
    check(status == 0, "the menu ended with %s after the time-out, expected 0" % status)
    print("key %.1f s after the first screen; time-out screen %.1f s after the key; gone %.1f s after it"
          % (sent - shown, seen - sent, gone - sent))
    check(case.menu.stdout() == "PRESS 0x61 38\nRELEASE 0x61 38\n", "log lines: %r" % case.menu.stdout())


def check_calibrated_touches(case, calibration, touches, button_touch):
    """With the calibration file, each touch (X pointer, pointer logged) lands where it should and runs
    nothing, and the last (button_touch) runs the button at (450, 200)."""
    marker = os.path.join(case.work, "ran")
    case.start("450,200,Calibrated|touch %s\n" % shlex.quote(marker), background=strip_fixture(),
               options=["--pointercal=" + calibration])
    case.first_screen()
    expected = ""
    for raw, pointer in touches:
        case.touch(*raw, logged=pointer)
        expected += "MOUSE PRESS (%d,%d)\n" % pointer
    check(case.menu.running() and not os.path.exists(marker), "a corner touch ran the button's command")
    case.screen.touch(*button_touch[0])
    status = case.menu.wait(30)
    check(status == 0, "the menu ended with %s after the touch, expected 0" % status)
    check(os.path.exists(marker), "the calibrated touch did not run the button's command")
    expected += "MOUSE PRESS (%d,%d)\n" % button_touch[1]
    check(case.menu.stdout() == expected, "log lines: %r" % case.menu.stdout())
    check(case.menu.stderr() == "", "standard error: %r" % case.menu.stderr())


def case_pointercal(case):
    # The screen's axes swapped: pointer x follows the X pointer's y, and y its x, corner to corner.
    w, h = WIDTH - 1, HEIGHT - 1
    calibration = case.fixture("pointercal", "0 %d 0 %d 0 0 %d\n" % (w * w, h * h, w * h))
    # The first touch moves both axes, so that both report their ranges; (417, 360) lands on (600, 249),
    # inside the button.
    check_calibrated_touches(case, calibration, [((100, 100), (166, 59)), ((0, 0), (0, 0)), ((w, 0), (0, h)),
                                                 ((0, h), (w, 0)), ((w, h), (w, h))], ((417, 360), (600, 249)))


def case_pointercal_rotated(case):
    """A calibration as ts_calibrate -r 1 (libts-bin 1.22) writes it, ten numbers: made on this screen turned a
    quarter clockwise (480 x 800), where the pointer stands at (479 - y, x); tslib's rotation turns that back,
    within the calibration's screen, and the scaling from it, turned, to this screen keeps it: the pointer is
    where the X pointer is."""
    w, h = WIDTH, HEIGHT
    calibration = case.fixture("pointercal", "0 -65536 %d 65536 0 0 65536 %d %d 1\n" % ((h - 1) * 65536, h, w))
    touches = [(100, 100), (0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (700, 50)]
    check_calibrated_touches(case, calibration, [(raw, raw) for raw in touches], ((600, 250), (600, 250)))


def case_command_signals(case):
    """A button's command starts with no signal blocked and every one at its default disposition, though
    DirectFB blocks the ending signals in the thread that runs it: a command that execs (the shell's own
    child would get a clean mask from dash) shows none of signals 1 to 31 in /proc/self/status, and one
    that execs sleep ends at SIGTERM, which --show-result reports as signal 15 and status 143."""
    case.start("100,60,Signals|exec grep -E '^Sig(Blk|Ign)' /proc/self/status\n", options=["--show-result=1"])
    case.first_screen()
    # The command's lines follow the touch's at once.
    case.screen.touch(150, 100)
    status = case.menu.wait(30)
    check(status == 0, "the grep command: the menu ended with %s, expected 0\n%s" % (status, case.menu.stderr()))
    masks = dict(re.findall(r"^(SigBlk|SigIgn):\s*([0-9a-f]+)$", case.menu.stdout(), re.M))
    check(len(masks) == 2, "the command printed %r" % case.menu.stdout())
    for name, mask in sorted(masks.items()):
        standard = int(mask, 16) & ((1 << 31) - 1)
        signals = [number for number in range(1, 32) if standard >> (number - 1) & 1]
        check(not signals, "%s of the command: signals %s" % (name, signals))
    print("the command's SigBlk %s, SigIgn %s" % (masks["SigBlk"], masks["SigIgn"]))

    pid_file = os.path.join(case.work, "command.pid")
    case.start("100,60,Sleep|echo $$ > %s; exec sleep 20\n" % shlex.quote(pid_file), options=["--show-result=1"],
               same_screen=True)
    first = case.first_screen()
    case.touch(151, 100)  # beside the first run's touch, so that the pointer moves
    deadline = time.monotonic() + 20
    while True:
        try:
            with open(pid_file) as f:
                pid = int(f.read())
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "sleep":
                    break
        except (OSError, ValueError):
            pass
        check(time.monotonic() < deadline and case.menu.running(), "the command did not start sleep")
        time.sleep(0.05)
    killed = time.monotonic()
    os.kill(pid, signal.SIGTERM)

    def failure_shown(picture):
        box = header_box(picture)
        return box is not None and picture.pixel(150, 100) == BLACK and box[2] - box[0] < 300

    picture = case.wait_for_screen(failure_shown, what="the failure screen")
    check(picture.rgb[:WIDTH * 30 * 3] == first.rgb[:WIDTH * 30 * 3], "the header strip changed")
    status = case.menu.wait(30)
    check(status == 143, "the menu ended with %s after SIGTERM to its command, expected 143" % status)
    print("the menu ended %.1f s after SIGTERM to the command" % (time.monotonic() - killed))


def case_idle_timeout_motion(case):
    """Under --idle-timeout bare motion is no input: with the mouse moved every half second and never
    clicked, the menu times out 5 s after its first screen all the same."""
    case.start(TWO_BUTTONS, background=strip_fixture(), options=["--idle-timeout=5"])
    case.first_screen()
    shown = case.first_seen
    stop = threading.Event()

    def move():
        step = 0
        while not stop.is_set():
            step += 1
            case.screen.xdotool("mousemove", str(200 + step % 2 * 300), str(150 + step % 3 * 100))
            stop.wait(0.5)

    mover = threading.Thread(target=move, daemon=True)
    mover.start()

    def timed_out_shown(picture):
        return text_box(picture, TEXT, 250, 190, 550, 260) is not None and picture.pixel(250, 75) == BLACK

    try:
        picture, seen = case.wait_for_screen(timed_out_shown, timeout=25, what="the time-out screen", when=True)
        check(mover.is_alive(), "the mouse stopped moving before the time-out")
    finally:
        stop.set()
        mover.join()
    # The first screen is seen a moment after the menu starts its clock.
    check(seen - case.menu.started >= 5 and seen - shown >= 4.5,
          "the time-out came %.1f s after the first screen" % (seen - shown))
    check_centred_line(text_box(picture, TEXT, 0, 0, WIDTH, HEIGHT), WIDTH // 2, HEIGHT // 2, "Timed out.")
    status = case.menu.wait(20)
    check(status == 0, "the menu ended with %s after the time-out, expected 0" % status)
    check(case.menu.stdout() == "", "log lines: %r" % case.menu.stdout())
    print("time-out screen %.1f s after the first screen, the mouse moving all along" % (seen - shown))


def case_bad_options(case):
    """Whatever its own options say, the menu comes up: an unknown option, a wrong or missing value and a
    calibration file that can't be used each get one warning line on standard error and are left out, as
    if not given, while the options beside them still count. A button whose command exits 3 tells which:
    the menu ends with 3 only under --show-result. --help and --version end it with 0 before DirectFB is
    brought up, so that a frame buffer that does not exist changes nothing."""
    missing = os.path.join(case.work, "missing")
    usage = ("Usage: recovery_menu [--dfb:OPTION,...] [--confirm] [--show-result=SECONDS] [--pointercal=FILE] "
             "[--idle-timeout=SECONDS]\n")
    for options, stdout in (
            (["--version"], re.compile(r"recovery_menu \d+\.\d+\.\d+\n")),
            (["--bogus", "--help"], re.compile(r"Recovery menu by [^\n]*\n[^\n]*\n\n" + re.escape(usage)
                                               + r".*--pointercal=FILE.*", re.S))):
        run = subprocess.run([case.args.program, "--dfb:system=fbdev,fbdev=%s,quiet" % missing, *options],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        what = " ".join(options)
        check(run.returncode == 0, "%s: the menu ended with %s, expected 0\n%s" % (what, run.returncode, run.stderr))
        check(stdout.fullmatch(run.stdout), "%s: standard output %r" % (what, run.stdout))
        check(run.stderr == "", "%s: standard error %r" % (what, run.stderr))

    bad_calibration = case.fixture("pointercal.bad", "1 2 3 4 5 6\n")
    table = [
        (["--bogus"], 0, ["ignoring unknown option --bogus"]),
        (["-x", "--show-result=1"], 3, ["ignoring unknown option -x"]),
        (["--confirm=yes", "--show-result=0"], 0,
         ["ignoring unknown option --confirm=yes", "ignoring --show-result=0: not a number of seconds from 1 to 600"]),
        (["--idle-timeout=4", "--show-result", "1"], 3,
         ["ignoring --idle-timeout=4: not a number of seconds from 5 to 3600"]),
        (["--pointercal", "--show-result=1"], 3, ["ignoring --pointercal: no value given"]),
        (["--pointercal=" + missing], 0, ["ignoring calibration file %s: No such file or directory" % missing]),
        (["--pointercal=/dev/zero"], 0, ["ignoring calibration file /dev/zero: not a regular file"]),
        (["--pointercal=" + bad_calibration, "--show-result=1"], 3,
         ["ignoring calibration file %s: fewer than seven integers" % bad_calibration]),
    ]
    for row, (options, status, warnings) in enumerate(table):
        what = " ".join(options)
        case.start("100,60,Fail|exit 3\n", background=strip_fixture(), options=options, same_screen=row > 0)
        case.first_screen()
        # Where the touch lands shows that a calibration left out leaves the scaling as without one. Each
        # row's touch is a pixel beside the last: DirectFB's X11 input learns the pointer's place from
        # motion events alone, and a move to where the pointer already stands makes none.
        case.touch(150 + row, 100)
        ended = case.menu.wait(30)
        check(ended == status, "%s: the menu ended with %s after the touch, expected %s" % (what, ended, status))
        expected = "".join("recovery_menu: %s\n" % warning for warning in warnings)
        check(case.menu.stderr() == expected, "%s: standard error %r, expected %r" % (what, case.menu.stderr(), expected))


def case_unopenable_menu(case):
    case.start(None, background=strip_fixture())
    status = case.menu.wait(20)
    check(status == 1, "the menu ended with %s without a menu file, expected 1" % status)
    check(case.menu.stdout() == "" and case.menu.stderr() == "",
          "expected no message, got %r and %r" % (case.menu.stdout(), case.menu.stderr()))


def case_missing_font(case):
    case.start(TWO_BUTTONS, font=False)
    status = case.menu.wait(20)
    check(status != 0, "the menu ended with 0 without its font")
    report = r"main\.cc <\d+>:\n\t[^\n]*dfb->CreateFont\( dfb, fontfile, &fdsc, &font_small \)"
    check(re.search(report, case.menu.stderr()), "no fatal report for the font:\n" + case.menu.stderr())


def case_example_screenshot(case):
    with open(case.args.example) as f:
        corners = [tuple(map(int, m.groups())) for m in re.finditer(r"^(\d+),(\d+),", f.read(), re.M)]
    check(corners, "no buttons in " + case.args.example)
    case.start(None, background=gradient_fixture(), menu_path=case.args.example)
    picture = case.first_screen()
    for x, y in corners:
        check_button(picture, x, y)
    out = case.args.screenshot or os.path.join(case.work, "recovery_menu.png")
    with open(out, "wb") as f:
        f.write(screen_image.picture_png(picture))
    print("screenshot written to", out)


def case_timed_out(case):
    case.start(TWO_BUTTONS, background=strip_fixture())
    case.first_screen()
    ready = time.monotonic()
    # Nothing to look at for most of the minute; only make sure the menu stays.
    while time.monotonic() < ready + 55:
        check(case.menu.running(), "the menu ended %.1f s after the first screen" % (time.monotonic() - ready))
        time.sleep(0.5)

    def timed_out_shown(picture):
        return (text_box(picture, TEXT, 250, 190, 550, 260) is not None and picture.pixel(100, 10) == BLACK
                and picture.pixel(250, 75) == BLACK)

    picture, seen = case.wait_for_screen(timed_out_shown, timeout=75, what="the time-out screen", when=True)
    check(seen - case.menu.started >= 60 and seen - ready >= 55,
          "the time-out came %.1f s after the first screen" % (seen - ready))
    check_centred_line(text_box(picture, TEXT, 0, 0, WIDTH, HEIGHT), WIDTH // 2, HEIGHT // 2, "Timed out.")
    status = case.menu.wait(10)
    check(status == 0, "the menu ended with %s after the time-out, expected 0" % status)


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--display", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--font-file", required=True)
    parser.add_argument("--background-file", required=True)
    parser.add_argument("--menu-file", required=True)
    parser.add_argument("--example")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    return run_case(args.case, args.work, [args.font_file, args.background_file, args.menu_file],
                    lambda: CASES[args.case](Case(args)))


def run_case(name, work, fixed_paths, body):
    """Runs body() with a fresh work directory, once the virtual screen can be had.

    Prints PASS, FAIL or SKIP with the reason, ends every process started, and
    gives the exit status: 0, 1 or 77.
    """
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        virtual_screen.check_possible(work, fixed_paths)
        body()
    except virtual_screen.Skip as reason:
        print("SKIP: %s" % reason)
        return virtual_screen.SKIP
    except AssertionError as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        virtual_screen.stop_all()
    print("PASS: %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
