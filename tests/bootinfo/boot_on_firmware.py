#!/usr/bin/env python3
"""Boots bootinfo.efi on UEFI firmware (through tools/boot-bootinfo) and
checks the report on the serial console.

  boot_manager: AAVMF's boot manager starts \\EFI\\BOOT\\BOOTAA64.EFI; once
                the report is out, the firmware must go on to its next boot
                option, which it does only after a successful exit.
  uefi_shell:   AAVMF's shell runs "bootinfo.efi some options" from
                startup.nsh, then echoes the exit status.
  u_boot_scan:  U-Boot's boot scan finds \\EFI\\BOOT\\BOOTAA64.EFI on the FAT
                partition of an MBR disk and starts it; U-Boot reports an
                error status as "## Application failed" before its scan
                script goes on.

qemu is stopped as soon as the awaited text is seen, or after the time limit.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

TIME_LIMIT_S = 120
OPTIONS = "some options"

# Escape sequences of the firmware's terminal driver.
ANSI = re.compile(r"\x1b(\[[0-9;=?]*[A-Za-z]|[()][A-Z0-9])")

TABLE_LINE = r"(?:Have device tree|Have ACPI 2\.0 table|Have SMBIOS table)\r\n"
DEVICE_PATH = r"PciRoot\(0x0\)/Pci\(0x[0-9A-F]+,0x0\)[^\r\n]*"


def report_pattern(options, file_path, revision=r"2\.\d+(?:\.\d)?",
                   tables=r"(?:" + TABLE_LINE + r")+", boot_device=DEVICE_PATH):
    return re.compile(
        r"Hello, world!\r\n"
        r"Running on UEFI " + revision + r"\r\n"
        r"(?P<tables>" + tables + r")"
        r"Load options: " + options + r"\r\n"
        r"File path: " + file_path + r"\r\n"
        r"Boot device: " + boot_device + r"\r\n")


# What U-Boot (Debian's qemu_arm64 build) provides: UEFI 2.10, an SMBIOS table
# and the device tree it was given, in that order, no ACPI; device paths below
# its own vendor nodes for the root and the virtio block device; the partition
# as an HD() node with the MBR disk signature, start and size in sectors.
UBOOT_DISK_SIGNATURE = "0x5350494e"
UBOOT_ROOT_GUID = "e61d73b9-a384-4acc-aeab-82e828f3628b"
UBOOT_VIRTIO_GUID = "63293792-adf5-9325-b99f-4e0e455c1b1e"
UBOOT_PARTITION = "HD(1,MBR," + UBOOT_DISK_SIGNATURE + ",0x800,0xf800)"


RUNS = {
    "boot_manager": {
        "options": None,
        "report": report_pattern(r"<none>", re.escape("\\EFI\\BOOT\\BOOTAA64.EFI")),
        # After a successful Exit the boot manager simply moves on; an error
        # status would make it print "failed to start" first.
        "after": re.compile(r"\r\nBdsDxe: (?P<next>loading|failed to start) Boot"),
        "status_ok": lambda m: m.group("next") == "loading",
    },
    "uefi_shell": {
        "options": OPTIONS,
        "report": report_pattern(re.escape("bootinfo.efi " + OPTIONS), re.escape("\\bootinfo.efi")),
        "after": re.compile(r"echo %lasterror%\r\n(?P<status>0x[0-9A-Fa-f]+)\r\n"),
        "status_ok": lambda m: int(m.group("status"), 16) == 0,
    },
    "u_boot_scan": {
        "boot_args": ["--firmware", "u-boot", "--disk-signature", UBOOT_DISK_SIGNATURE],
        # U-Boot's console puts a CR before every LF, the image's own too.
        "lf_adds_cr": True,
        "options": None,
        "report": report_pattern(
            r"<none>", re.escape("/efi\\boot\\bootaa64.efi"), revision=re.escape("2.10"),
            tables=re.escape("Have SMBIOS table\r\nHave device tree\r\n"),
            boot_device=re.escape("/VenHw(" + UBOOT_ROOT_GUID + ")/VenHw(" + UBOOT_VIRTIO_GUID
                                  + ",00)/" + UBOOT_PARTITION)),
        "after": re.compile(r"\r\n(?P<failed>## Application failed, r = \d+\r\n)?"
                            r"EFI LOAD FAILED: continuing\.\.\."),
        "status_ok": lambda m: m.group("failed") is None,
    },
}


def read_console(path, lf_adds_cr=False):
    try:
        with open(path, "rb") as f:
            raw = f.read().decode("latin-1")
    except FileNotFoundError:
        return ""
    if lf_adds_cr:
        raw = raw.replace("\r\r\n", "\r\n")
    return ANSI.sub("", raw)


def boot(run, image, boot_command, workdir):
    serial = os.path.join(workdir, "serial.log")
    command = [boot_command, *run.get("boot_args", []), "--image", image, "--serial", serial]
    if run["options"] is not None:
        command += ["--options", run["options"]]
    process = subprocess.Popen(command, start_new_session=True)
    deadline = time.monotonic() + TIME_LIMIT_S
    console = ""
    try:
        while time.monotonic() < deadline and process.poll() is None:
            console = read_console(serial, run.get("lf_adds_cr", False))
            report = run["report"].search(console)
            if report and run["after"].search(console, report.end() - 2):
                break
            time.sleep(0.5)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
    return read_console(serial, run.get("lf_adds_cr", False))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", choices=sorted(RUNS), required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--boot-command", required=True)
    args = parser.parse_args()
    run = RUNS[args.run]

    with tempfile.TemporaryDirectory() as workdir:
        start = time.monotonic()
        console = boot(run, args.image, args.boot_command, workdir)
        elapsed = time.monotonic() - start

    report = run["report"].search(console)
    if not report:
        print(console)
        print(f"FAIL: no complete report on the serial console after {elapsed:.0f} s")
        return 1
    after = run["after"].search(console, report.end() - 2)
    if not after:
        print(console)
        print("FAIL: the firmware did not go on after the report")
        return 1
    print(report.group(0).replace("\r\n", "\n"), end="")
    print(f"[{args.run}] {after.group(0).strip()!r} after {elapsed:.0f} s")
    if not run["status_ok"](after):
        print("FAIL: the exit status is not EFI_SUCCESS")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
