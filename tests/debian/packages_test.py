#!/usr/bin/env python3
"""The Debian packages of a build tree, unpacked and used where they lie.

    packages_test.py make --build BUILD --cpack CPACK --work WORK
    packages_test.py lintian --work WORK
    packages_test.py use --work WORK --reference-tool TOOL --reference-bundle BUNDLE
                         [--sysroot SYSROOT --emulator QEMU] [TEST...]

`make` packs BUILD with CPack into WORK/debs and unpacks each package with
dpkg-deb -x into its own fresh folder WORK/stage/PACKAGE: nothing is
installed into the machine. `lintian` checks every package. `use` runs the
unpacked tool and bundle (arm64 ones under QEMU with SYSROOT, whose
lv2apply, lv2info and lv2ls are Debian's arm64 builds) and compares what
they make with the reference: the native build's tool and bundle, the latter
in Debian's native LV2 hosts.
"""
import argparse
import gzip
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PLUGIN_URI = "urn:spindrift:reverb"

# libsamplerate converts around the reverb at other rates than 48 kHz, built
# for each architecture by its own compiler. Measured, the arm64 and amd64
# outputs were identical on Debian 12; a difference up to 1e-5 of full scale
# (-100 dB) per sample would still be accepted.
RESAMPLED_TOLERANCE = 1e-5


