#!/usr/bin/env python3
"""Builds the kernel and initramfs of a recovery-menu test machine.

Usage: guest_image.py ARCH --program PATH --wrapper PATH --helper-source PATH
                      --font-file PATH --out DIR [--cache DIR] [--cross-build-dir DIR]
                      [--also-program PATH...]

ARCH is x86_64 (Debian's installed amd64 kernel, static busybox and tslib)
or armhf (Debian's armmp kernel, armhf static busybox and tslib, fetched with
apt-get download into the cache). The initramfs holds busybox, the kernel
modules the machine needs, the menu with its libraries (and DirectFB's
modules, for a menu built on DirectFB), the font that the build uses at its
device path, the session wrapper, tslib with ts_points (the oracle of the
calibration cases), the static helper and the start-up scripts of guest/. DIR
receives "kernel" and "initramfs". With
--cross-build-dir, the program is first brought up to date in that build tree
(the one scripts/cross-build makes). Each --also-program goes beside the menu
in /usr/sbin under its own name, with its libraries (the benchmark runs both
backends' menus in one machine).

Exits 0 when built, 77 when something it needs is not on this machine (the
reason is printed), 1 on any other failure.
"""

import argparse
import glob
import lzma
import os
import re
import shutil
import stat
import struct
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))

# Where the programs go: as installed with the prefix /usr, so that the
# session wrapper's own defaults find them.
MENU_PATH = "/usr/sbin/recovery_menu"
WRAPPER_PATH = "/usr/libexec/recovery-menu/recovery-menu-session"
HELPER_PATH = "/usr/libexec/vm_helper"
# A reader of a touch screen through tslib, the oracle of the calibration cases.
TS_POINTS_PATH = "/usr/bin/ts_points"

COMMON_MODULES = ["virtio_pci", "virtio_input", "evdev", "uinput", "virtio_console", "9p", "9pnet_virtio"]

MACHINES = {
    "x86_64": {
        "multiarch": "x86_64-linux-gnu",
        "compiler": "gcc",
        "kernel_package": "linux-image-amd64",
        "modules": COMMON_MODULES,
    },
    "armhf": {
        "multiarch": "arm-linux-gnueabihf",
        "compiler": "arm-linux-gnueabihf-gcc",
        "kernel_package": "linux-image-armmp:armhf",
        # virtio-gpu gives the frame buffer at 32 bits, cirrus at 16.
        "modules": COMMON_MODULES + ["virtio_gpu", "cirrus"],
    },
}


class Skip(Exception):
    """Something the image needs is not on this machine."""


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs).stdout


class Cpio:
    """An initramfs in the "newc" cpio format, entries kept by path."""

    def __init__(self):
        self.entries = {}

    def _parents(self, path):
        parent = os.path.dirname(path)
        if parent != "/" and parent not in self.entries:
            self.directory(parent)

    def directory(self, path, mode=0o755):
        self._parents(path)
        self.entries[path] = (stat.S_IFDIR | mode, b"", 0)

    def file(self, path, data, mode=0o644):
        self._parents(path)
        self.entries[path] = (stat.S_IFREG | mode, data, 0)

    def copy(self, path, source, mode=None):
        with open(source, "rb") as f:
            data = f.read()
        self.file(path, data, mode if mode is not None else stat.S_IMODE(os.stat(source).st_mode))

    def symlink(self, path, target):
        self._parents(path)
        self.entries[path] = (stat.S_IFLNK | 0o777, target.encode(), 0)

    def char_device(self, path, major, minor, mode=0o600):
        self._parents(path)
        self.entries[path] = (stat.S_IFCHR | mode, b"", os.makedev(major, minor))

    def write(self, out):
        def record(name, mode, data, rdev, ino):
            name_bytes = name.encode() + b"\0"
            header = "070701" + "".join("%08X" % v for v in (
                ino, mode, 0, 0, 1, 0, len(data), 0, 0, os.major(rdev), os.minor(rdev), len(name_bytes), 0))
            out.write(header.encode() + name_bytes)
            out.write(b"\0" * (-(110 + len(name_bytes)) % 4))
            out.write(data)
            out.write(b"\0" * (-len(data) % 4))

        # Parents before children.
        for ino, path in enumerate(sorted(self.entries), start=1):
            mode, data, rdev = self.entries[path]
            record(path.lstrip("/"), mode, data, rdev, ino)
        record("TRAILER!!!", 0, b"", 0, 0)


