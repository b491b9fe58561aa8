"""One test machine: QEMU with the image of guest_image.py, driven from here.

The guest's agent (guest/agent) runs shell commands sent over a virtio port;
QMP sends key, pointer and button events to the virtio keyboard and tablet
and reads the screen. A folder of the host is shared with the guest as
/share, so that files go in and log files come out as they are written.
"""

import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import screen_image

SKIP = 77

# Each machine's QEMU, its display devices by the frame buffer's depth (with
# the kernel options they need, and where the screen is read), and the
# kernel's console.
MACHINES = {
    "x86_64": {
        "qemu": "qemu-system-x86_64",
        "board": [],
        # The kernel's own VESA frame buffer, 800 x 600.
        "displays": {24: (["-vga", "std"], "vga=0x315", "screendump"),
                     16: (["-vga", "std"], "vga=0x314", "screendump")},
        "console": "ttyS0",
    },
    "armhf": {
        "qemu": "qemu-system-arm",
        "board": ["-M", "virt,highmem=off"],
        # virtio-gpu's frame buffer: 1280 x 800 at 32 bits a pixel.
        # cirrus's: 1024 x 768 at 16; without a VGA BIOS on this board
        # nothing unblanks QEMU's display of it, so its screen is read from
        # the frame buffer itself.
        "displays": {32: (["-vga", "none", "-device", "virtio-gpu-pci"], "", "screendump"),
                     16: (["-vga", "none", "-device", "cirrus-vga"], "", "frame buffer")},
        "console": "ttyAMA0",
    },
}

# The depth each machine's frame buffer has unless a case asks for 16 bits.
NATURAL_DEPTH = {"x86_64": 24, "armhf": 32}


class Skip(Exception):
    """The machine can't be run here; the reason says why."""


class Failure(AssertionError):
    """The machine did not do what a case needs of it."""


def check_possible(arch, image):
    machine = MACHINES[arch]
    if not shutil.which(machine["qemu"]):
        raise Skip("%s is not installed" % machine["qemu"])
    for part in ("kernel", "initramfs"):
        if not os.path.exists(os.path.join(image, part)):
            raise Skip("the %s machine's image has no %s in %s (see the test vm.%s.image)" % (arch, part, image, arch))


