"""What of tools/mac-check a Linux machine can try: that it refuses at once,
with one clear line, anywhere but on a Mac with what it needs, and the form
of its verdict.

mac_check_test.py MAC_CHECK
"""

import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

MAC_CHECK = sys.argv.pop(1)


class MacCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.tools = os.path.join(self.folder, "bin")
        os.mkdir(self.tools)
        self.scratch = os.path.join(self.folder, "tmp")
        os.mkdir(self.scratch)

    def fake(self, name, script):
        path = os.path.join(self.tools, name)
        with open(path, "w") as file:
            file.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, stat.S_IRWXU)

    def check(self, arguments=(), faked=False):
        environment = dict(os.environ, TMPDIR=self.scratch)
        if faked:
            environment["PATH"] = self.tools + os.pathsep + environment["PATH"]
        started = time.monotonic()
        result = subprocess.run([MAC_CHECK] + list(arguments), capture_output=True, text=True,
                                env=environment, stdin=subprocess.DEVNULL, timeout=30)
        return result, time.monotonic() - started

    def assertRefused(self, result, seconds, line):
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, "mac-check: " + line + "\n")
        self.assertLess(seconds, 5)
        # Nothing was cloned or built.
        self.assertEqual(os.listdir(self.scratch), [])

    def test_refuses_at_once_off_a_mac(self):
        for arguments in ([], ["--long"], ["--identity", "X", "--team", "ABCDE12345"]):
            with self.subTest(arguments):
                result, seconds = self.check(arguments)
                self.assertRefused(result, seconds,
                                   "runs only on a Mac (macOS 12 or later, Xcode command-line"
                                   f" tools, CMake); this is {os.uname().sysname}")

    def test_refuses_a_mac_older_than_macos_12_or_without_its_tools(self):
        self.fake("uname", 'echo Darwin')
        self.fake("sw_vers", 'echo 11.7.10')
        result, seconds = self.check(faked=True)
        self.assertRefused(result, seconds, "needs macOS 12 or later; this is macOS 11.7.10")

        self.fake("sw_vers", 'echo 14.5')
        for tool in ["xcrun", "clang", "cmake", "git", "python3", "codesign", "lipo"]:
            self.fake(tool, "exit 0")
        result, seconds = self.check(faked=True)
        self.assertRefused(result, seconds,
                           "vtool not found (Xcode's command-line tools, CMake)")

    def test_refuses_an_identity_without_a_team(self):
        self.fake("uname", 'echo Darwin')
        result, seconds = self.check(["--identity", "Developer ID Application: X (T)"],
                                     faked=True)
        self.assertRefused(result, seconds, "--identity and --team go together")

    def results(self, lines):
        path = os.path.join(self.folder, "results")
        with open(path, "w") as file:
            file.write("mac-check\t0123456789ab\t2026-01-02 03:04 UTC\n")
            file.write("".join("\t".join(line) + "\n" for line in lines))
        return path

    def test_verdict_lists_each_step_and_closes_with_the_counts(self):
        path = self.results([
            ("INFO", "host", "macOS 14.5 (23F79), arm64"),
            ("PASS", "universal build", "com.example.orvane.check1, warnings as errors"),
            ("FAIL", "status in the wrapper, pipes",
             '{"location":"granted","notifications":"unknown"}, exit 1'),
            ("SKIP", "timeout, another application in front", "run with --long"),
            ("PASS", "crash reports", "none"),
        ])
        result, _ = self.check(["--verdict", path])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "\n".join([
            "### tools/mac-check: orvane-helper 0123456789ab, 2026-01-02 03:04 UTC",
            "```",
            "INFO  host: macOS 14.5 (23F79), arm64",
            "PASS  universal build: com.example.orvane.check1, warnings as errors",
            'FAIL  status in the wrapper, pipes: {"location":"granted","notifications":"unknown"},'
            " exit 1",
            "SKIP  timeout, another application in front: run with --long",
            "PASS  crash reports: none",
            "```",
            "mac-check: 5 steps, 2 PASS, 1 FAIL, 1 SKIP, 1 INFO: FAIL",
        ]) + "\n")

    def test_verdict_passes_only_where_nothing_failed(self):
        cases = {
            "passes and skips": ([("PASS", "a", "x"), ("SKIP", "b", "y"), ("INFO", "c", "z")], 0,
                                 "mac-check: 3 steps, 1 PASS, 0 FAIL, 1 SKIP, 1 INFO: PASS"),
            "one failure among passes": ([("PASS", "a", "x"), ("FAIL", "b", "y")], 1,
                                         "mac-check: 2 steps, 1 PASS, 1 FAIL, 0 SKIP, 0 INFO: FAIL"),
            "no steps": ([], 0, "mac-check: 0 steps, 0 PASS, 0 FAIL, 0 SKIP, 0 INFO: PASS"),
        }
        for name, (lines, status, closing) in cases.items():
            with self.subTest(name):
                result, _ = self.check(["--verdict", self.results(lines)])
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout.splitlines()[-1], closing)

    def test_verdict_without_a_readable_results_file_is_refused(self):
        for arguments in (["--verdict"], ["--verdict", os.path.join(self.folder, "none")]):
            with self.subTest(arguments):
                result, _ = self.check(arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("mac-check: usage: "), result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