def elf_dynamic(path):
    """(interpreter or None, [needed sonames]) of an ELF file, of either class and byte order."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF":
        raise ValueError("%s is not an ELF file" % path)
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    if wide:
        phoff, = struct.unpack_from(order + "Q", data, 0x20)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 0x36)
    else:
        phoff, = struct.unpack_from(order + "I", data, 0x1C)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 0x2A)
    segments = []
    for i in range(phnum):
        at = phoff + i * phentsize
        if wide:
            p_type, _flags, offset, vaddr, _paddr, filesz = struct.unpack_from(order + "IIQQQQ", data, at)
        else:
            p_type, offset, vaddr, _paddr, filesz = struct.unpack_from(order + "IIIII", data, at)
        segments.append((p_type, offset, vaddr, filesz))

    def file_offset(address):
        for p_type, offset, vaddr, filesz in segments:
            if p_type == 1 and vaddr <= address < vaddr + filesz:  # PT_LOAD
                return address - vaddr + offset
        raise ValueError("%s: address 0x%x lies in no segment" % (path, address))

    interpreter = None
    needed_offsets = []
    strtab = None
    for p_type, offset, _vaddr, filesz in segments:
        if p_type == 3:  # PT_INTERP
            interpreter = data[offset:offset + filesz].rstrip(b"\0").decode()
        elif p_type == 2:  # PT_DYNAMIC
            entry = struct.Struct(order + ("qQ" if wide else "iI"))
            for at in range(offset, offset + filesz, entry.size):
                tag, value = entry.unpack_from(data, at)
                if tag == 0:
                    break
                if tag == 1:  # DT_NEEDED
                    needed_offsets.append(value)
                elif tag == 5:  # DT_STRTAB
                    strtab = file_offset(value)
    needed = [data[strtab + o:data.index(b"\0", strtab + o)].decode() for o in needed_offsets]
    return interpreter, needed


class Libraries:
    """Adds ELF files with everything they load, from the machine's multiarch library folders."""

    def __init__(self, image, multiarch):
        self.image = image
        self.folders = ["/lib/" + multiarch, "/usr/lib/" + multiarch, "/lib", "/usr/lib"]
        self.done = set()

    def find(self, soname, wanted_by):
        for folder in self.folders:
            candidate = os.path.join(folder, soname)
            if os.path.exists(candidate):
                return candidate
        raise Skip("%s, needed by %s, is not installed" % (soname, wanted_by))

    def add(self, guest_path, source, mode=None):
        self.image.copy(guest_path, source, mode)
        interpreter, needed = elf_dynamic(source)
        if interpreter and interpreter not in self.done:
            self.done.add(interpreter)
            if not os.path.exists(interpreter):
                raise Skip("the dynamic loader %s of %s is not installed" % (interpreter, source))
            self.image.copy(interpreter, os.path.realpath(interpreter), 0o755)
        for soname in needed:
            if soname in self.done:
                continue
            self.done.add(soname)
            found = self.find(soname, source)
            self.add(os.path.join(os.path.dirname(found), soname), os.path.realpath(found), 0o755)


