#!/usr/bin/python3
"""Tests of scripts/lib/tool.py: the log line, usage errors, Failure,
bounded runs (a program past its time, or one whose tool is stopped, ends
with what it started), and escaped names.

/usr/bin/python3 scripts/lib/tool_test.py
"""

import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time
import unittest

LIB = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(LIB))
import tool  # noqa: E402

# A tool of the test's own, run as a program named example-tool.
EXAMPLE_TOOL = """\
import sys
sys.path.insert(0, %r)
import tool

def main(argv):
    parser = tool.ArgumentParser("example-tool: a test's own tool")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("what")
    options = parser.parse_args(argv[1:])
    if options.what == "log":
        tool.log("a line of test-project-1")
        return 0
    if options.what == "fail":
        raise tool.Failure("test-project-1 cannot be made", 3)
    if options.what == "sleep":
        tool.run(["sh", "-c", "sleep 300 & echo $! >sleeper.pid; wait"], 300)
    return 0

tool.main(main)
""" % str(LIB)

# Generous: nothing here should take more than a second or two.
LIMIT_SECONDS = 60


def alive(pid):
    """Whether `pid` is a process that has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def wait_until(predicate, seconds=LIMIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class ExampleTool(unittest.TestCase):

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="corvane-tool-test.")
        self.folder = pathlib.Path(self.work.name)
        self.program = self.folder / "example-tool"
        self.program.write_text(EXAMPLE_TOOL)

    def tearDown(self):
        self.work.cleanup()

    def start(self, *args):
        return subprocess.Popen(
            [sys.executable, str(self.program), *args], cwd=self.folder,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)

    def finish(self, *args):
        process = self.start(*args)
        out, err = process.communicate(timeout=LIMIT_SECONDS)
        return process.returncode, out, err

    def test_log_and_exit_statuses(self):
        cases = [
            # (arguments, exit status, a line of standard error)
            (["log"], 0, "example-tool: a line of test-project-1"),
            (["fail"], 3, "example-tool: test-project-1 cannot be made"),
            (["log", "--nope"], 2,
             "example-tool: unrecognized arguments: --nope"),
            # No abbreviations: --verb is not --verbose.
            (["--verb", "log"], 2,
             "example-tool: unrecognized arguments: --verb"),
            ([], 2, "example-tool: the following arguments are required: "
             "what"),
        ]
        for args, status, line in cases:
            with self.subTest(args=args):
                code, _, err = self.finish(*args)
                self.assertEqual(code, status, err)
                self.assertIn(line, err.splitlines())
                if status == 2:
                    self.assertTrue(err.startswith("usage: example-tool"),
                                    err)

    def test_stopped_tool_ends_its_program(self):
        process = self.start("sleep")
        pid_file = self.folder / "sleeper.pid"
        self.assertTrue(wait_until(
            lambda: pid_file.exists() and pid_file.read_text().strip()))
        sleeper = int(pid_file.read_text())
        self.assertTrue(alive(sleeper))
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=LIMIT_SECONDS)
        self.assertEqual(process.returncode, 128 + signal.SIGTERM, err)
        self.assertIn("example-tool: stopped", err.splitlines())
        self.assertTrue(wait_until(lambda: not alive(sleeper)),
                        "the sleeper %d outlived its tool" % sleeper)


class Run(unittest.TestCase):

    def test_time_limit_ends_the_whole_group(self):
        with tempfile.TemporaryDirectory(prefix="corvane-tool-test.") as work:
            pid_file = os.path.join(work, "sleeper.pid")
            started = time.monotonic()
            with self.assertRaises(tool.RunError) as raised:
                tool.run(["sh", "-c", 'sleep 300 & echo $! >"$1"; wait',
                          "sh", pid_file], 1)
            self.assertLess(time.monotonic() - started, LIMIT_SECONDS)
            self.assertEqual(raised.exception.text,
                             "sh did not finish within 1 s: stopped")
            sleeper = int(pathlib.Path(pid_file).read_text())
            self.assertTrue(wait_until(lambda: not alive(sleeper)),
                            "the sleeper %d outlived its limit" % sleeper)

    def test_results_and_errors(self):
        result = tool.run(["sh", "-c", "cat; echo err >&2; exit 4"], 60,
                          input=b"in")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (4, b"in", b"err\n"))
        cases = [
            (["no-such-program-test-1"], False,
             "cannot run no-such-program-test-1: No such file or directory"),
            (["sh", "-c", "echo one >&2; echo two >&2; exit 5"], True,
             "sh failed (exit status 5): one\ntwo"),
            (["sh", "-c", "exit 6"], True, "sh failed (exit status 6)"),
        ]
        for args, check, text in cases:
            with self.subTest(args=args):
                with self.assertRaises(tool.RunError) as raised:
                    tool.run(args, 60, check=check)
                self.assertEqual(raised.exception.text, text)
                self.assertEqual(raised.exception.status, 1)

    def test_no_standard_input_unless_given(self):
        result = tool.run(["cat"], 60)
        self.assertEqual((result.returncode, result.stdout), (0, b""))


class Printable(unittest.TestCase):

    def test_cases(self):
        cases = [
            ("plain-name.dll", "plain-name.dll"),
            ("caf\u00e9 \u65e5\u672c \U0001F600", "caf\u00e9 \u65e5\u672c \U0001F600"),
            ("line\nbreak\r", "line\\x0abreak\\x0d"),
            ("\x1b[31mred", "\\x1b[31mred"),
            ("back\\slash", "back\\\\slash"),
            ("evil\u202etxt.exe", "evil\\u202etxt.exe"),
            ("sep\u2028", "sep\\u2028"),
            ("para\u2029graph", "para\\u2029graph"),
            ("\x85next", "\\x85next"),
            (os.fsdecode(b"not-utf8-\xff"), "not-utf8-\\xff"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(tool.printable(text), expected)


if __name__ == "__main__":
    unittest.main()
