"""Tries the macOS workflow's run check (platform/macos/ci/check_run.py) on
fake helpers that keep or break the contract in one way each, and on the
stand-in.

check_run_test.py CHECK_RUN STANDIN
"""

import importlib.util
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK_RUN, STANDIN = (os.path.abspath(path) for path in sys.argv[1:3])
del sys.argv[1:3]

_found = importlib.util.spec_from_file_location("check_run", CHECK_RUN)
_check_run = importlib.util.module_from_spec(_found)
_found.loader.exec_module(_check_run)
# A `location 1` run that ends half a second past what the check allows it.
PAST_ONE_SECOND = 1 + _check_run.START_UP_SECONDS + 0.5

FALLBACK = '{"location":"denied","notifications":"unknown"}'
PERMISSION = '{"location":"granted","notifications":"not-determined"}'
FIX = '{"latitude":-33.8688197,"longitude":151.2092955,"accuracyMetres":35.0}'
PREFIX = "[orvane-helper] "

# A helper that writes OUT and ERR, waits WAIT seconds (the run's length is
# what some cases are about), then ends with CODE, or with SIGABRT for
# "abort".
FAKE_HELPER = textwrap.dedent("""\
    #!/bin/sh
    printf '%s' "$FAKE_OUT"
    printf '%s' "$FAKE_ERR" >&2
    [ "$FAKE_WAIT" = 0 ] || sleep "$FAKE_WAIT"
    [ "$FAKE_CODE" = abort ] && kill -ABRT $$
    exit "$FAKE_CODE"
    """)