def debian_kernel(machine, cache):
    """(kernel image, module root, kernel version) of the machine's Debian kernel package."""
    if machine["multiarch"] == "x86_64-linux-gnu":
        depends = run(["dpkg-query", "-W", "-f=${Depends}", machine["kernel_package"]])
        package = depends.split()[0]
        version = package[len("linux-image-"):]
        kernel = "/boot/vmlinuz-" + version
        if not os.access(kernel, os.R_OK) or not os.path.isdir("/lib/modules/" + version):
            raise Skip("%s is not installed whole (%s, /lib/modules/%s)" % (package, kernel, version))
        return kernel, "/", version
    package = fetch_package_closure(machine["kernel_package"], cache)
    root = os.path.join(cache, "kernel-root")
    # Debian 13's kernel packages hold their modules in usr/lib/modules; the
    # module tools look in lib/modules, which merged /usr makes the same.
    if not os.path.exists(os.path.join(root, "lib")) and os.path.isdir(os.path.join(root, "usr", "lib")):
        os.symlink("usr/lib", os.path.join(root, "lib"))
    found = glob.glob(os.path.join(root, "lib/modules/*"))
    if not found:
        raise Skip("%s holds no kernel modules in lib/modules or usr/lib/modules" % package)
    version = os.path.basename(found[0])
    if not os.path.exists(os.path.join(root, "lib/modules", version, "modules.dep")):
        run(["depmod", "-b", root, version])
    return os.path.join(root, "boot", "vmlinuz-" + version), root, version


def apt_download(package, cache):
    """The .deb of an armhf package, fetched once into the cache; its path."""
    os.makedirs(cache, exist_ok=True)
    name = package.split(":")[0]
    found = glob.glob(os.path.join(cache, name + "_*_armhf.deb"))
    if found:
        return found[0]
    try:
        run(["apt-get", "download", "-o", "APT::Sandbox::User=root", package], cwd=cache)
    except subprocess.CalledProcessError as failure:
        raise Skip("apt-get download %s failed: %s" % (package, failure.stderr.strip()))
    found = glob.glob(os.path.join(cache, name + "_*_armhf.deb"))
    if not found:
        raise Skip("apt-get download %s left no .deb in %s" % (package, cache))
    return found[0]


def fetch_package_closure(meta_package, cache):
    """Downloads and unpacks the versioned kernel package that a meta-package names."""
    try:
        depends = run(["apt-cache", "depends", meta_package])
    except (OSError, subprocess.CalledProcessError) as failure:
        raise Skip("apt-cache depends %s failed: %s" % (meta_package, failure))
    match = re.search(r"Depends: (linux-image-\S+)", depends)
    if not match:
        raise Skip("apt-cache knows no kernel behind %s (is the armhf architecture added?)" % meta_package)
    package = match.group(1)
    unpack_once(apt_download(package, cache), os.path.join(cache, "kernel-root"))
    return package


def unpack_once(deb, root):
    """The files of a .deb in root, unpacked anew only when root holds another package's."""
    stamp = os.path.join(root, ".unpacked-" + os.path.basename(deb))
    if not os.path.exists(stamp):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        run(["dpkg-deb", "-x", deb, root])
        open(stamp, "w").close()


# Where busybox-static puts busybox: bin/ up to Debian 12, usr/bin/ from Debian 13 on.
BUSYBOX_PATHS = ("bin/busybox", "usr/bin/busybox")


def find_busybox(root):
    """The busybox program under root, or None."""
    for path in BUSYBOX_PATHS:
        if os.path.isfile(os.path.join(root, path)):
            return os.path.join(root, path)
    return None


def busybox(machine, cache):
    """A static busybox for the machine."""
    if machine["multiarch"] == "x86_64-linux-gnu":
        path = find_busybox("/")
        if not path:
            raise Skip("busybox is not installed (package busybox-static)")
    else:
        deb = apt_download("busybox-static:armhf", cache)
        root = os.path.join(cache, "busybox-root")
        path = find_busybox(root)
        if not path:
            run(["dpkg-deb", "-x", deb, root])
            path = find_busybox(root)
        if not path:
            raise Skip("%s holds no busybox in %s" % (deb, " or ".join(BUSYBOX_PATHS)))
    interpreter, _ = elf_dynamic(path)
    if interpreter:
        raise Skip("%s is not the static busybox (package busybox-static)" % path)
    return path