class Machine:
    """A running guest; stop() ends it."""

    def __init__(self, arch, image, work, depth, memory=512):
        self.arch = arch
        self.work = work
        self.share = os.path.join(work, "share")
        os.makedirs(self.share, exist_ok=True)
        machine = MACHINES[arch]
        check_possible(arch, image)
        display, append, self.screen_source = machine["displays"][depth]
        # Socket paths must be short; the build tree's may not be.
        self.sockets = tempfile.mkdtemp(prefix="menu-vm-")
        agent_socket = os.path.join(self.sockets, "agent")
        qmp_socket = os.path.join(self.sockets, "qmp")
        self.console_log = os.path.join(work, "console.log")
        command = [machine["qemu"], *machine["board"], "-accel", "tcg", "-m", str(memory),
                   "-display", "none", "-nodefaults", "-no-reboot",
                   "-serial", "file:" + self.console_log, *display,
                   "-kernel", os.path.join(image, "kernel"), "-initrd", os.path.join(image, "initramfs"),
                   "-append", "console=%s quiet panic=-1 %s" % (machine["console"], append),
                   "-device", "virtio-tablet-pci,id=tablet", "-device", "virtio-keyboard-pci,id=keyboard",
                   "-device", "virtio-serial-pci",
                   "-chardev", "socket,id=agent,path=%s,server=on,wait=on" % agent_socket,
                   "-device", "virtserialport,chardev=agent,name=agent",
                   "-fsdev", "local,id=share,path=%s,security_model=none" % self.share,
                   "-device", "virtio-9p-pci,fsdev=share,mount_tag=share",
                   "-qmp", "unix:%s,server=on,wait=off" % qmp_socket]
        with open(os.path.join(work, "qemu.log"), "w") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        self.started = time.monotonic()
        # QEMU waits for the agent's socket to be taken before it starts the guest.
        self.agent = self._connect(agent_socket)
        self.qmp = self._connect(qmp_socket)
        self.agent_buffer = b""
        self.qmp_buffer = b""
        # The screen is watched from a thread of its own (screen_watch), beside
        # the case's own commands: one command at a time on each channel.
        self.lock = threading.RLock()
        self._qmp_read()  # greeting
        self.qmp_command("qmp_capabilities")

    def _connect(self, path, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise Failure("QEMU ended at start with %s:\n%s" % (self.process.returncode, self.qemu_log()))
            try:
                connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                connection.connect(path)
                return connection
            except (FileNotFoundError, ConnectionRefusedError):
                connection.close()
                if time.monotonic() > deadline:
                    raise Failure("QEMU's socket %s did not appear" % path)
                time.sleep(0.05)

    def qemu_log(self):
        with open(os.path.join(self.work, "qemu.log")) as f:
            return f.read()

    def console(self):
        with open(self.console_log, errors="replace") as f:
            return f.read()

    # --- the guest's agent -------------------------------------------------

    def _agent_line(self, deadline):
        while b"\n" not in self.agent_buffer:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                return None
            if select.select([self.agent], [], [], min(left, 0.5))[0]:
                chunk = self.agent.recv(65536)
                if not chunk:
                    return None
                self.agent_buffer += chunk
        line, self.agent_buffer = self.agent_buffer.split(b"\n", 1)
        return line.decode(errors="replace")

    def wait_ready(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            line = self._agent_line(deadline)
            if line is None:
                raise Failure("the guest did not come up within %d s; its console:\n%s" % (timeout, self.console()))
            if line.strip() == "@@ready":
                return time.monotonic() - self.started

    def run(self, command, timeout=60, check=True):
        """Runs a shell command in the guest; its output (standard output and error)."""
        with self.lock:
            return self._run(command, timeout, check)

    def _run(self, command, timeout, check):
        self.agent.sendall(command.encode() + b"\n")
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            line = self._agent_line(deadline)
            if line is None:
                raise Failure("guest command %r gave no answer within %d s; output so far:\n%s\nconsole:\n%s"
                              % (command, timeout, "\n".join(lines), self.console()))
            if line.startswith("@@status "):
                status = int(line.split()[1])
                break
            lines.append(line)
        output = "\n".join(lines)
        if check and status != 0:
            raise Failure("guest command %r ended with %d:\n%s" % (command, status, output))
        return output

    # --- QMP ---------------------------------------------------------------

    def _qmp_read(self, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.qmp_buffer:
                line, self.qmp_buffer = self.qmp_buffer.split(b"\n", 1)
                message = json.loads(line)
                if "event" not in message:
                    return message
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.qmp], [], [], left)[0]:
                raise Failure("QMP gave no answer within %d s" % timeout)
            chunk = self.qmp.recv(65536)
            if not chunk:
                raise Failure("QMP closed; QEMU ended with %s" % self.process.poll())
            self.qmp_buffer += chunk

    def qmp_command(self, name, **arguments):
        with self.lock:
            return self._qmp_command(name, arguments)

    def _qmp_command(self, name, arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.qmp.sendall(json.dumps(message).encode() + b"\n")
        answer = self._qmp_read()
        if "error" in answer:
            raise Failure("QMP %s failed: %s" % (name, answer["error"]))
        return answer.get("return")

    def _input(self, *events):
        # Without a device named, QEMU gives each event to the device that
        # takes its kind and that the guest uses: the virtio keyboard for
        # keys, the tablet for absolute axes.
        self.qmp_command("input-send-event", events=list(events))

    def key(self, qcode):
        """One press and release of a key of the virtio keyboard."""
        for down in (True, False):
            self._input({"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": qcode}}})

    def touch(self, raw_x, raw_y):
        """The tablet at raw (x, y) in its own units, 0 .. 32767, then a press and release of its button."""
        self._input({"type": "abs", "data": {"axis": "x", "value": raw_x}},
                    {"type": "abs", "data": {"axis": "y", "value": raw_y}})
        for down in (True, False):
            self._input({"type": "btn", "data": {"down": down, "button": "left"}})

    def screen(self):
        """What the screen shows, as a Picture."""
        return self.decode_screen(self.screen_bytes())

    def screen_bytes(self):
        """What the screen shows, undecoded: decode_screen() makes the Picture of it."""
        if self.screen_source == "frame buffer":
            return self.frame_buffer()
        path = os.path.join(self.work, "screen-%d.ppm" % threading.get_ident())
        self.qmp_command("screendump", filename=path)
        with open(path, "rb") as f:
            return f.read()

    def decode_screen(self, raw):
        if self.screen_source == "frame buffer":
            geometry, data = raw
            return screen_image.read_frame_buffer(data, *geometry)
        return screen_image.read_ppm(raw)

    def frame_buffer(self):
        """The visible part of /dev/fb0 as the guest's frame buffer driver holds it, with its geometry."""
        with self.lock:
            geometry = self.run("cd /sys/class/graphics/fb0 && cat virtual_size bits_per_pixel stride && "
                                "cat /dev/fb0 > /share/fb0 2> /dev/null; true").split()
            with open(os.path.join(self.share, "fb0"), "rb") as f:
                data = f.read()
        (width, height), depth, stride = map(int, geometry[0].split(",")), int(geometry[1]), int(geometry[2])
        return (width, height, depth, stride), data

    # --- the end -----------------------------------------------------------

    def wait_end(self, timeout):
        """QEMU's exit status once the guest has powered off or rebooted."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the guest did not end within %d s" % timeout) from None

    def stop(self):
        if self.process.poll() is None:
            try:
                self.qmp_command("quit")
            except (Failure, OSError):
                pass
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()
        for connection in (self.agent, self.qmp):
            connection.close()
        shutil.rmtree(self.sockets, ignore_errors=True)
