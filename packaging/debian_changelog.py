#!/usr/bin/env python3
"""Writes the Debian changelog of the packages from CHANGELOG.md.

    debian_changelog.py CHANGELOG.md SOURCE "NAME <ADDRESS>" OUT

Each "## VERSION (YYYY-MM-DD HH:MM)" heading (the time in UTC) becomes an
entry of the source package SOURCE, each "- " item (with its indented
continuation lines) a "  * " paragraph filled to 80 columns, signed by the
maintainer at that time. What comes before the first heading is the file's introduction and is
left out.
"""
import datetime
import email.utils
import re
import sys
import textwrap

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2} \d{2}:\d{2})\)$")
HEADING_FORM = "'## VERSION (YYYY-MM-DD HH:MM)'"


def entries(lines):
    """(version, time, [item texts]) per heading, the newest first."""
    found, entry = [], None
    for number, line in enumerate(lines, 1):
        heading = HEADING.match(line)
        if heading:
            when = datetime.datetime.fromisoformat(heading[2]).replace(tzinfo=datetime.timezone.utc)
            entry = (heading[1], when, [])
            found.append(entry)
        elif line.startswith("## "):
            raise ValueError(f"line {number}: a heading is {HEADING_FORM}")
        elif entry and line.startswith("- "):
            entry[2].append(line[2:].strip())
        elif entry and line.startswith("  ") and entry[2]:
            entry[2][-1] += " " + line.strip()
        elif entry and line.strip():
            raise ValueError(f"line {number}: not a '- ' item or its continuation")
    if not found:
        raise ValueError(f"no {HEADING_FORM} heading")
    return found


def debian_changelog(text, source, maintainer):
    out = []
    for version, when, items in entries(text.splitlines()):
        out += [f"{source} ({version}) unstable; urgency=medium", ""]
        out += [textwrap.fill(item, 80, initial_indent="  * ", subsequent_indent="    ") for item in items]
        out += ["", f" -- {maintainer}  {email.utils.format_datetime(when)}", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) != 5:
        sys.exit('usage: debian_changelog.py CHANGELOG.md SOURCE "NAME <ADDRESS>" OUT')
    changelog, source, maintainer, out = argv[1:]
    with open(changelog, encoding="utf-8") as f:
        try:
            text = debian_changelog(f.read(), source, maintainer)
        except ValueError as e:
            sys.exit(f"{changelog}: {e}")
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
