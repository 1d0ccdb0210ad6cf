#!/usr/bin/env python3
"""CHANGELOG.md to the packages' Debian changelog: what is kept, how it is
laid out, and what is refused with the line that is wrong."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "packaging"))
from debian_changelog import debian_changelog  # noqa: E402

SIGNER = "A Developer <dev@example.org>"


class DebianChangelog(unittest.TestCase):
    def test_entries_newest_first_with_their_items_and_times(self):
        text = ("# Changelog\n\nAn introduction, left out.\n\n"
                "## 0.2.0 (2026-12-21 16:15)\n\n- First change,\n  continued.\n- Second.\n\n"
                "## 0.1.0 (2026-12-20 09:05)\n\n- The start.\n")
        self.assertEqual(debian_changelog(text, "pkg", SIGNER),
                         "pkg (0.2.0) unstable; urgency=medium\n\n"
                         "  * First change, continued.\n  * Second.\n\n"
                         f" -- {SIGNER}  Mon, 21 Dec 2026 16:15:00 +0000\n\n"
                         "pkg (0.1.0) unstable; urgency=medium\n\n  * The start.\n\n"
                         f" -- {SIGNER}  Sun, 20 Dec 2026 09:05:00 +0000\n")

    def test_long_items_are_filled_to_80_columns(self):
        item = " ".join(["word"] * 60)
        lines = debian_changelog(f"## 1.0.0 (2026-01-01 00:00)\n- {item}\n", "pkg", SIGNER).splitlines()
        body = [line for line in lines if line.startswith("  ")]
        self.assertGreater(len(body), 2)
        self.assertTrue(all(len(line) <= 80 for line in body), body)
        self.assertTrue(body[0].startswith("  * word") and body[1].startswith("    word"))

    def test_refusals_name_the_line(self):
        cases = [
            ("## 1.0.0 (2026-01-01)\n- x\n", "line 1: a heading is"),
            ("## 1.0.0\n- x\n", "line 1: a heading is"),
            ("## 1.0.0 (2026-01-01 00:00)\nnot an item\n", "line 2: not a '- ' item"),
            ("# Changelog\n\n- an item before any version\n", "no '## VERSION"),
            ("", "no '## VERSION"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(ValueError) as refused:
                    debian_changelog(text, "pkg", SIGNER)
                self.assertIn(message, str(refused.exception))


if __name__ == "__main__":
    unittest.main()