class CheckRun(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.fake = os.path.join(folder, "orvane-helper")
        with open(self.fake, "w") as file:
            file.write(FAKE_HELPER)
        os.chmod(self.fake, stat.S_IRWXU)

    def verdict(self, kind, arguments, out="", err="", code=0, wait=0, executable=None,
                environment=None, summary=None):
        env = dict(os.environ, FAKE_OUT=out, FAKE_ERR=err, FAKE_CODE=str(code),
                   FAKE_WAIT=str(wait), **(environment or {}))
        options = ["--summary", summary] if summary else []
        result = subprocess.run(
            [sys.executable, "-B", CHECK_RUN] + options + [kind, executable or self.fake]
            + arguments, capture_output=True, text=True, env=env)
        return result.returncode, result.stdout

    def test_runs_that_keep_the_contract_pass(self):
        cases = {
            "fallback at once": ("fallback-at-once", ["status"], FALLBACK + "\n", "", 1, 0),
            "permission line": ("status", ["status"], PERMISSION + "\n", "", 0, 0),
            "fallback line": ("status", ["status"], FALLBACK + "\n", "", 1, 0),
            "fix line": ("location", ["location", "1"], FIX + "\n",
                         PREFIX + "status at start: 3\n", 0, 0),
            "denied line, no diagnostic": ("location", ["location", "1"],
                                           '{"error":"denied"}\n', "", 1, 0),
            "timeout line after the requested wait": (
                "location", ["location", "1"], '{"error":"timeout"}\n',
                PREFIX + "status at start: 3\n", 1, 1.2),
        }
        for name, (kind, arguments, out, err, code, wait) in cases.items():
            with self.subTest(name):
                status, report = self.verdict(kind, arguments, out, err, code, wait)
                self.assertEqual(status, 0, report)

    def test_runs_that_break_the_contract_fail(self):
        cases = {
            "fallback with status 0": ("fallback-at-once", ["status"], FALLBACK + "\n", "", 0,
                                       0, "exit status 0 does not go with"),
            "fallback waited out": ("fallback-at-once", ["status"], FALLBACK + "\n", "", 1, 2.5,
                                    "more than its 2 s"),
            "a diagnostic in the status run": (
                "fallback-at-once", ["status"], FALLBACK + "\n",
                PREFIX + "error: uncaught exception NSInternalInconsistencyException: x\n", 1, 0,
                "standard error is not empty"),
            "no line, aborted": ("status", ["status"], "", "Terminating app\n", "abort", 0,
                                 "ended by a signal"),
            "two lines": ("status", ["status"], PERMISSION + "\n" + PERMISSION + "\n", "", 0, 0,
                          "not exactly one line"),
            "no final line feed": ("status", ["status"], PERMISSION, "", 0, 0,
                                   "not exactly one line"),
            "a location line in the status run": ("status", ["status"], FIX + "\n", "", 0, 0,
                                                  "neither the permission nor the fallback"),
            "timeout past the requested wait": (
                "location", ["location", "1"], '{"error":"timeout"}\n',
                PREFIX + "status at start: 3\n", 1, PAST_ONE_SECOND,
                f"more than its {1 + _check_run.START_UP_SECONDS:g} s"),
            "a diagnostic without the prefix": (
                "location", ["location", "1"], FIX + "\n", "status at start: 3\n", 0, 0,
                "without the prefix"),
            "a fix with six digits": (
                "location", ["location", "1"],
                '{"latitude":-33.868820,"longitude":151.209296,"accuracyMetres":35.0}\n', "", 0,
                0, "not one of the location run's lines"),
            "status 0 with the timeout line": (
                "location", ["location", "1"], '{"error":"timeout"}\n', "", 0, 0,
                "exit status 0 does not go with"),
        }
        for name, (kind, arguments, out, err, code, wait, reason) in cases.items():
            with self.subTest(name):
                status, report = self.verdict(kind, arguments, out, err, code, wait)
                self.assertEqual(status, 1, report)
                self.assertIn(reason, report)

    def test_the_summary_says_which_line_came_and_what_it_proves(self):
        cases = {
            "the permission line": (
                "status", ["status"], PERMISSION + "\n", 0,
                f"the permission line `{PERMISSION}`, exit status 0, S: the notification"
                " center answered."),
            "the fallback line, waited out": (
                "status", ["status"], FALLBACK + "\n", 1,
                f"the fallback line `{FALLBACK}`, exit status 1, S: the notification center did"
                " not answer; this proves only the five-second bound."),
            "the fallback line at once": (
                "fallback-at-once", ["status"], FALLBACK + "\n", 1,
                f"the fallback line `{FALLBACK}`, exit status 1, S: no notification center was"
                " asked."),
            "the fix line": (
                "location", ["location", "1"], FIX + "\n", 0,
                f"the fix line `{FIX}`, exit status 0, S: a fix came."),
            "two lines": (
                "status", ["status"], PERMISSION + "\n" + PERMISSION + "\n", 0,
                f"the permission line `{PERMISSION}`, exit status 0, S: the notification"
                " center answered. Broke the contract: standard output is not exactly one"
                f" line: {PERMISSION + chr(10) + PERMISSION + chr(10)!r}."),
            "no line": (
                "status", ["status"], "", 1,
                "no report line, exit status 1, S: standard output begins with no report line."
                " Broke the contract: standard output is not exactly one line: ''; exit status"
                " 1 does not go with ''; '' is neither the permission nor the fallback line."),
        }
        for name, (kind, arguments, out, code, expected) in cases.items():
            with self.subTest(name):
                summary = os.path.join(os.path.dirname(self.fake), "summary.md")
                # The job's summary already holds what earlier steps wrote.
                with open(summary, "w") as file:
                    file.write("### Earlier\n")
                _, report = self.verdict(kind, arguments, out, "", code, summary=summary)
                with open(summary) as file:
                    written = re.sub(r"\d+\.\d\d s", "S", file.read())
                command = " ".join(["orvane-helper"] + arguments)
                # A status run inside the bundle that fell back is a warning.
                warned = name == "the fallback line, waited out"
                mark = ":warning: " if warned else ""
                self.assertEqual(written, f"### Earlier\n- {mark}`{command}`: {expected}\n")
                self.assertEqual("::warning title=No answer from the notification center::"
                                 in report, warned, report)

    def test_the_undetermined_permission_allows_ninety_seconds(self):
        # Only the bound is looked at: the run itself is quick.
        status, report = self.verdict("location", ["location", "1"], '{"error":"timeout"}\n',
                                      PREFIX + "status at start: 0\n", 1,
                                      PAST_ONE_SECOND)
        self.assertEqual(status, 0, report)

    def test_the_stand_in_keeps_the_contract(self):
        cases = {
            "status": ("status", ["status"], ""),
            "location": ("location", ["location", "1"], "at 0.1 fixes 1 2 3 0\n"),
            "location, denied": ("location", ["location", "1"], "location 2\n"),
        }
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name, (kind, arguments, scenario) in cases.items():
            with self.subTest(name):
                path = os.path.join(folder, name + ".scenario")
                with open(path, "w") as file:
                    file.write(scenario)
                status, report = self.verdict(kind, arguments, executable=STANDIN,
                                              environment={"ORVANE_STANDIN_SCENARIO": path})
                self.assertEqual(status, 0, report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
