#!/usr/bin/env python3
"""Tests of recovery_menu on its real target, a Linux frame buffer and evdev
input devices, drawn and read by either backend (DirectFB's fbdev system and
Linux input drivers, or the menu's own), in a virtual machine of each kind
(x86-64 and 32-bit ARM) booted from the image that guest_image.py builds.

Usage: vm_cases.py GROUP --arch ARCH --backend directfb|native --image DIR --work DIR
                   --font-file PATH --background-file PATH --menu-file PATH [--trials N]

Each group boots one machine and runs its steps in turn, each step one run
of the menu (or of the session wrapper). Exits 0 when every step passes, 1
when one fails and 77 when the machine can't be run here (the reason is
printed).
"""

import argparse
import os
import re
import shlex
import shutil
import struct
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "menu"))

import machine  # noqa: E402
from guest_image import HELPER_PATH, MENU_PATH, TS_POINTS_PATH, WRAPPER_PATH  # noqa: E402
import screen_image  # noqa: E402
from screen_checks import (BLACK, BODY, DARK_EDGE, LIGHT_EDGE, PRESSED_FACE, TEXT, check, check_button,  # noqa: E402
                           check_centred_line, check_header, check_pixel, check_pressed_button, check_strip,
                           check_top_left, full_hd_header, header_box, message_baseline, on_screen, strip_fixture,
                           text_box)
from screen_watch import ScreenWatch  # noqa: E402

FRAME_BUFFER_OPTIONS = "--dfb:system=fbdev,fbdev=/dev/fb0,quiet"
TABLET_MAX = 32767
ESCAPE_LINES = "PRESS 0x1B 1\nRELEASE 0x1B 1\n"
TWO_BUTTONS = "100,60,Reboot now|true\n450,200,Shell|true\n"


def scaled(raw, maximum, size):
    """Where raw motion in 0 .. maximum puts the pointer on a screen of the given size."""
    return (size - 1) * raw // maximum


