"""Runs recovery_menu on a virtual X screen through DirectFB's X11 system.

Each run gets a private mount namespace with overlays over /etc and
/usr/share, so that the menu's fixed files can be laid out per case without
touching the host, and a network namespace of its own for its display. Every process started here is ended when the harness ends,
whatever happens.
"""

import ctypes
import glob
import os
import resource
import select
import shutil
import signal
import subprocess
import time

import screen_image
import screen_watch

WIDTH, HEIGHT = 800, 480
SKIP = 77

# Lays the overlays, puts each case file at its fixed path (or removes what
# stands there when the case has none), then becomes the program.
NAMESPACE_SCRIPT = r'''
set -e
scratch=$1; shift
mount -t tmpfs tmpfs "$scratch"
for dir in /etc /usr/share; do
  mkdir -p "$scratch$dir/upper" "$scratch$dir/work"
  mount -t overlay overlay -o "lowerdir=$dir,upperdir=$scratch$dir/upper,workdir=$scratch$dir/work" "$dir"
done
while [ "$1" != -- ]; do
  # A file already at its fixed path (the font, where the build reads it from
  # where its package puts it) stays as it is.
  if [ "$1" != "$2" ]; then
    rm -f "$1"
    if [ -n "$2" ]; then mkdir -p "$(dirname "$1")"; cp "$2" "$1"; fi
  fi
  shift 2
done
shift
exec "$@"
'''

# Runs a command in a private mount namespace, in a chroot too.
PRIVATE_MOUNTS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support",
                                               "private_mounts"))

_started = []
_watches = []
_cgroups = []


class Skip(Exception):
    """The virtual screen can't be set up here; the reason says why."""


def _die_with_parent():
    # Should the harness be killed outright, its children go with it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    # A crash leaves a core file for crash_report() to read.
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def _start(args, **kwargs):
    process = subprocess.Popen(args, start_new_session=True, preexec_fn=_die_with_parent, **kwargs)
    _started.append(process)
    return process


def stop_all():
    """Ends every screen watch and process group started here, the latest first, politely first."""
    for watch in _watches:
        watch.stop()
    _watches.clear()
    for process in reversed(_started):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + 3
    for process in _started:
        try:
            process.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
    _started.clear()
    for cgroup in _cgroups:
        cgroup.remove()
    _cgroups.clear()


def _on_signal(number, _frame):
    raise SystemExit(128 + number)


for _number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(_number, _on_signal)


def font_source():
    """Debian's copy of DirectFB's decker font, whichever version ships it."""
    found = sorted(glob.glob("/usr/share/directfb-*/decker.ttf"))
    if not found:
        raise Skip("no decker.ttf under /usr/share/directfb-*/ (package libdirectfb-extra or directfb)")
    return found[-1]


def private_mounts_command(scratch, placed, command):
    """The command line that runs command in a private mount namespace with the overlays laid.

    placed: fixed path, file to put there (or "" for none), in turn.
    """
    return [PRIVATE_MOUNTS, "sh", "-c", NAMESPACE_SCRIPT, "sh", scratch, *placed, "--", *command]


def _own_network():
    """Moves this process into a network namespace of its own, for it and everything it starts.

    X displays are abstract sockets of the network namespace: in one of its
    own, display :N never meets another run's :N on the same machine.
    """
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x40000000) != 0:  # CLONE_NEWNET
        raise Skip("a network namespace of its own can't be made: " + os.strerror(ctypes.get_errno()))


