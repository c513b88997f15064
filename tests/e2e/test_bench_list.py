# SPDX-License-Identifier: MIT
"""make bench runs the scripts that bench/run-all lists: every one listed is
there and runnable, and every benchmark script in bench/ is listed, so that a
renamed or added benchmark is not silently left out."""

import os
import re
import unittest

from browser_fixture import source_dir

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


if __name__ == "__main__":
    unittest.main()
