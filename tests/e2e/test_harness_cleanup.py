# SPDX-License-Identifier: MIT
"""The test harness leaves nothing behind: a test process killed in the middle
of a scenario (as a test timeout kills it) takes its tmux server, the program
in the pane and every temporary file with it; a socket left all the same by a
process long gone is removed at the next start."""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

import tmux_driver
from tmux_driver import binary, have_tmux, process_alive

# A test process in the middle of a browser scenario: the demo lists
# compiled, qvnode running in tmux; it tells what it made and waits.
RUNNER = r"""
import json, sys, time
import tmux_driver
from browser_fixture import Browser, Nodelists, settled
lists = Nodelists.demo()
session = tmux_driver.TmuxSession()
b = Browser(session, config=[f"NODELIST {lists.dir}"])
b.wait_for(settled)
print(json.dumps({
    "pids": [session.server_pid, session.pane_pid, session.pid, tmux_driver.guard_pid()],
    "paths": [session.socket_path, tmux_driver.temporary_root(), lists.dir, b.dir, session.dir],
    "socket": session.socket}), flush=True)
time.sleep(100000)
"""


def wait(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(0.05)


class NothingLeftBehind(unittest.TestCase):
    def setUp(self):
        if not have_tmux():
            self.skipTest("tmux is not installed")
        binary("qvnode")
        binary("qvindex")

    def test_a_runner_killed_mid_scenario(self):
        runner = subprocess.Popen([sys.executable, "-c", RUNNER], stdout=subprocess.PIPE,
                                  cwd=os.path.dirname(os.path.abspath(__file__)))
        self.addCleanup(runner.stdout.close)
        self.addCleanup(runner.wait)
        self.addCleanup(runner.kill)
        ready, _, _ = select.select([runner.stdout], [], [], 120)
        self.assertTrue(ready, "the runner did not start its scenario")
        made = json.loads(runner.stdout.readline())
        self.addCleanup(subprocess.run, ["tmux", "-L", made["socket"], "kill-server"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for pid in made["pids"]:
            self.assertTrue(process_alive(pid), made)
        for path in made["paths"]:
            self.assertTrue(os.path.exists(path), path)

        runner.send_signal(signal.SIGKILL)  # no cleanup of its own can run
        runner.wait()
        wait(lambda: not any(process_alive(pid) for pid in made["pids"]),
             f"the processes {made['pids']} to end")
        wait(lambda: not any(os.path.exists(path) for path in made["paths"]),
             f"{made['paths']} to go")
        server = subprocess.run(["tmux", "-L", made["socket"], "has-session"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertNotEqual(server.returncode, 0, "the tmux server still answers")

    def test_a_socket_of_a_process_long_gone_is_removed(self):
        # The socket lives in a directory of this test's own: the test
        # processes running beside this one sweep the shared directory at
        # their start and would take this socket away mid-test.
        private = tempfile.mkdtemp(prefix="qv-e2e-sockets-")
        self.addCleanup(shutil.rmtree, private, ignore_errors=True)
        patched = mock.patch.dict(os.environ, {"TMUX_TMPDIR": private})
        patched.start()
        gone = subprocess.Popen(["true"])
        gone.wait()
        name = f"{tmux_driver.SOCKET_PREFIX}{gone.pid}_0"
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        self.addCleanup(subprocess.run, ["tmux", "-L", name, "kill-server"], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(patched.stop)
        subprocess.run(["tmux", "-L", name, "-f", "/dev/null", "new-session", "-d", "sleep",
                        "100000"], env=env, check=True)
        path = os.path.join(tmux_driver.socket_dir(), name)
        self.assertTrue(os.path.exists(path))
        pane = subprocess.run(["tmux", "-L", name, "display-message", "-p", "#{pane_pid}"], env=env,
                              stdout=subprocess.PIPE, text=True, check=True).stdout.strip()

        tmux_driver.remove_stale_sockets()
        self.assertFalse(os.path.exists(path))
        wait(lambda: not process_alive(int(pane)), "the pane's program to end")


if __name__ == "__main__":
    unittest.main()