class Run:
    """One run of a program in the guest, its output in the shared folder."""

    def __init__(self, guest, name):
        self.guest = guest
        self.name = name
        self.folder = os.path.join(guest.machine.share, name)

    def _read(self, part):
        try:
            with open(os.path.join(self.folder, part), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stdout(self):
        return self._read("stdout")

    def stderr(self):
        return self._read("stderr")

    def status(self):
        """The exit status, or None while the program runs."""
        text = self._read("status").strip()
        return int(text) if text else None

    def pid(self):
        return int(self._read("pid"))

    def running(self):
        return self.status() is None

    def wait_status(self, timeout):
        deadline = time.monotonic() + timeout
        while self.running():
            check(time.monotonic() < deadline, "%s did not end within %d s; standard output:\n%s\nstandard error:\n%s"
                  % (self.name, timeout, self.stdout(), self.stderr()))
            time.sleep(0.1)
        return self.status()

    def wait_for_output(self, text, count=1, timeout=20, required=True):
        """Waits until text is on the standard output count times; with required=False, whether it came
        within the time-out instead of failing."""
        deadline = time.monotonic() + timeout
        while self.stdout().count(text) < count:
            if not required and time.monotonic() >= deadline:
                return False
            check(time.monotonic() < deadline and self.running(),
                  "expected %r %d times on %s's standard output, got:\n%s\nstandard error:\n%s"
                  % (text, count, self.name, self.stdout(), self.stderr()))
            time.sleep(0.05)
        return True


class Guest:
    """The booted machine with the menu's files and runs."""

    def __init__(self, args, memory=512, depth=None):
        self.args = args
        self.depth = depth or machine.NATURAL_DEPTH[args.arch]
        self.machine = machine.Machine(args.arch, args.image, args.work, self.depth, memory)
        self.boot_time = self.machine.wait_ready(180)
        self.runs = 0
        self.devices = 0
        self.watch = None

    def stop_watching(self):
        if self.watch:
            self.watch.stop()
            self.watch = None

    def place(self, path, data):
        """Puts data (bytes or text) at a path of the guest, or removes what is there when data is None."""
        if data is None:
            self.machine.run("rm -f %s" % shlex.quote(path))
            return
        name = "file-%s" % os.path.basename(path)
        with open(os.path.join(self.machine.share, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        # Removed first: cp would write through a link left at the path.
        self.machine.run("mkdir -p %s && rm -f %s && cp /share/%s %s" % (
            shlex.quote(os.path.dirname(path)), shlex.quote(path), name, shlex.quote(path)))

    def start(self, menu=None, background=None, command=None, prefix="", options=""):
        """Starts the menu (or another command line) on the frame buffer, with the menu file and background given
        and the menu's own options; the screen is watched from then on."""
        if menu is not None:
            self.place(self.args.menu_file, menu)
        self.place(self.args.background_file, background)
        self.runs += 1
        run = Run(self, "run%d" % self.runs)
        os.makedirs(run.folder)
        command = command or " ".join((MENU_PATH, FRAME_BUFFER_OPTIONS, options))
        self.stop_watching()
        # A clear frame buffer, so that a screen seen is this run's.
        self.machine.run("cat /dev/zero > /dev/fb0 2> /dev/null; cd /share/%s && "
                         "(sh -c 'echo $$ > pid; %sexec %s' > stdout 2> stderr < /dev/null; echo $? > status) "
                         "> /dev/null 2>&1 &" % (run.name, prefix, command))
        # A picture counts once it has stood for a while: a frame buffer
        # driver may pass a flipped picture on to the display in parts, some
        # (virtio-gpu's) a twentieth of a second or more apart.
        self.watch = ScreenWatch(self.machine.screen_bytes, self.machine.decode_screen, interval=0.05, settle=0.3)
        return run

    def wait_for_screen(self, run, ready, timeout=60, what="the menu", when=False):
        """The first screen from here on that passes ready() (with when=True also the moment it showed). Every
        change of the screen is looked at, however briefly it showed."""
        def ended():
            return None if run.running() else "%s ended with %s\n%s" % (run.name, run.status(), run.stderr())
        picture, since = self.watch.wait_for(ready, timeout, ended, what)
        return (picture, since) if when else picture

    def first_screen(self, run, when=False):
        return self.wait_for_screen(run, lambda p: header_box(p, self.depth) is not None, what="the first screen",
                                    when=when)

    def key(self, run, qcode, releases_so_far):
        """One key of the virtio keyboard, waited for until the menu has logged it in a batch of its own."""
        self.machine.key(qcode)
        run.wait_for_output("RELEASE", releases_so_far + 1)
        time.sleep(0.3)

    def device(self, kind, name, *options):
        """A uinput device made by vm_helper; the FIFO that drives it, once the kernel lists it."""
        self.devices += 1
        fifo = "/tmp/device%d.fifo" % self.devices
        self.machine.run("mkfifo %s" % fifo)
        self.machine.run("%s %s %s %s %s < /dev/null > /share/device%d.log 2>&1 &"
                         % (HELPER_PATH, kind, shlex.quote(name), " ".join(options), fifo, self.devices))
        deadline = time.monotonic() + 10
        while True:
            node = self.machine.run("for d in /sys/class/input/event*; do [ \"$(cat $d/device/name)\" = %s ] && "
                                    "basename $d; done; true" % shlex.quote(name)).strip()
            if node:
                return fifo, "/dev/input/" + node
            check(time.monotonic() < deadline, "the %s device %r did not appear" % (kind, name))
            time.sleep(0.1)

    def wait_for_open(self, run, node, timeout=30):
        """Waits until the menu has opened a device node: DirectFB opens a device plugged in later once
        the relay has told it of the device."""
        deadline = time.monotonic() + timeout
        while node not in self.machine.run("ls -l /proc/%d/fd" % run.pid()):
            check(time.monotonic() < deadline and run.running(), "the menu did not open %s within %d s"
                  % (node, timeout))
            time.sleep(0.5)

    def send(self, fifo, command):
        self.machine.run("echo %s > %s" % (shlex.quote(command), fifo))

    def busy(self, loops):
        """Keeps the guest's processor busy beside the menu."""
        for _ in range(loops):
            self.machine.run("sh -c 'while :; do :; done' < /dev/null > /dev/null 2>&1 &")


def check_stdout(run, expected):
    check(run.stdout() == expected, "%s logged %r, expected %r" % (run.name, run.stdout(), expected))


def quit_with_two_escapes(guest, run, releases_so_far):
    guest.key(run, "esc", releases_so_far)
    guest.machine.key("esc")
    status = run.wait_status(20)
    check(status == 0, "the menu ended with %s after two Escapes, expected 0" % status)


# --- the groups -------------------------------------------------------------


def group_first_screen(guest):
    """The first screen pixel by pixel; a touch of the virtio tablet and one of a
    second touch screen with another range run their buttons' commands."""
    started, go = "/share/run1/started", "/share/run1/go"
    command = ("touch %s; i=0; while [ ! -e %s ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; "
               "echo the command ran" % (started, go))
    run = guest.start("100,60,Run it|%s\n450,200,Other|true\n" % command, strip_fixture())
    first = guest.first_screen(run)
    width, height = first.width, first.height
    check_strip(first, guest.depth)
    check_button(first, 100, 60, depth=guest.depth)
    check_button(first, 450, 200, depth=guest.depth)
    check_header(first, guest.depth)

    raw = (8202, 5470)
    pointer = (scaled(raw[0], TABLET_MAX, width), scaled(raw[1], TABLET_MAX, height))
    guest.machine.touch(*raw)
    run.wait_for_output("MOUSE PRESS (%d,%d)\n" % pointer)
    deadline = time.monotonic() + 20
    while not os.path.exists(os.path.join(guest.machine.share, "run1", "started")):
        check(time.monotonic() < deadline and run.running(), "the touch ran no command; log: %r" % run.stdout())
        time.sleep(0.1)
    waiting = guest.wait_for_screen(run, lambda p: p.pixel(150, 75) != on_screen(BODY, guest.depth),
                                    what="the wait screen")
    with open(os.path.join(guest.args.work, "wait.png"), "wb") as f:
        f.write(screen_image.picture_png(waiting))
    check_pixel(waiting, 250, 75, BLACK, what="wait screen over the touched button", depth=guest.depth)
    check_pixel(waiting, 600, 215, BLACK, what="wait screen over the other button", depth=guest.depth)
    message = header_box(waiting, guest.depth)
    check(message != header_box(first, guest.depth), "the wait message did not replace the header text")
    check_centred_line(message, width // 2, message_baseline(waiting), "the wait message", descent=10)
    open(os.path.join(guest.machine.share, "run1", "go"), "w").close()
    status = run.wait_status(30)
    check(status == 0, "the menu ended with %s after the command, expected 0" % status)
    check_stdout(run, "MOUSE PRESS (%d,%d)\nthe command ran\n" % pointer)

    # A touch screen of 0 .. 4095, there before the menu starts.
    fifo, _node = guest.device("touch", "Second touch screen", "4095")
    run = guest.start("100,60,Touch me|echo second touch screen\n")
    guest.first_screen(run)
    raw = (1024, 512)
    pointer = (scaled(raw[0], 4095, width), scaled(raw[1], 4095, height))
    guest.send(fifo, "touch %d %d" % raw)
    status = run.wait_status(20)
    check(status == 0, "the menu ended with %s after the second touch screen's touch, expected 0" % status)
    check_stdout(run, "MOUSE PRESS (%d,%d)\nsecond touch screen\n" % pointer)


def group_screen_16_bits(guest):
    """The first screen on a frame buffer of 16 bits a pixel."""
    run = guest.start(TWO_BUTTONS, strip_fixture())
    picture = guest.first_screen(run)
    with open(os.path.join(guest.args.work, "screen16.png"), "wb") as f:
        f.write(screen_image.picture_png(picture))
    check_strip(picture, 16)
    check_button(picture, 100, 60, depth=16)
    check_button(picture, 450, 200, depth=16)
    check_header(picture, 16)
    quit_with_two_escapes(guest, run, 0)


def group_one_press(guest):
    """One press of Cancel is logged once and never ends the menu; a second ends it.
    Repeated with the guest idle and then with two busy loops beside the menu."""
    for busy in (False, True):
        if busy:
            guest.busy(2)
        for trial in range(guest.args.trials):
            what = "%s trial %d" % ("busy" if busy else "idle", trial + 1)
            run = guest.start(TWO_BUTTONS)
            guest.first_screen(run)
            guest.machine.key("esc")
            run.wait_for_output("RELEASE 0x1B 1")
            time.sleep(1.5)
            check(run.running(), "%s: one press of Escape ended the menu (status %s); log %r"
                  % (what, run.status(), run.stdout()))
            check(run.stdout() == ESCAPE_LINES, "%s: one press of Escape was logged as %r" % (what, run.stdout()))
            guest.machine.key("esc")
            status = run.wait_status(20)
            check(status == 0, "%s: the menu ended with %s after the second Escape" % (what, status))
            check(run.stdout() == ESCAPE_LINES * 2, "%s: two presses were logged as %r" % (what, run.stdout()))


def check_console(guest, mode, when):
    got = guest.machine.run("%s console" % HELPER_PATH)
    check(got == mode, "the console is in %s mode %s, expected %s" % (got, when, mode))


def group_keys(guest):
    """Escape then the Exit key ends the menu, so does Exit twice; Escape, a, Escape goes on. The native
    menu puts the console in graphics mode while it shows and gives it back in text mode however it ends."""
    native = guest.args.backend == "native"
    fifo, _node = guest.device("keyboard", "Remote control")
    run = guest.start(TWO_BUTTONS)
    guest.first_screen(run)
    if native:
        check_console(guest, "graphics", "while the menu shows")
    guest.key(run, "esc", 0)
    guest.send(fifo, "key 174")  # KEY_EXIT
    status = run.wait_status(20)
    check(status == 0, "Escape then Exit: the menu ended with %s, expected 0" % status)
    check_stdout(run, ESCAPE_LINES + "PRESS 0xF062 174\nRELEASE 0xF062 174\n")
    if native:
        check_console(guest, "text", "after the menu ended")
        # Ended by a signal, or after a button's command.
        for end in (lambda run: guest.machine.run("kill -TERM %d" % run.pid()),
                    lambda run: guest.machine.touch(8202, 5470)):
            run = guest.start("100,60,Run it|true\n")
            guest.first_screen(run)
            check_console(guest, "graphics", "while the menu shows")
            end(run)
            status = run.wait_status(20)
            check_console(guest, "text", "after the menu ended with %s" % status)

    run = guest.start(TWO_BUTTONS)
    guest.first_screen(run)
    guest.send(fifo, "key 174")
    run.wait_for_output("RELEASE")
    time.sleep(0.3)
    guest.send(fifo, "key 174")
    status = run.wait_status(20)
    check(status == 0, "Exit twice: the menu ended with %s, expected 0" % status)
    check_stdout(run, "PRESS 0xF062 174\nRELEASE 0xF062 174\n" * 2)

    run = guest.start(TWO_BUTTONS)
    guest.first_screen(run)
    guest.key(run, "esc", 0)
    guest.key(run, "a", 1)
    guest.key(run, "esc", 2)
    time.sleep(1)
    check(run.running(), "Escape, a, Escape ended the menu")
    guest.machine.key("esc")
    status = run.wait_status(20)
    check(status == 0, "the menu ended with %s after the last Escape, expected 0" % status)
    check_stdout(run, ESCAPE_LINES + "PRESS 0x61 30\nRELEASE 0x61 30\n" + ESCAPE_LINES * 2)


def group_hot_plug(guest):
    """A keyboard plugged in after start-up: its first event asks for a new enumeration, its later ones don't.
    What DirectFB reports of the keys' state as it opens the keyboard is no key stroke: it is not logged and
    does not count between two presses of Cancel."""
    run = guest.start(TWO_BUTTONS)
    guest.first_screen(run)
    guest.key(run, "esc", 0)
    _fifo, node = guest.device("keyboard", "Plugged keyboard")
    # Opening a keyboard, DirectFB reports a release of each of its keys
    # that is up, the first of which asks for the enumeration. The report
    # races with DirectFB's attaching the new device to the menu's event
    # buffer and is sometimes lost; mostly it comes at once.
    guest.wait_for_open(run, node)
    reported = run.wait_for_output("Re do Device Enumeration", timeout=5, required=False)
    guest.machine.key("esc")
    status = run.wait_status(20)
    check(status == 0, "Escape, a keyboard plugged in, Escape: the menu ended with %s, expected 0" % status)
    check_stdout(run, ESCAPE_LINES + ("Re do Device Enumeration\n" if reported else "") + ESCAPE_LINES)
    print("the plugged keyboard's report of its keys %s the menu" % ("reached" if reported else "did not reach"))

    run = guest.start(TWO_BUTTONS)
    guest.first_screen(run)
    fifo, node = guest.device("keyboard", "Second plugged keyboard")
    guest.wait_for_open(run, node)
    # The events of the first moment after the open may still be lost:
    # the key is sent again until the menu has logged it.
    deadline = time.monotonic() + 30
    while "RELEASE 0x61 30" not in run.stdout():
        check(time.monotonic() < deadline, "no key of %s, the keyboard plugged in later, reached the menu; log %r"
              % (node, run.stdout()))
        guest.send(fifo, "key 30")
        time.sleep(1)
    time.sleep(0.5)
    logged = run.stdout()
    check(re.fullmatch(r"Re do Device Enumeration\n(PRESS 0x61 30\nRELEASE 0x61 30\n)+", logged),
          "the plugged keyboard's first events were logged as %r" % logged)
    releases = logged.count("RELEASE")
    guest.send(fifo, "key 1")
    run.wait_for_output("RELEASE", releases + 1)
    time.sleep(0.3)
    guest.send(fifo, "key 30")
    run.wait_for_output("RELEASE", releases + 2)
    time.sleep(0.3)
    quit_with_two_escapes(guest, run, releases + 2)
    check_stdout(run, logged + ESCAPE_LINES + "PRESS 0x61 30\nRELEASE 0x61 30\n" + ESCAPE_LINES * 2)


def group_time_out(guest):
    """A minute without input: "Timed out." for a second, then status 0."""
    run = guest.start(TWO_BUTTONS, strip_fixture())
    _, shown = guest.first_screen(run, when=True)
    while time.monotonic() < shown + 50:
        check(run.running(), "the menu ended %.1f s after its first screen" % (time.monotonic() - shown))
        time.sleep(1)

    def timed_out_shown(picture):
        middle = picture.height // 2
        return (text_box(picture, TEXT, picture.width // 4, middle - 50, 3 * picture.width // 4, middle + 20)
                is not None and header_box(picture) is None and picture.pixel(100, 10) == BLACK
                and picture.pixel(250, 75) == BLACK)

    picture, seen = guest.wait_for_screen(run, timed_out_shown, timeout=40, what="the time-out screen", when=True)
    check(seen - shown >= 55, "the time-out came %.1f s after the first screen" % (seen - shown))
    box = text_box(picture, TEXT, 0, 0, picture.width, picture.height)
    check_centred_line(box, picture.width // 2, picture.height // 2, "Timed out.")
    status = run.wait_status(20)
    check(status == 0, "the menu ended with %s after the time-out, expected 0" % status)
    check_stdout(run, "")


def group_session_wrapper(guest):
    """The device's wrapper: a menu that can't start is logged and not rebooted
    into again; a button touched on a uinput touch screen whose command fails
    under --show-result reboots (a fake reboot) with the command's status logged
    and passed on; a menu that ended well reboots the machine."""
    guest.place(guest.args.menu_file, TWO_BUTTONS)
    # Without its frame buffer the menu ends with its status for no screen,
    # 3, run after run, whichever the backend.
    report = ("recovery_menu: no frame buffer to draw on: /dev/fb9: No such file or directory"
              if guest.args.backend == "native" else
              "\t(#) DirectFBError [DirectFBCreate( &dfb )]: The specified file has not been found")
    for _ in range(5):
        output = guest.machine.run("FRAME_BUFFER=/dev/fb9 %s; echo \"status $?\"" % WRAPPER_PATH, check=False)
        ended = re.search(r"\nstatus (\d+)$", output)
        check(ended and ended.group(1) == "3", "the wrapper without a frame buffer: %r" % output)
        check(report in output, "the menu's report of no frame buffer is not %r:\n%s" % (report, output))
        check("recovery-menu-session: recovery_menu failed with status %s, not rebooting" % ended.group(1) in output,
              "the wrapper did not log the failed start:\n" + output)
        check("the menu has ended, rebooting" not in output, "the wrapper rebooted after a failed start:\n" + output)
    check(guest.machine.run("echo still up") == "still up", "the machine went down after a failed start")

    guest.place("/tmp/fake-reboot", "#!/bin/sh\necho rebooted >> /tmp/rebooted\n")
    guest.machine.run("chmod +x /tmp/fake-reboot")
    fifo, _node = guest.device("touch", "Wrapper touch screen", "4095")
    run = guest.start("100,60,Fail|exit 3\n450,200,Other|true\n", command=WRAPPER_PATH,
                      prefix="export REBOOT=/tmp/fake-reboot RECOVERY_MENU_OPTIONS=--show-result=1; ")
    first = guest.first_screen(run)
    raw = (1024, 512)
    guest.send(fifo, "touch %d %d" % raw)
    status = run.wait_status(30)
    check(status == 3, "the wrapper ended with %s after a command that exits 3, expected 3; its log:\n%s"
          % (status, run.stderr()))
    check("recovery-menu-session: the action failed with status 3, rebooting\n" in run.stderr(),
          "the wrapper did not log the failed action:\n" + run.stderr())
    check(guest.machine.run("cat /tmp/rebooted; true") == "rebooted",
          "the wrapper did not reboot after the failed action")
    check_stdout(run, "MOUSE PRESS (%d,%d)\n" % (scaled(raw[0], 4095, first.width), scaled(raw[1], 4095, first.height)))

    run = guest.start(command=WRAPPER_PATH)
    guest.first_screen(run)
    quit_start = time.monotonic()
    guest.key(run, "esc", 0)
    guest.machine.key("esc")
    status = guest.machine.wait_end(60)
    check(status == 0, "QEMU ended with %s" % status)
    check("recovery-menu-session: the menu has ended, rebooting" in run.stdout(),
          "the wrapper did not say it reboots: %r %r" % (run.stdout(), run.stderr()))
    check("reboot: Restarting system" in guest.machine.console(),
          "the machine ended without rebooting; its console:\n" + guest.machine.console()[-2000:])
    print("rebooted %.1f s after the first Escape" % (time.monotonic() - quit_start))


def group_hostile_input(guest):
    """Menu files and pictures made to break the menu: it stays up or ends with a clear status."""
    # A label of three million characters runs past the screen's edge; the
    # command stays whole.
    marker = "/share/run1/ran"
    run = guest.start("100,60," + "L" * 3000000 + "|echo the command ran whole > %s\n" % marker
                      + "450,200,Shell|true\n")
    picture = guest.first_screen(run)
    check_button(picture, 450, 200, label_drawn=False, depth=guest.depth)
    # The label covers the button's middle rows to its right edge and on.
    for x, y, colour, what in ((250, 70, BODY, "body above the label"), (250, 62, LIGHT_EDGE, "top edge"),
                               (102, 110, LIGHT_EDGE, "left edge"), (250, 157, DARK_EDGE, "bottom edge"),
                               (397, 70, DARK_EDGE, "right edge above the label")):
        check_pixel(picture, x, y, colour, what="the long label's button: " + what, depth=guest.depth)
    box = text_box(picture, BLACK, 106, 66, 394, 154, tolerance=0)
    # DirectFB's Decker fills the button's last column with its L's; another
    # font (DejaVu on Debian 13) may leave the gap between two of them there.
    reach = 393 if os.path.basename(guest.args.font_file) == "decker.ttf" else 393 - 16
    check(box is not None and 120 <= box[0] <= 124 and box[2] >= reach,
          "the long label does not run from x 120 across the button: %s" % (box,))
    guest.machine.touch(8202, 5470)
    status = run.wait_status(30)
    check(status == 0, "the menu ended with %s after touching the long label's button" % status)
    with open(os.path.join(guest.machine.share, "run1", "ran")) as f:
        check(f.read() == "the command ran whole\n", "the command after the long label did not run whole")

    # Without its font the menu ends with its status for no screen, 3, and
    # says what is missing.
    font = shlex.quote(guest.args.font_file)
    guest.machine.run("mv %s %s.away" % (font, font))
    run = guest.start(TWO_BUTTONS)
    status = run.wait_status(20)
    guest.machine.run("mv %s.away %s" % (font, font))
    report = (r"recovery_menu: no font to draw with: %s: No such file or directory\n" % re.escape(guest.args.font_file)
              if guest.args.backend == "native" else
              r"main\.cc <\d+>:\n\t[^\n]*dfb->CreateFont\( dfb, fontfile, &fdsc, &font_small \)")
    check(status == 3 and re.search(report, run.stderr()), "without its font the menu ended with %s:\n%s"
          % (status, run.stderr()))

    # Menu files that are missing or no regular file end the menu with status 1 at once.
    for what, make in (("no file", "true"), ("a FIFO", "mkfifo"), ("/dev/zero", "ln -s /dev/zero")):
        guest.machine.run("rm -f %s && %s %s" % (guest.args.menu_file, make, guest.args.menu_file))
        run = guest.start()
        status = run.wait_status(20)
        check(status == 1, "%s as the menu file: the menu ended with %s, expected 1" % (what, status))
        # Only the missing picture has a message; the menu file has none.
        others = [line for line in run.stderr().splitlines() if not line.startswith("Couldn't load image")]
        check(run.stdout() == "" and not others, "%s as the menu file: output %r %r"
              % (what, run.stdout(), run.stderr()))

    # A picture whose header claims 20000 x 20000 is refused before it is
    # decoded, even where memory could be promised for it; one of 16384 x
    # 16384 is within the pixel bound, but its decoding does not fit the
    # 1 GiB: refused before any of it is taken.
    guest.machine.run("echo 1 > /proc/sys/vm/overcommit_memory && mkdir -p /sys/fs/cgroup && "
                      "mount -t cgroup2 cgroup2 /sys/fs/cgroup && echo +memory > /sys/fs/cgroup/cgroup.subtree_control "
                      "&& mkdir /sys/fs/cgroup/menu && echo 1G > /sys/fs/cgroup/menu/memory.max")
    for width, height, reason in ((20000, 20000, r"\S.*"), (16384, 16384, "There's not enough local system memory")):
        what = "the picture of %d x %d" % (width, height)
        run = guest.start(TWO_BUTTONS, screen_image.png_header_only(width, height),
                          prefix="echo $$ > /sys/fs/cgroup/menu/cgroup.procs; ")
        picture = guest.first_screen(run)
        check_button(picture, 100, 60, depth=guest.depth)
        lit = picture.find(lambda p: p != BLACK, 0, 0, picture.width, 30)
        check(not lit, "the top strip shows something of %s at %s" % (what, lit[:1]))
        peak = int(re.search(r"VmPeak:\s*(\d+) kB", guest.machine.run("cat /proc/%d/status" % run.pid())).group(1))
        # The menu's threads and the frame buffer take about 300 MB of address
        # space; the decoded picture alone would take 1.6 GB or more.
        check(peak < 512 * 1024, "the menu took %d kB of address space with %s" % (peak, what))
        lines = [line for line in run.stderr().splitlines() if line.startswith("Couldn't load image")]
        check(len(lines) == 1 and re.fullmatch(r"Couldn't load image from file '%s': %s"
                                               % (re.escape(guest.args.background_file), reason), lines[0]),
              "expected one line about %s on standard error, got:\n%s" % (what, run.stderr()))
        quit_with_two_escapes(guest, run, 0)
    oom = guest.machine.run("grep oom_kill /sys/fs/cgroup/menu/memory.events")
    check(oom.strip() == "oom_kill 0", "the kernel ended a process of the cgroup: %r" % oom)


def group_full_hd_header(guest):
    """One full-HD header for every screen: its top-left corner shows, cut at the screen's edges."""
    picture_file, rows = full_hd_header()
    run = guest.start(TWO_BUTTONS, picture_file)
    picture = guest.first_screen(run)
    check(run.stderr() == "", "the full-HD picture was refused:\n" + run.stderr())
    check_top_left(picture, rows, picture.width, 30, "the header strip")
    lit = picture.find(lambda p: p != BLACK, 0, 30, picture.width, 60)
    check(not lit, "below the header strip at %s" % lit[:1])
    print("the top-left %d x 30 pixels of the 1920 x 1080 picture are on the screen, exactly" % picture.width)
    quit_with_two_escapes(guest, run, 0)


def calibration_line(low, high, made, swapped):
    """A pointercal line as ts_calibrate writes it (divisor 65536, then the screen it was made on) for a panel
    of low .. high on both axes, its axes swapped or not."""
    scale = [(size - 1) * 65536 // (high - low) for size in made]
    x = (0, scale[0]) if swapped else (scale[0], 0)
    y = (scale[1], 0) if swapped else (0, scale[1])
    return "%d %d %d %d %d %d 65536 %d %d\n" % (x[0], x[1], -scale[0] * low, y[0], y[1], -scale[1] * low, *made)


def group_calibration(guest):
    """A touch screen of 200 .. 3900 with a pointercal file made for it on another screen: its corner touches
    land on the screen's corners, mounted straight and with its axes swapped, and a touch runs a button."""
    low, high = 200, 3900
    fifo, _node = guest.device("touch", "Resistive panel", str(low), str(high))
    errors = []
    for swapped in (False, True):
        what = "axes swapped" if swapped else "straight"
        guest.place("/etc/pointercal", calibration_line(low, high, (1024, 768), swapped))
        run = guest.start("100,60,Calibrated|echo the button ran\n", options="--pointercal=/etc/pointercal")
        first = guest.first_screen(run)
        right, bottom = first.width - 1, first.height - 1
        count = 0
        for raw in ((low, low), (high, low), (low, high), (high, high)):
            across, down = (raw[1], raw[0]) if swapped else raw
            corner = (right if across == high else 0, bottom if down == high else 0)
            guest.send(fifo, "touch %d %d" % raw)
            count += 1
            run.wait_for_output("MOUSE PRESS", count)
            x, y = map(int, re.findall(r"MOUSE PRESS \((\d+),(\d+)\)", run.stdout())[-1])
            error = max(abs(x - corner[0]), abs(y - corner[1]))
            errors.append(error)
            check(error <= 2, "%s: the touch at raw %s landed on (%d, %d), not within 2 pixels of %s"
                  % (what, raw, x, y, corner))
            time.sleep(0.3)
        # The middle of the button, (250, 110), in the panel's units.
        across, down = (low + 250 * (high - low) // right, low + 110 * (high - low) // bottom)
        guest.send(fifo, "touch %d %d" % ((down, across) if swapped else (across, down)))
        status = run.wait_status(30)
        check(status == 0, "%s: the menu ended with %s after the touch on the button" % (what, status))
        check(run.stdout().endswith("the button ran\n"), "%s: the touch on the button ran nothing: %r"
              % (what, run.stdout()))
    print("corner touches landed %s pixels from the corners" % errors)


def group_options(guest):
    """--confirm: one touch runs nothing, two do, a touch then Cancel runs nothing; --show-result with a
    command that exits 3; --idle-timeout=5 with a key at 3 s."""
    on_button, outside = (8202, 5470), (30000, 30000)
    menu = "100,60,Run it|touch /tmp/confirmed\n450,200,Other|true\n"
    run = guest.start(menu, strip_fixture(), options="--confirm")
    first = guest.first_screen(run)

    def pressed(picture):
        return picture.pixel(250, 75) == on_screen(PRESSED_FACE, guest.depth)

    def ran():
        return guest.machine.run("[ -e /tmp/confirmed ] && echo yes; true") == "yes"

    guest.machine.touch(*on_button)
    selected = guest.wait_for_screen(run, pressed, what="the selected button")
    with open(os.path.join(guest.args.work, "selected.png"), "wb") as f:
        f.write(screen_image.picture_png(selected))
    check_pressed_button(selected, 100, 60, depth=guest.depth)
    check_button(selected, 450, 200, depth=guest.depth)
    check(header_box(selected, guest.depth) != header_box(first, guest.depth),
          "the confirmation line did not replace the header text")
    time.sleep(1)
    check(run.running() and not ran(), "one touch ran the command")
    guest.key(run, "esc", 0)
    guest.wait_for_screen(run, lambda p: p.rgb == first.rgb, what="the menu as at first after Cancel")
    check(run.running() and not ran(), "a touch and Cancel ran the command")
    guest.machine.touch(*on_button)
    guest.wait_for_screen(run, pressed, what="the selected button")
    guest.machine.touch(*on_button)
    status = run.wait_status(30)
    check(status == 0 and ran(), "two touches: the menu ended with %s, the command ran: %s" % (status, ran()))
    check(run.stdout().count("MOUSE PRESS") == 3, "log lines: %r" % run.stdout())

    run = guest.start("100,60,Fail|exit 3\n450,200,Other|true\n", strip_fixture(), options="--show-result=3")
    first = guest.first_screen(run)
    # Elsewhere on the button: the tablet reports no motion to the same place again.
    guest.machine.touch(on_button[0] + 100, on_button[1] + 100)

    def failure_shown(picture):
        box = header_box(picture, guest.depth)
        return box is not None and picture.pixel(250, 75) == BLACK and box[2] - box[0] < picture.width // 3

    picture, since = guest.wait_for_screen(run, failure_shown, what="the failure screen", when=True)
    with open(os.path.join(guest.args.work, "failure.png"), "wb") as f:
        f.write(screen_image.picture_png(picture))
    row = picture.width * 3
    check(picture.rgb[:30 * row] == first.rgb[:30 * row], "the header strip changed")
    box = header_box(picture, guest.depth)
    check_centred_line(box, picture.width // 2, message_baseline(picture), "Failed (status 3).", descent=10)
    lit = picture.find(lambda p: p != BLACK, 0, 30, picture.width, box[1] - 2)
    check(not lit, "the failure screen shows more than its line, at %s" % lit[:1])
    status = run.wait_status(30)
    ended = time.monotonic()
    check(status == 3, "the menu ended with %s after a command that exits 3, expected 3" % status)
    check(ended - since >= 2.9, "the failure screen showed for %.1f s, not 3" % (ended - since))

    run = guest.start(TWO_BUTTONS, strip_fixture(), options="--idle-timeout=5")
    _, shown = guest.first_screen(run, when=True)
    while time.monotonic() < shown + 3:
        time.sleep(0.05)
    sent = time.monotonic()
    guest.key(run, "a", 0)
    while time.monotonic() < shown + 6:
        time.sleep(0.05)
    check(run.running(), "the menu ended %.1f s after its first screen, with a key at 3 s" % (time.monotonic() - shown))

    def timed_out_shown(picture):
        middle = picture.height // 2
        return (text_box(picture, TEXT, picture.width // 4, middle - 50, 3 * picture.width // 4, middle + 20)
                is not None and picture.pixel(250, 75) == BLACK)

    _, seen = guest.wait_for_screen(run, timed_out_shown, timeout=40, what="the time-out screen", when=True)
    check(seen - sent >= 5, "the time-out came %.1f s after the key" % (seen - sent))
    status = run.wait_status(30)
    gone = time.monotonic()
    check(status == 0, "the menu ended with %s after the time-out, expected 0" % status)
    check_stdout(run, "PRESS 0x61 30\nRELEASE 0x61 30\n")
    print("idle time-out: key %.1f s after the first screen, time-out screen %.1f s after the key, gone %.1f s after it"
          % (sent - shown, seen - sent, gone - sent))

def turned_calibration(low, high, turned, rotation):
    """The pointercal line, ten numbers, that ts_calibrate -r ROTATION writes for a panel of low .. high on both
    axes mounted straight on a screen showing turned[0] x turned[1] pixels as turned: the seven coefficients
    (divisor 65536) map the panel onto the calibration's own screen, the turned one turned back, and tslib's
    rotation turns the point again."""
    across, down = turned
    sx, sy = (across - 1) * 65536 // (high - low), (down - 1) * 65536 // (high - low)
    far_x, far_y = (across - 1) * 65536 + sx * low, (down - 1) * 65536 + sy * low
    coefficients = {0: (sx, 0, -sx * low, 0, sy, -sy * low),
                    1: (0, -sy, far_y, sx, 0, -sx * low),
                    2: (-sx, 0, far_x, 0, -sy, far_y),
                    3: (0, sy, -sy * low, -sx, 0, far_x)}[rotation]
    made = turned if rotation % 2 == 0 else (down, across)
    return "%d %d %d %d %d %d 65536 %d %d %d\n" % (*coefficients, *made, rotation)


# Nothing under the touches: the button lies off the screen.
NO_BUTTON = "5000,5000,Nowhere|true\n"
TS_CONF = "module_raw input\nmodule linear\n"
TS_POINTS_LINE = re.compile(r"^ts_points: (-?\d+) (-?\d+) (\d+)\r?$", re.M)


def tslib_points(guest, low, high, touches):
    """Where tslib puts each touch of a new uinput touch screen of low .. high, with the ts.conf of its
    linear module and /etc/pointercal: the first sample of each press that ts_points reads through tslib. It
    writes to the console, where each line shows as it comes."""
    fifo, node = guest.device("touch", "tslib panel %d" % (guest.devices + 1), str(low), str(high))
    console = len(guest.machine.console())
    pid = int(guest.machine.run("TSLIB_TSDEVICE=%s TSLIB_CONFFILE=/tmp/ts.conf TSLIB_CALIBFILE=/etc/pointercal "
                                "%s < /dev/null > /dev/console 2>&1 & echo $!" % (node, TS_POINTS_PATH)))
    deadline = time.monotonic() + 20
    while node not in guest.machine.run("ls -l /proc/%d/fd; true" % pid):
        check(time.monotonic() < deadline, "ts_points did not open %s:\n%s" % (node, guest.machine.console()[console:]))
        time.sleep(0.2)

    def presses():
        points, down = [], False
        for x, y, pressure in TS_POINTS_LINE.findall(guest.machine.console()[console:]):
            if int(pressure) and not down:
                points.append((int(x), int(y)))
            down = int(pressure) > 0
        return points

    for touch in touches:
        guest.send(fifo, "touch %d %d" % touch)
    deadline = time.monotonic() + 30
    while len(presses()) < len(touches):
        check(time.monotonic() < deadline, "ts_points gave %d presses of %d:\n%s"
              % (len(presses()), len(touches), guest.machine.console()[console:]))
        time.sleep(0.2)
    # ts_points ends once its device is gone.
    guest.send(fifo, "quit")
    return presses()


def menu_points(guest, low, high, touches, releases_so_far=0):
    """Where the menu, with --pointercal=/etc/pointercal, puts each touch of a new uinput touch screen of
    low .. high: its MOUSE PRESS lines."""
    fifo, _node = guest.device("touch", "menu panel %d" % (guest.devices + 1), str(low), str(high))
    run = guest.start(NO_BUTTON, strip_fixture(), options="--pointercal=/etc/pointercal")
    guest.first_screen(run)
    for count, touch in enumerate(touches, start=1):
        guest.send(fifo, "touch %d %d" % touch)
        run.wait_for_output("MOUSE PRESS", count)
    quit_with_two_escapes(guest, run, releases_so_far)
    guest.send(fifo, "quit")
    check(run.stderr() == "", "the menu's standard error:\n" + run.stderr())
    return [tuple(map(int, point)) for point in re.findall(r"MOUSE PRESS \((\d+),(\d+)\)", run.stdout())]


def group_tslib_calibration(guest):
    """tslib is the oracle: for the same pointercal file and the same touches of a uinput touch screen, the menu
    puts each touch where tslib puts it (held within the screen), for files of seven, nine and ten
    numbers, each rotation among them, made on this screen. With files made on a screen of 1024 x 768, turned
    as each rotation turns it, a touch at each corner lands within 2 pixels of the corner."""
    low, high = 200, 3900
    guest.place("/tmp/ts.conf", TS_CONF)
    run = guest.start(NO_BUTTON, strip_fixture())
    first = guest.first_screen(run)
    width, height = first.width, first.height
    quit_with_two_escapes(guest, run, 0)

    straight = turned_calibration(low, high, (width, height), 0).split()
    files = [("seven numbers", " ".join(straight[:7])),
             ("seven numbers, mirrored and skewed", "%d 300 %d 200 %s %s 65536"
              % (-int(straight[0]), (width - 1) * 65536 + int(straight[0]) * low, straight[4], straight[5])),
             ("nine numbers", " ".join(straight[:9]))]
    files += [("ten numbers, rotation %d" % rotation, turned_calibration(low, high, (width, height), rotation))
              for rotation in range(4)]
    touches = [(low, low), (high, low), (low, high), (high, high), (2050, 2050), (1000, 3000), (3333, 777),
               (100, 4000)]
    for what, line in files:
        guest.place("/etc/pointercal", line + "\n")
        expected = [(min(max(x, 0), width - 1), min(max(y, 0), height - 1))
                    for x, y in tslib_points(guest, low, high, touches)]
        found = menu_points(guest, low, high, touches)
        check(found == expected, "%s (%s): the menu put the touches at %s, tslib at %s"
              % (what, line.strip(), found, expected))
        print("%s: the menu's points are tslib's: %s" % (what, found))

    corners = [(low, low), (high, low), (low, high), (high, high)]
    errors = []
    for rotation in range(4):
        line = turned_calibration(low, high, (1024, 768), rotation)
        guest.place("/etc/pointercal", line)
        for raw, (x, y) in zip(corners, menu_points(guest, low, high, corners)):
            corner = (0 if raw[0] == low else width - 1, 0 if raw[1] == low else height - 1)
            error = max(abs(x - corner[0]), abs(y - corner[1]))
            errors.append(error)
            check(error <= 2, "rotation %d (%s): the touch at raw %s landed on (%d, %d), not within 2 pixels of %s"
                  % (rotation, line.strip(), raw, x, y, corner))
    print("made on 1024 x 768: corner touches landed %s pixels from the corners" % errors)


def group_command_signals(guest):
    """A button's command starts with no signal blocked and every one at its default disposition, though DirectFB
    blocks the ending signals in its thread, through busybox's shell, which execs a line's one command: the
    command's /proc/self/status shows none of signals 1 to 31, and a command that execs sleep ends at SIGTERM,
    which --show-result reports as signal 15 and status 143."""
    run = guest.start("100,60,Signals|exec grep -E '^Sig(Blk|Ign)' /proc/self/status\n", strip_fixture(),
                      options="--show-result=1")
    guest.first_screen(run)
    guest.machine.touch(8202, 5470)
    status = run.wait_status(30)
    check(status == 0, "the grep command: the menu ended with %s, expected 0\n%s" % (status, run.stderr()))
    masks = dict(re.findall(r"^(SigBlk|SigIgn):\s*([0-9a-f]+)$", run.stdout(), re.M))
    check(len(masks) == 2, "the command printed %r" % run.stdout())
    for name, mask in sorted(masks.items()):
        signals = [number for number in range(1, 32) if int(mask, 16) >> (number - 1) & 1]
        check(not signals, "%s of the command: signals %s" % (name, signals))
    print("the command's SigBlk %s, SigIgn %s" % (masks["SigBlk"], masks["SigIgn"]))

    run = guest.start("100,60,Sleep|echo $$ > /tmp/command.pid; exec sleep 20\n", strip_fixture(),
                      options="--show-result=1")
    first = guest.first_screen(run)
    guest.machine.touch(8202 + 100, 5470 + 100)
    deadline = time.monotonic() + 20
    while guest.machine.run("cat /proc/$(cat /tmp/command.pid 2> /dev/null)/comm 2> /dev/null; true") != "sleep":
        check(time.monotonic() < deadline and run.running(), "the command did not start sleep; log %r"
              % run.stdout())
        time.sleep(0.1)
    guest.machine.run("kill -TERM $(cat /tmp/command.pid)")
    killed = time.monotonic()

    def failure_shown(picture):
        box = header_box(picture, guest.depth)
        return box is not None and picture.pixel(250, 75) == BLACK and box[2] - box[0] < picture.width // 3

    picture = guest.wait_for_screen(run, failure_shown, what="the failure screen")
    row = picture.width * 3
    check(picture.rgb[:30 * row] == first.rgb[:30 * row], "the header strip changed")
    status = run.wait_status(30)
    check(status == 143, "the menu ended with %s after SIGTERM to its command, expected 143" % status)
    print("the menu ended %.1f s after SIGTERM to the command" % (time.monotonic() - killed))


def group_idle_motion(guest):
    """Under --idle-timeout bare motion is no input: with the tablet moved every half second and never pressed,
    the menu times out 5 s after its first screen all the same."""
    run = guest.start(TWO_BUTTONS, strip_fixture(), options="--idle-timeout=5")
    _, shown = guest.first_screen(run, when=True)
    stop = threading.Event()

    def move():
        step = 0
        while not stop.is_set():
            step += 1
            guest.machine.qmp_command("input-send-event", events=[
                {"type": "abs", "data": {"axis": "x", "value": 4000 + step % 2 * 8000}},
                {"type": "abs", "data": {"axis": "y", "value": 20000 + step % 3 * 3000}}])
            stop.wait(0.5)

    mover = threading.Thread(target=move, daemon=True)
    mover.start()

    def timed_out_shown(picture):
        middle = picture.height // 2
        return (text_box(picture, TEXT, picture.width // 4, middle - 50, 3 * picture.width // 4, middle + 20)
                is not None and picture.pixel(250, 75) == BLACK)

    try:
        _, seen = guest.wait_for_screen(run, timed_out_shown, timeout=40, what="the time-out screen", when=True)
        check(mover.is_alive(), "the tablet stopped moving before the time-out")
    finally:
        stop.set()
        mover.join()
    # The first screen is seen a moment after the menu starts its clock.
    check(seen - shown >= 4.5, "the time-out came %.1f s after the first screen" % (seen - shown))
    status = run.wait_status(30)
    check(status == 0, "the menu ended with %s after the time-out, expected 0" % status)
    check_stdout(run, "")
    print("time-out screen %.1f s after the first screen, the tablet moving all along" % (seen - shown))


# Name -> (steps, memory of the machine in MiB, depth of its frame buffer).
GROUPS = {
    "first_screen": (group_first_screen, 512, None),
    "screen_16_bits": (group_screen_16_bits, 512, 16),
    "one_press": (group_one_press, 512, None),
    "keys": (group_keys, 512, None),
    "hot_plug": (group_hot_plug, 512, None),
    "time_out": (group_time_out, 512, None),
    "session_wrapper": (group_session_wrapper, 512, None),
    "full_hd_header": (group_full_hd_header, 512, None),
    "calibration": (group_calibration, 512, None),
    "options": (group_options, 512, None),
    "tslib_calibration": (group_tslib_calibration, 512, None),
    "command_signals": (group_command_signals, 512, None),
    "idle_motion": (group_idle_motion, 512, None),
    # Room for the promise of a 1.6 GB picture, so that only the menu's own
    # refusal keeps it from being decoded.
    "hostile_input": (group_hostile_input, 2048, None),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--arch", required=True, choices=sorted(machine.MACHINES))
    parser.add_argument("--backend", required=True, choices=("directfb", "native"))
    parser.add_argument("--image", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--font-file", required=True)
    parser.add_argument("--background-file", required=True)
    parser.add_argument("--menu-file", required=True)
    parser.add_argument("--trials", type=int, default=12, help="one_press: trials idle and again busy")
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    steps, memory, depth = GROUPS[args.group]
    started = time.monotonic()
    guest = None
    try:
        guest = Guest(args, memory, depth)
        print("%s machine up in %.1f s" % (args.arch, guest.boot_time))
        steps(guest)
    except machine.Skip as reason:
        print("SKIP: %s" % reason)
        return machine.SKIP
    except AssertionError as failure:
        print("FAIL: %s" % failure)
        if guest:
            print("the guest's console ends with:\n" + guest.machine.console()[-1500:])
        return 1
    finally:
        if guest:
            guest.stop_watching()
            guest.machine.stop()
    print("PASS: %s on %s in %.1f s" % (args.group, args.arch, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
