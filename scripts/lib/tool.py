"""What the Python tools of scripts/ and packaging/ share: their option
parsing, their log lines and their runs of other programs.

A tool imports it from the folder of this file:

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
    import tool

    def main(argv):
        parser = tool.ArgumentParser(__doc__)
        parser.add_argument("dir")
        options = parser.parse_args(argv[1:])
        listing = tool.run(["msiinfo", "tables", options.dir], seconds=60,
                           check=True)
        tool.log("read %d bytes" % len(listing.stdout))
        return 0

    if __name__ == "__main__":
        tool.main(main)

- The tool's name is that of the program run (`scripts/check-bundle`:
  "check-bundle", `packaging/make_zip.py`: "make_zip"). Every line it
  writes about itself, on standard error, starts with "<name>: ".
- Exit status 2 means a usage error, as argparse's own; `Failure(text,
  status)` raised anywhere ends the tool with its line and status (1 unless
  given); `main` also ends it with 130 on an interrupt and 143 on SIGTERM.
- `run` bounds every other program in time, and ends it with everything
  it started when that time is over or when the tool itself is stopped:
  a helper left running would hold files, locks or ports of the next run.
"""

import argparse
import os
import signal
import subprocess
import sys
import unicodedata

# How long a program that was asked to end (SIGTERM) may take before it is
# killed, as scripts/lib/tool.sh's `limited` gives `timeout -k`.
KILL_GRACE_SECONDS = 10
# Standard error kept in a RunError's text: the end says why.
ERROR_TAIL_LINES = 20
# Unicode categories that `printable` escapes: control, format, surrogate,
# line and paragraph separators.
UNPRINTABLE_CATEGORIES = frozenset({"Cc", "Cf", "Cs", "Zl", "Zp"})


def name():
    """The tool's name, from the program run."""
    base = os.path.basename(sys.argv[0] if sys.argv and sys.argv[0] else "")
    return os.path.splitext(base)[0] or "tool"


def log(text):
    """One line "<name>: <text>" on standard error."""
    print("%s: %s" % (name(), text), file=sys.stderr, flush=True)


class Failure(Exception):
    """Ends the tool (through `main`) with one log line and `status`."""

    def __init__(self, text, status=1):
        super().__init__(text)
        self.text = text
        self.status = status


class RunError(Failure):
    """A program that `run` started could not run, ran out of time, or
    (with check=True) failed."""


class Stopped(BaseException):
    """SIGTERM or SIGHUP reached the tool; raised where it was, so that
    every `run` on the way out ends its program."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


class ArgumentParser(argparse.ArgumentParser):
    """argparse with the tools' conventions: the name above, the top
    comment (`doc`) as the help text, no abbreviated options (an option
    means what it spells), and a usage error as "usage: ..." and one
    "<name>: <what>" line, with exit status 2."""

    def __init__(self, doc=None, **kwargs):
        kwargs.setdefault("prog", name())
        kwargs.setdefault("description", doc)
        kwargs.setdefault("formatter_class",
                          argparse.RawDescriptionHelpFormatter)
        kwargs.setdefault("allow_abbrev", False)
        super().__init__(**kwargs)

    def error(self, message):
        self.print_usage(sys.stderr)
        log(message)
        sys.exit(2)


def printable(text):
    """`text` (a name read from outside) with what a terminal would act on
    or not show escaped, so that a line names exactly one thing: control
    and format characters (bidirectional overrides among them), line and
    paragraph separators as \\uNNNN (\\xNN below 0x100), bytes that were
    not UTF-8 (os.fsdecode's surrogate escapes) as \\xNN, a backslash as
    \\\\."""
    out = []
    for char in text:
        code = ord(char)
        if char == "\\":
            out.append("\\\\")
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02x" % (code - 0xDC00))
        elif unicodedata.category(char) in UNPRINTABLE_CATEGORIES:
            out.append("\\x%02x" % code if code < 0x100 else "\\u%04x" % code)
        else:
            out.append(char)
    return "".join(out)


def _end_group(process):
    """Ends `process` and every process of its group: SIGTERM, then
    SIGKILL after the grace time."""
    for signum, wait in ((signal.SIGTERM, KILL_GRACE_SECONDS),
                         (signal.SIGKILL, None)):
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def _tail(data):
    if isinstance(data, bytes):
        data = data.decode("utf-8", "replace")
    lines = (data or "").rstrip("\n").split("\n")
    return "\n".join(lines[-ERROR_TAIL_LINES:])


def run(args, seconds, *, input=None, check=False, text=False, cwd=None,
        env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    """Runs `args` (a list: no shell) for at most `seconds`, with `input`
    (bytes, or str with text=True) or nothing on its standard input, and
    returns its subprocess.CompletedProcess (output captured unless
    `stdout`/`stderr` say otherwise). The program gets a process group of
    its own, which the whole group of it ends with: at the time limit
    (RunError "<program> did not finish within N s: stopped"), and when
    the tool is interrupted or stopped. RunError too when it cannot be
    started, and with check=True when its exit status is not 0."""
    program = os.path.basename(str(args[0]))
    try:
        process = subprocess.Popen(
            [str(a) for a in args],
            stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
            stdout=stdout, stderr=stderr, cwd=cwd, env=env, text=text,
            start_new_session=True)
    except OSError as error:
        raise RunError("cannot run %s: %s" % (program, error.strerror))
    try:
        out, err = process.communicate(input, timeout=seconds)
    except subprocess.TimeoutExpired:
        _end_group(process)
        raise RunError("%s did not finish within %g s: stopped"
                       % (program, seconds))
    except BaseException:
        _end_group(process)
        raise
    result = subprocess.CompletedProcess(process.args, process.returncode,
                                         out, err)
    if check and result.returncode != 0:
        why = _tail(err) if err else ""
        raise RunError("%s failed (exit status %d)%s" % (
            program, result.returncode, ": " + why if why else ""))
    return result


def _raise_stopped(signum, frame):
    raise Stopped(signum)


def main(function):
    """Runs `function(sys.argv)` and exits with what it returns; a Failure
    ends it with its line and status, an interrupt with 130, SIGTERM or
    SIGHUP with 128 + the signal (each after `run` ended its program)."""
    signal.signal(signal.SIGTERM, _raise_stopped)
    signal.signal(signal.SIGHUP, _raise_stopped)
    try:
        status = function(sys.argv)
    except Failure as failure:
        log(failure.text)
        status = failure.status
    except KeyboardInterrupt:
        log("interrupted")
        status = 130
    except Stopped as stopped:
        log("stopped")
        status = 128 + stopped.signum
    sys.exit(status)
