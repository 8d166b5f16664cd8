"""Runs the helper once as its caller would and checks the run against the
contract: exactly one report line, the exit status that goes with it, the
diagnostics, and the time the run may take. The macOS workflow uses it on the
real helper.

check_run.py [--summary FILE] KIND EXECUTABLE [ARGUMENT...]

KIND is what the run must give:
  fallback-at-once  the fallback line and exit status 1 long before its five
                    seconds (a helper with no notification center to ask),
                    nothing on standard error
  status            the permission line with exit status 0, or the fallback
                    line with exit status 1, within five seconds, nothing on
                    standard error
  location          the fix line with exit status 0, or the denied or the
                    timeout line with exit status 1, within the wait the run
                    chose: 90 seconds when its diagnostics say the permission
                    was undetermined at the start, otherwise the requested
                    wait brought into 1 to 120 seconds; every diagnostic line
                    with the helper's prefix
With --summary, one Markdown line is added to FILE (the job's summary) saying
which report line came and what that proves: a status run may keep the
contract with either line, but only the permission line shows that the
notification center answered. Where a status run gives the fallback line,
the summary line is marked as a warning and a ::warning:: annotation is
printed, so that the job does not pass over it in silence.
Exit status 0 when the run keeps the contract, 1 with the reasons otherwise.
"""

import math
import os
import re
import subprocess
import sys
import time

WORD = r"(granted|denied|not-determined)"
PERMISSION = re.compile(r'\{"location":"' + WORD + r'","notifications":"' + WORD + r'"\}')
FALLBACK = re.compile(r'\{"location":"' + WORD + r'","notifications":"unknown"\}')
ANGLE = r"-?\d+\.\d{7}"
FIX = re.compile(r'\{"latitude":' + ANGLE + r',"longitude":' + ANGLE +
                 r',"accuracyMetres":\d+\.\d\}')
DENIED = '{"error":"denied"}'
TIMEOUT = '{"error":"timeout"}'
PREFIX = "[orvane-helper] "

# Process start and the queries made before the watchdog is armed. A hosted
# runner is cold: the first start of a new executable loads AppKit and
# CoreLocation from disk and is the first to ask the location daemon. Far
# less than the fifteen seconds the Node.js client allows beyond each bound.
START_UP_SECONDS = 3.0
# "At once": far less than the five seconds a waited-out fallback takes.
AT_ONCE_SECONDS = 2.0


def requested_wait(arguments):
    if len(arguments) < 2:
        return 20.0
    try:
        requested = float(arguments[1])
    except ValueError:
        return 20.0
    if math.isnan(requested):
        return 1.0
    return max(1.0, min(120.0, requested))


def status_of(line):
    """The exit status that goes with `line`, or None for no report line."""
    if PERMISSION.fullmatch(line) or FIX.fullmatch(line):
        return 0
    if FALLBACK.fullmatch(line) or line in (DENIED, TIMEOUT):
        return 1
    return None


def described(kind, line):
    """The name of the report line `line`, and what a run that gives it shows."""
    if PERMISSION.fullmatch(line):
        return "the permission line", "the notification center answered"
    if FALLBACK.fullmatch(line):
        if kind == "fallback-at-once":
            return "the fallback line", "no notification center was asked"
        return ("the fallback line",
                "the notification center did not answer; this proves only the five-second bound")
    if FIX.fullmatch(line):
        return "the fix line", "a fix came"
    if line == DENIED:
        return "the denied line", "the location permission is refused or location services are off"
    if line == TIMEOUT:
        return "the timeout line", "no fix came within the wait"
    return None, "standard output begins with no report line"


def unanswered(kind, line):
    """True where a status run that may ask the notification center got no answer."""
    return kind == "status" and FALLBACK.fullmatch(line) is not None


def summary_line(kind, executable, arguments, out, exit_status, seconds, problems):
    line = out.split("\n")[0]
    name, shown = described(kind, line)
    command = " ".join([os.path.basename(executable)] + arguments)
    text = "- :warning: " if unanswered(kind, line) else "- "
    text += f"`{command}`: " + (f"{name} `{line}`" if name else "no report line")
    text += f", exit status {exit_status}, {seconds:.2f} s: {shown}."
    if problems:
        text += " Broke the contract: " + "; ".join(problems) + "."
    return text + "\n"


def check(kind, arguments, out, err, exit_status, seconds):
    problems = []
    lines = out.split("\n")
    if not out.endswith("\n") or len(lines) != 2:
        problems.append(f"standard output is not exactly one line: {out!r}")
    line = lines[0]
    if exit_status is None:
        problems.append("the helper did not end by itself, or was ended by a signal")
    elif status_of(line) != exit_status:
        problems.append(f"exit status {exit_status} does not go with {line!r}")

    if kind in ("fallback-at-once", "status"):
        if err:
            problems.append(f"standard error is not empty: {err!r}")
        if kind == "fallback-at-once":
            bound = AT_ONCE_SECONDS
            if not FALLBACK.fullmatch(line):
                problems.append(f"{line!r} is not the fallback line")
        else:
            bound = 5 + START_UP_SECONDS
            if not (PERMISSION.fullmatch(line) or FALLBACK.fullmatch(line)):
                problems.append(f"{line!r} is neither the permission nor the fallback line")
    else:
        undetermined = PREFIX + "status at start: 0" in err.split("\n")
        bound = (90 if undetermined else requested_wait(arguments)) + START_UP_SECONDS
        if not (FIX.fullmatch(line) or line in (DENIED, TIMEOUT)):
            problems.append(f"{line!r} is not one of the location run's lines")
        for diagnostic in err.splitlines():
            if not diagnostic.startswith(PREFIX):
                problems.append(f"a diagnostic without the prefix: {diagnostic!r}")
    if seconds > bound:
        problems.append(f"the run took {seconds:.2f} s, more than its {bound:g} s")
    return problems


def main():
    words = sys.argv[1:]
    summary = None
    if words[:1] == ["--summary"]:
        if len(words) < 2:
            sys.exit(__doc__)
        summary, words = words[1], words[2:]
    if len(words) < 2 or words[0] not in ("fallback-at-once", "status", "location"):
        sys.exit(__doc__)
    kind, executable, arguments = words[0], words[1], words[2:]
    started = time.monotonic()
    try:
        run = subprocess.run([executable] + arguments, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=130)
        out, err, exit_status = run.stdout, run.stderr, run.returncode
    except subprocess.TimeoutExpired as expired:
        out, err, exit_status = expired.stdout or b"", expired.stderr or b"", None
    seconds = time.monotonic() - started
    out = out.decode("utf-8", "replace")
    err = err.decode("utf-8", "replace")
    if exit_status is not None and exit_status < 0:
        exit_status = None  # ended by a signal
    problems = check(kind, arguments, out, err, exit_status, seconds)
    if summary is not None:
        with open(summary, "a", encoding="utf-8") as file:
            file.write(summary_line(kind, executable, arguments, out, exit_status, seconds,
                                    problems))
    print(f"{kind}: {out.rstrip()!r}, exit status {exit_status}, {seconds:.2f} s")
    if unanswered(kind, out.split("\n")[0]):
        print("::warning title=No answer from the notification center::"
              f"{os.path.basename(executable)} {' '.join(arguments)} gave the fallback line: the"
              " notification center did not answer within five seconds, so nothing showed that"
              " it answers the bundle")
    for line in err.splitlines():
        print(f"  stderr: {line}")
    if problems:
        for problem in problems:
            print(f"  {problem}")
        sys.exit(1)


if __name__ == "__main__":
    main()