def add_modules(image, machine, module_root, version):
    """The modules with their dependencies, decompressed, and /etc/modules in loading order."""
    order = []
    for module in machine["modules"]:
        try:
            shown = run(["modprobe", "--show-depends", "-d", module_root, "-S", version, module])
        except subprocess.CalledProcessError as failure:
            raise Skip("kernel %s has no module %s: %s" % (version, module, failure.stderr.strip()))
        for line in shown.splitlines():
            words = line.split()
            if words[0] == "insmod" and words[1] not in order:
                order.append(words[1])
    names = []
    for path in order:
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".xz"):
            data = lzma.decompress(data)
        name = re.sub(r"\.ko(\.xz)?$", ".ko", os.path.basename(path))
        image.file("/lib/modules/" + name, data)
        names.append(name)
    image.file("/etc/modules", "".join(n + "\n" for n in names).encode())


def add_directfb(libraries, multiarch):
    """DirectFB's frame buffer system, its input drivers, window manager and interfaces, which a menu built on
    DirectFB loads at run time."""
    root = "/usr/lib/%s/directfb-1.7-7" % multiarch
    if not os.path.isdir(root):
        raise Skip("DirectFB's modules are not installed in %s" % root)
    for part in ("systems/libdirectfb_fbdev.so", "inputdrivers", "wm", "interfaces"):
        path = os.path.join(root, part)
        files = [path] if os.path.isfile(path) else sorted(glob.glob(os.path.join(path, "**", "*.so"), recursive=True))
        for source in files:
            libraries.add(source, source)


def tslib_library_package():
    """The armhf package of tslib's library that libts-bin needs: libts0, or
    libts0t64 where its ABI took a 64-bit time_t (Debian 13)."""
    try:
        depends = run(["apt-cache", "depends", "libts-bin:armhf"])
    except (OSError, subprocess.CalledProcessError) as failure:
        raise Skip("apt-cache depends libts-bin:armhf failed: %s" % failure)
    match = re.search(r"Depends: (libts0\S*?)(:armhf)?\s", depends)
    if not match:
        raise Skip("apt-cache knows no tslib library behind libts-bin:armhf (is the armhf architecture added?)")
    return match.group(1) + ":armhf"


def add_tslib(image, libraries, machine, cache, out):
    """tslib's library and plugins, as Debian's libts-bin brings them in, and ts_points built against that
    library."""
    plugins = "usr/lib/%s/ts0" % machine["multiarch"]
    library = "/usr/lib/%s/libts.so.0" % machine["multiarch"]
    if machine["multiarch"] == "x86_64-linux-gnu":
        root = "/"
        if not os.path.exists(library):
            raise Skip("tslib is not installed (package libts-bin)")
    else:
        root = os.path.join(cache, "tslib-root")
        unpack_once(apt_download(tslib_library_package(), cache), root)
    # At its guest path, whichever root it comes from.
    found = os.path.realpath(os.path.join(root, library.lstrip("/")))
    libraries.add(library, found, 0o755)
    libraries.done.add(os.path.basename(library))
    for plugin in sorted(glob.glob(os.path.join(root, plugins, "*.so"))):
        libraries.add("/" + plugins + "/" + os.path.basename(plugin), plugin, 0o644)
    ts_points = os.path.join(out, "ts_points")
    # A 64-bit time_t as Debian 13 builds tslib on 32-bit machines; the
    # samples' fields that ts_points reads come before the time.
    run([compiler_of(machine), "-O2", "-Wall", "-Wextra", "-Werror", "-D_FILE_OFFSET_BITS=64", "-D_TIME_BITS=64",
         "-o", ts_points, os.path.join(HERE, "ts_points.c"), found])
    libraries.add(TS_POINTS_PATH, ts_points, 0o755)


def compiler_of(machine):
    compiler = machine["compiler"]
    if not shutil.which(compiler):
        raise Skip("%s is not installed" % compiler)
    return compiler