def check_possible(work, fixed_paths):
    """Raises Skip unless every piece of the virtual screen can be had."""
    if os.geteuid() != 0:
        raise Skip("a private mount namespace with overlays needs root")
    _own_network()
    for tool in ("Xvfb", "xdotool", "unshare", "mount", "chroot"):
        if not shutil.which(tool):
            raise Skip("%s is not installed" % tool)
    for path in fixed_paths:
        if not (path.startswith("/etc/") or path.startswith("/usr/share/")):
            raise Skip("%s lies outside /etc and /usr/share, which are the only overlays" % path)
    font_source()
    scratch = os.path.join(work, "probe")
    os.makedirs(scratch, exist_ok=True)
    probe = subprocess.run(private_mounts_command(scratch, [], ["true"]),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    if probe.returncode != 0:
        raise Skip("overlays in a private mount namespace can't be set up: " + probe.stderr.strip())


class MemoryCgroup:
    """A memory cgroup of the case's own, limited, below the harness's own (cgroup v1's memory
    hierarchy or v2, as tests/support/memory_cgroup.cc makes them); removed by remove()."""

    def __init__(self, limit, name):
        mounts = {}
        with open("/proc/self/mountinfo") as f:
            for line in f:
                fields = line.split()
                dash = fields.index("-")
                kind, options = fields[dash + 1], fields[dash + 3].split(",")
                if kind == "cgroup2" or (kind == "cgroup" and "memory" in options):
                    mounts.setdefault(1 if kind == "cgroup" else 2, (fields[3], fields[4]))
        own = {}
        with open("/proc/self/cgroup") as f:
            for line in f:
                number, controllers, path = line.rstrip("\n").split(":", 2)
                if "memory" in controllers.split(","):
                    own[1] = path
                elif number == "0" and not controllers:
                    own[2] = path
        for version in (1, 2):
            if version in mounts and version in own:
                root, point = mounts[version]
                inside = own[version][len(root):] if root != "/" else own[version]
                self.version = version
                self.directory = os.path.join(point + inside.rstrip("/"), name)
                break
        else:
            raise Skip("no memory cgroup hierarchy (cgroup v1 \"memory\" or v2) holds this process")
        try:
            os.mkdir(self.directory)
            limit_file = "memory.limit_in_bytes" if self.version == 1 else "memory.max"
            with open(os.path.join(self.directory, limit_file), "w") as f:
                f.write(str(limit))
            # Nor any swap beside it.
            swap = "memory.memsw.limit_in_bytes" if self.version == 1 else "memory.swap.max"
            if os.path.exists(os.path.join(self.directory, swap)):
                with open(os.path.join(self.directory, swap), "w") as f:
                    f.write(str(limit) if self.version == 1 else "0")
        except OSError as error:
            raise Skip("a memory cgroup can't be made at %s: %s" % (self.directory, error))
        _cgroups.append(self)

    def command(self):
        """What runs a command line in the cgroup, when put before it."""
        return ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', self.directory]

    def oom_kills(self):
        name = "memory.oom_control" if self.version == 1 else "memory.events"
        with open(os.path.join(self.directory, name)) as f:
            for line in f:
                key, _, value = line.partition(" ")
                if key == "oom_kill":
                    return int(value)
        return 0

    def remove(self):
        # The kernel lets a cgroup go once its last process has been reaped.
        for _ in range(200):
            try:
                os.rmdir(self.directory)
                return
            except FileNotFoundError:
                return
            except OSError:
                time.sleep(0.01)


class Screen:
    """One Xvfb server on display :N, its screen memory a file that is watched without a pause."""

    def __init__(self, display, work):
        self.display = ":%d" % display
        read_end, write_end = os.pipe()
        log = open(os.path.join(work, "xvfb.log"), "w")
        # The screen's memory, as a window dump kept up to date by Xvfb itself:
        # reading it asks nothing of the X server.
        frame_buffer = os.path.join(work, "screen")
        os.makedirs(frame_buffer, exist_ok=True)
        self.memory = os.path.join(frame_buffer, "Xvfb_screen0")
        # Xvfb writes the display number to -displayfd once it takes clients.
        self.process = _start(["Xvfb", self.display, "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
                               "-fbdir", frame_buffer,
                               "-extension", "GLX", "-nolisten", "tcp", "-displayfd", str(write_end)],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                              pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            if not select.select([ready], [], [], 15)[0] or not ready.readline().strip():
                raise RuntimeError("Xvfb on %s did not start; see %s" % (self.display, log.name))
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XAUTHORITY", None)
        self.watch = screen_watch.ScreenWatch(self._grab, screen_image.read_xwd, interval=0.02, settle=0.05)
        _watches.append(self.watch)

    def _grab(self):
        with open(self.memory, "rb") as f:
            return f.read()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=10)

    def key(self, name):
        self.xdotool("key", name)

    def touch(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def shot(self):
        """What the screen shows now."""
        return screen_image.read_xwd(self._grab())


class Menu:
    """One run of the menu program in its own mount namespace."""

    def __init__(self, screen, program, work, files, options=(), limits=None):
        """files: fixed path -> file to put there, or None for no file at that path.
        options: the menu's own options, after DirectFB's. limits: a command line that the
        menu's command line is appended to (a cgroup's), or None."""
        self.work = work
        scratch = os.path.join(work, "overlay")
        os.makedirs(scratch, exist_ok=True)
        placed = []
        for path, source in files.items():
            placed += [path, source or ""]
        self.program = program
        self.stdout_path = os.path.join(work, "stdout")
        self.stderr_path = os.path.join(work, "stderr")
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            command = [program, "--dfb:system=x11,mode=%dx%d,quiet" % (WIDTH, HEIGHT), *options]
            self.process = _start(private_mounts_command(scratch, placed, [*(limits or []), *command]),
                                  env=screen.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=work)
        self.started = time.monotonic()

    def stdout(self):
        with open(self.stdout_path) as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The menu's exit status; a death by a signal fails the case with a crash report."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the menu did not end within %g s" % timeout) from None
        if status < 0:
            raise AssertionError(self.crash_report())
        return status

    def crash_report(self):
        """What is known of a death by a signal: the signal, standard error and the threads' stacks."""
        report = "the menu was killed by signal %d\n%s" % (-self.process.returncode, self.stderr())
        core = os.path.join(self.work, "core")
        if not os.path.exists(core):
            return report + "(no core file in %s)" % self.work
        if not shutil.which("gdb"):
            return report + "(core file kept at %s)" % core
        trace = subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt", self.program, core],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        return report + trace.stdout

    def wait_for_output(self, text, count=1, timeout=10):
        deadline = time.monotonic() + timeout
        while self.stdout().count(text) < count:
            if time.monotonic() > deadline or not self.running():
                raise AssertionError("expected %r %d times on standard output, got:\n%s"
                                     % (text, count, self.stdout()))
            time.sleep(0.05)
