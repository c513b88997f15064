# SPDX-License-Identifier: MIT
"""make bench runs the scripts that bench/run-all lists: every one listed is
there and runnable, and every benchmark script in bench/ is listed, so that a
renamed or added benchmark is not silently left out."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from browser_fixture import source_dir
from tmux_driver import binary

# Helpers that the benchmark scripts call, not benchmarks of their own.
HELPERS = {"run-all", "side_by_side.py"}


class BenchList(unittest.TestCase):
    def test_run_all_lists_every_benchmark(self):
        bench = os.path.join(source_dir(), "bench")
        with open(os.path.join(bench, "run-all"), encoding="utf-8") as f:
            listed = re.findall(r"^run (\S+)$", f.read(), re.MULTILINE)
        self.assertTrue(listed)
        for name in listed:
            path = os.path.join(bench, name)
            self.assertTrue(os.access(path, os.X_OK), f"bench/run-all runs {name}, not there")
        scripts = {n for n in os.listdir(bench)
                   if n.endswith((".sh", ".py")) and n not in HELPERS}
        self.assertEqual(scripts - set(listed), set(), "benchmarks bench/run-all leaves out")


class BenchPrograms(unittest.TestCase):
    """The benchmark programs that drive the browser's own code run to their
    end on the demo lists: a change of what the views need breaks them here,
    not first in make bench."""

    def test_they_run_on_the_demo_lists(self):
        work = tempfile.mkdtemp(prefix="qv-bench-programs-")
        self.addCleanup(shutil.rmtree, work, True)
        for path in glob.glob(os.path.join(source_dir(), "demo", "*")):
            shutil.copy(path, work)
        lists = sorted(glob.glob(os.path.join(work, "NODELIST.*")) +
                       glob.glob(os.path.join(work, "POINTS.*")))
        subprocess.run([binary("qvindex"), "-q", "-z", "4", *lists], check=True, timeout=60)
        runs = [([binary("browser_first_screen_bench"), "1", work], "4 zones"),
                ([binary("browser_find_bench"), work, "Zone", "once"], "5 matches")]
        for command, expected in runs:
            with self.subTest(os.path.basename(command[0])):
                result = subprocess.run(command, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(expected, result.stdout)


if __name__ == "__main__":
    unittest.main()
