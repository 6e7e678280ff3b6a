#!/usr/bin/env python3
"""The notification stand-in (notify_listener.py) against real senders: a datagram written as
sd_notify writes it, systemd's own systemd-notify where it is installed, the abstract namespace,
the time stamp, the status passed on, and the stop of a sender at READY=1."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

LISTENER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notify_listener.py")

# A sender as a program's own code would be: the variable's address, "@" for the abstract
# namespace, one datagram of newline-separated assignments, no library.
SENDER = r"""
import os, socket, sys, time
time.sleep(float(sys.argv[1]))
address = os.environ["NOTIFY_SOCKET"]
if address.startswith("@"):
    address = "\0" + address[1:]
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.sendto(sys.argv[2].encode().replace(b"|", b"\n"), address)
time.sleep(float(os.environ.get("SENDER_GOES_ON", "0")))
open(sys.argv[3], "w").write(str(os.getpid())) if len(sys.argv) > 3 else None
sys.exit(int(os.environ.get("SENDER_STATUS", "0")))
"""


def lines_of(path):
    with open(path) as f:
        return [line.split() for line in f if line.startswith("notify ")]


class NotifyListenerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="notify-test-")
        self.log = os.path.join(self.folder, "log")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def listen(self, *program, abstract=False, status=0, stop=False):
        command = [sys.executable, LISTENER, "--log", self.log]
        if abstract:
            command.append("--abstract")
        if stop:
            command += ["--stop-on-ready", self.folder]
        # The sender goes on half a second after its message: a stop at READY=1 comes before.
        environment = dict(os.environ, SENDER_STATUS=str(status),
                           SENDER_GOES_ON="0.5" if stop else "0")
        run = subprocess.Popen(command + ["--"] + list(program), env=environment,
                               stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, run)
        return run

    def end(self, run):
        if run.poll() is None:
            open(os.path.join(self.folder, "continue"), "w").close()
            try:
                run.wait(timeout=10)
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()

    def test_records_the_assignments_and_the_sender_for_both_kinds_of_address(self):
        for abstract in (False, True):
            with self.subTest(abstract=abstract):
                pid_file = os.path.join(self.folder, f"pid{abstract}")
                run = self.listen(sys.executable, "-c", SENDER, "0",
                                  "READY=1|STATUS=Picture shown", pid_file, abstract=abstract,
                                  status=3)
                self.assertEqual(run.wait(timeout=30), 3)
                records = lines_of(self.log)
                self.assertEqual(len(records), 1, records)
                self.assertEqual(records[0][2], open(pid_file).read())
                self.assertEqual(records[0][3:], ["READY=1", "STATUS=Picture", "shown"])

    def test_time_stamp_counts_from_the_program_start(self):
        run = self.listen(sys.executable, "-c", SENDER, "1", "READY=1")
        self.assertEqual(run.wait(timeout=30), 0)
        (record,) = lines_of(self.log)
        # A wait of one second, on a busy machine: at least 1, and less than 6.
        self.assertGreaterEqual(float(record[1]), 1.0)
        self.assertLess(float(record[1]), 6.0)

    def test_systemd_notify_is_understood(self):
        tool = shutil.which("systemd-notify")
        if tool is None:
            self.skipTest("systemd-notify is not installed")
        run = self.listen(tool, "--ready", "--status=from systemd-notify")
        self.assertEqual(run.wait(timeout=30), 0)
        fields = [field for record in lines_of(self.log) for field in record[3:]]
        self.assertIn("READY=1", fields)
        self.assertIn("STATUS=from", fields)

    def test_a_sender_is_stopped_at_ready_until_told_to_go_on(self):
        pid_file = os.path.join(self.folder, "pid")
        run = self.listen(sys.executable, "-c", SENDER, "0", "READY=1", pid_file, stop=True)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.log) or not lines_of(self.log):
            self.assertLess(time.monotonic(), deadline, "no notification recorded")
            time.sleep(0.01)
        pid = lines_of(self.log)[0][2]
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        self.assertEqual(state, "T")  # stopped: it has not gone on past its READY=1
        self.assertFalse(os.path.exists(pid_file))
        open(os.path.join(self.folder, "continue"), "w").close()
        self.assertEqual(run.wait(timeout=30), 0)
        self.assertEqual(open(pid_file).read(), pid)


if __name__ == "__main__":
    unittest.main()