def run(argv, **kwargs):
    """The finished process; a failure shows the command and its stderr."""
    done = subprocess.run([str(a) for a in argv], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, argv))} exited with {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done


def deb_field(deb, field):
    return run(["dpkg-deb", "-f", deb, field]).stdout.strip()


def make(args):
    work = Path(args.work)
    run(["rm", "-rf", work])
    run([args.cpack, "-B", work / "debs"], cwd=args.build)
    debs = sorted((work / "debs").glob("*.deb"))
    if not debs:
        sys.exit(f"cpack made no package in {work / 'debs'}")
    (work / "stage").mkdir()
    for deb in debs:
        run(["dpkg-deb", "-x", deb, work / "stage" / deb_field(deb, "Package")])


def lintian(args):
    debs = sorted(Path(args.work, "debs").glob("*.deb"))
    sys.exit(subprocess.run(["lintian", "--fail-on", "error,warning"] + debs).returncode)


def write_burst(path, rate, frames):
    """A 32-bit float stereo WAV file: a burst of two tones (a quarter of a
    second at most), then silence."""
    data = bytearray()
    for n in range(frames):
        on = n < rate // 4
        left = 0.5 * math.sin(2 * math.pi * 440 * n / rate) if on else 0.0
        right = 0.4 * math.sin(2 * math.pi * 697 * n / rate) if on else 0.0
        data += struct.pack("<ff", left, right)
    fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def float_samples(path):
    """The samples of a 32-bit float WAV file (as lv2apply writes them)."""
    b = Path(path).read_bytes()
    at = 12
    while at + 8 <= len(b):
        chunk, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        if chunk == b"fmt ":
            fmt, _, _, _, _, bits = struct.unpack_from("<HHIIHH", b, at + 8)
            if (fmt, bits) != (3, 32):
                raise AssertionError(f"{path}: not 32-bit float samples")
        if chunk == b"data":
            return struct.unpack_from(f"<{size // 4}f", b, at + 8)
        at += 8 + size + (size & 1)
    raise AssertionError(f"{path}: no data chunk")


def description(lv2info, lv2_dir):
    """lv2info's values, sorted (lilv lists presets, scale points and a
    port's types in no fixed order), with the LV2 path's folder as LV2."""
    lines = lv2info.replace(f"file://{lv2_dir}/", "file://LV2/").splitlines()
    return sorted(re.sub(r"^[A-Z][A-Za-z ]*:", "", line.strip()).strip() for line in lines)


class UnpackedPackages(unittest.TestCase):
    args = None  # set by main()

    @classmethod
    def setUpClass(cls):
        a = cls.args
        stage = Path(a.work, "stage")
        cls.tool = stage / "spindrift" / "usr" / "bin" / "spindrift"
        cls.lv2_dir = next((stage / "spindrift-lv2" / "usr" / "lib").glob("*/lv2"))
        cls.guest = [a.emulator, "-L", a.sysroot] if a.sysroot else []
        cls.host_dir = Path(a.sysroot, "usr", "bin") if a.sysroot else Path("/usr/bin")
        if a.sysroot and not (cls.host_dir / "lv2apply").exists():
            raise AssertionError(f"no arm64 LV2 hosts in {a.sysroot}: run tools/setup")
        if not Path(a.reference_tool).exists() or not Path(a.reference_bundle).is_dir():
            raise unittest.SkipTest(f"no native build to compare with: {a.reference_tool}")
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.scratch.name)
        # An LV2 path that holds only the reference bundle.
        cls.reference_lv2_dir = cls.dir / "reference-lv2"
        cls.reference_lv2_dir.mkdir()
        (cls.reference_lv2_dir / "spindrift.lv2").symlink_to(Path(a.reference_bundle).resolve())

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def unpacked(self, *args, **kwargs):
        return run(self.guest + [self.tool, *args], cwd=self.dir, **kwargs)

    def lv2_host(self, program, lv2_dir, *args):
        """Debian's `program` of the packages' architecture, or the native one."""
        env = dict(os.environ, LV2_PATH=str(lv2_dir))
        if lv2_dir == self.reference_lv2_dir:
            return run([Path("/usr/bin", program), *args], env=env, cwd=self.dir)
        return run(self.guest + [self.host_dir / program, *args], env=env, cwd=self.dir)

    def test_one_version_everywhere(self):
        version = self.unpacked("--version").stdout.removeprefix("spindrift ").strip()
        self.assertRegex(version, r"^\d+\.\d+\.\d+$")
        for deb in Path(self.args.work, "debs").glob("*.deb"):
            self.assertEqual(deb_field(deb, "Version"), version, deb.name)
            doc = Path(self.args.work, "stage", deb_field(deb, "Package"), "usr", "share", "doc",
                       deb_field(deb, "Package"))
            with gzip.open(doc / "changelog.gz", "rt") as changelog:
                self.assertTrue(changelog.readline().startswith(f"spindrift ({version}) "), deb.name)
        doc = self.tool.parents[1] / "share" / "doc" / "spindrift"
        newest = re.search(r"^## (\S+) ", (doc / "CHANGELOG.md").read_text(), re.M)
        self.assertEqual(newest[1], version)
        turtle = (self.lv2_dir / "spindrift.lv2" / "spindrift.ttl").read_text()
        _, minor, micro = version.split(".")
        self.assertRegex(turtle, rf"lv2:minorVersion {minor} ;")
        self.assertRegex(turtle, rf"lv2:microVersion {micro} ;")

    def test_tool_renders_with_its_own_module_as_the_native_build(self):
        write_burst(self.dir / "in.wav", 48000, 24000)
        commands = {
            "render": ["render", self.dir / "in.wav", "OUT", "--tail", "1"],
            "ir": ["ir", "OUT", "--dwell", "40", "--tail", "2"],
        }
        for name, command in commands.items():
            with self.subTest(name):
                unpacked, reference = self.dir / f"{name}.unpacked.wav", self.dir / f"{name}.native.wav"
                out = self.unpacked(*[unpacked if a == "OUT" else a for a in command], "-q")
                ref = run([self.args.reference_tool] + [reference if a == "OUT" else a for a in command] + ["-q"])
                self.assertEqual(unpacked.read_bytes(), reference.read_bytes())
                self.assertEqual(out.stdout, ref.stdout)

    def test_lv2_hosts_find_the_bundle_and_its_presets(self):
        self.assertEqual(self.lv2_host("lv2ls", self.lv2_dir).stdout, PLUGIN_URI + "\n")
        info = self.lv2_host("lv2info", self.lv2_dir, PLUGIN_URI).stdout
        reference = self.lv2_host("lv2info", self.reference_lv2_dir, PLUGIN_URI).stdout
        self.assertEqual(description(info, self.lv2_dir), description(reference, self.reference_lv2_dir))
        presets = info.split("Presets:", 1)[1].split("Port 0:", 1)[0].split()
        help_text = self.unpacked("--help").stdout
        labels = re.findall(r"^    [a-z]+ +([^:]+):", help_text, re.M)
        self.assertGreater(len(labels), 0)
        for label in labels:
            self.assertIn(label, " ".join(presets))

    def test_lv2apply_renders_as_the_native_bundle_in_native_lv2apply(self):
        tolerance = RESAMPLED_TOLERANCE if self.args.sysroot else 0.0
        for rate, allowed in ((48000, 0.0), (44100, tolerance), (96000, tolerance)):
            with self.subTest(rate=rate):
                source = self.dir / f"apply{rate}.wav"
                write_burst(source, rate, rate // 2)
                outs = []
                for lv2_dir in (self.lv2_dir, self.reference_lv2_dir):
                    out = self.dir / f"apply{rate}.{lv2_dir.name}.wav"
                    self.lv2_host("lv2apply", lv2_dir, "-i", source, "-o", out, PLUGIN_URI)
                    outs.append(float_samples(out))
                unpacked, reference = outs
                self.assertEqual(len(unpacked), rate)  # two channels, half a second
                self.assertEqual(len(unpacked), len(reference))
                worst = max(abs(a - b) for a, b in zip(unpacked, reference))
                self.assertLessEqual(worst, allowed)
                if allowed == 0.0:
                    self.assertEqual(struct.pack(f"{len(unpacked)}f", *unpacked),
                                     struct.pack(f"{len(reference)}f", *reference))
                # The reverb rings on after the burst, which ends at a quarter second.
                tail = unpacked[2 * (rate * 3 // 8):]
                self.assertGreater(max(abs(s) for s in tail), 1e-3)

    def test_manual_page_reads_clean_and_names_every_option(self):
        page = self.tool.parents[1] / "share" / "man" / "man1" / "spindrift.1.gz"
        env = dict(os.environ, LC_ALL="C", MANWIDTH="80")
        shown = run(["man", "--warnings", "-l", page], env=env)
        self.assertEqual(shown.stderr, "")
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES"):
            self.assertRegex(shown.stdout, rf"(?m)^{section}$")
        help_text = self.unpacked("--help").stdout
        options = set(re.findall(r"(?m)^ +(?:-[a-z], )?(--[a-z-]+)", help_text))
        options |= set(re.findall(r"(?m)^    ([a-z]+) ", help_text))  # the presets
        self.assertGreater(len(options), 10)
        for option in sorted(options):
            self.assertIn(option, shown.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("make")
    p.add_argument("--build", required=True)
    p.add_argument("--cpack", required=True)
    p.add_argument("--work", required=True)
    p = commands.add_parser("lintian")
    p.add_argument("--work", required=True)
    p = commands.add_parser("use")
    p.add_argument("--work", required=True)
    p.add_argument("--reference-tool", required=True)
    p.add_argument("--reference-bundle", required=True)
    p.add_argument("--sysroot")
    p.add_argument("--emulator", default="qemu-aarch64")
    args, tests = parser.parse_known_args()
    if args.command == "make":
        make(args)
    elif args.command == "lintian":
        lintian(args)
    else:
        UnpackedPackages.args = args
        unittest.main(argv=[sys.argv[0], "-v"] + [f"UnpackedPackages.{t}" for t in tests])


if __name__ == "__main__":
    main()