def build_helper(machine, source, out):
    helper = os.path.join(out, "vm_helper")
    run([compiler_of(machine), "-static", "-Os", "-Wall", "-Wextra", "-Werror", "-o", helper, source])
    return helper


def bring_up_to_date(build_dir, program):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        raise Skip("no cross build in %s: run scripts/cross-build first" % build_dir)
    built = subprocess.run(["cmake", "--build", build_dir, "--target", os.path.basename(program)],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("the cross build in %s failed:\n%s%s" % (build_dir, built.stdout, built.stderr))


def build(args):
    machine = MACHINES[args.arch]
    if args.cross_build_dir:
        bring_up_to_date(args.cross_build_dir, args.program)
    if not os.path.exists(args.program):
        raise Skip("no %s menu at %s" % (args.arch, args.program))
    cache = args.cache or os.path.join(args.out, "cache")
    os.makedirs(args.out, exist_ok=True)
    image = Cpio()
    # Busybox links its programs into these; the others are mount points.
    for folder in ("/bin", "/sbin", "/usr/bin", "/usr/sbin", "/proc", "/sys", "/dev", "/tmp", "/etc", "/root"):
        image.directory(folder)
    image.char_device("/dev/console", 5, 1)

    image.copy("/bin/busybox", busybox(machine, cache), 0o755)
    for link in ("/init", "/bin/sh", "/sbin/init", "/usr/sbin/reboot"):
        image.symlink(link, "/bin/busybox")
    image.copy("/etc/inittab", os.path.join(HERE, "guest", "inittab"))
    image.copy("/etc/rc", os.path.join(HERE, "guest", "rc"), 0o755)
    image.copy("/sbin/agent", os.path.join(HERE, "guest", "agent"), 0o755)
    image.file("/etc/profile", ("export PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                                "export HOME=/root\n").encode())

    kernel, module_root, version = debian_kernel(machine, cache)
    add_modules(image, machine, module_root, version)

    libraries = Libraries(image, machine["multiarch"])
    libraries.add(MENU_PATH, args.program, 0o755)
    for program in args.also_program:
        libraries.add(os.path.join(os.path.dirname(MENU_PATH), os.path.basename(program)), program, 0o755)
    if any(name.startswith("libdirectfb") for program in [args.program, *args.also_program]
           for name in elf_dynamic(program)[1]):
        add_directfb(libraries, machine["multiarch"])
    image.copy(args.font_file, font_source(args.font_file), 0o644)
    image.copy(WRAPPER_PATH, args.wrapper, 0o755)
    image.copy(HELPER_PATH, build_helper(machine, args.helper_source, args.out), 0o755)
    add_tslib(image, libraries, machine, cache, args.out)

    with open(os.path.join(args.out, "initramfs.part"), "wb") as out:
        image.write(out)
    os.replace(os.path.join(args.out, "initramfs.part"), os.path.join(args.out, "initramfs"))
    shutil.copyfile(kernel, os.path.join(args.out, "kernel"))
    print("%s machine: kernel %s, %d files in the initramfs" % (args.arch, version, len(image.entries)))


def font_source(font_file):
    """The font that the build uses, where this machine has it at its device path; else Debian's copy of
    DirectFB's decker font."""
    if os.path.isfile(font_file):
        return font_file
    found = sorted(glob.glob("/usr/share/directfb-*/decker.ttf"))
    if not found:
        raise Skip("neither %s nor a decker.ttf under /usr/share/directfb-*/ (package libdirectfb-1.7-7)"
                   % font_file)
    return found[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("arch", choices=sorted(MACHINES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--wrapper", required=True)
    parser.add_argument("--helper-source", required=True)
    parser.add_argument("--font-file", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cache")
    parser.add_argument("--cross-build-dir")
    parser.add_argument("--also-program", action="append", default=[])
    args = parser.parse_args()
    try:
        build(args)
    except Skip as reason:
        print("SKIP: %s" % reason)
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
