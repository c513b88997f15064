# SPDX-License-Identifier: MIT
"""The time stamps that tie an index to its lists, as a cron job and a user
meet them: an index compiled in one time zone answers in another, and an
index whose lists changed since answers "changed" (status 2), never a
stale "no entry"."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tmux_driver import binary

LIST = (b";A Testnet Nodelist\r\n"
        b"Zone,1,Zone_One,Place,Sysop,1-555-0,300\r\n"
        b"Host,100,Net_100,Place,Sysop,1-555-1,300\r\n"
        b",1,Node_1,Place,Sysop,1-555-2,300\r\n"
        b"Host,200,Net_200,Place,Sysop,1-555-3,300\r\n"
        b",2,Node_2,Place,Sysop,1-555-4,300\r\n\x1a")

# 2026-06-15 12:00:00 UTC: summer time in Berlin and New York.
WHEN = 1781524800


class Stamps(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-stamps-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.list = os.path.join(self.dir, "NODELIST.001")
        self.config = os.path.join(self.dir, "qvnode.cfg")
        with open(self.config, "w") as f:
            f.write("NODELIST %s\n" % self.dir)

    def write_list(self, data, when):
        with open(self.list, "wb") as f:
            f.write(data)
        os.utime(self.list, (when, when))

    def compile(self, zone="UTC"):
        result = subprocess.run([binary("qvindex"), "-q", self.list], capture_output=True,
                                env=dict(os.environ, TZ=zone), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def lookup(self, address, zone="UTC"):
        result = subprocess.run([binary("qvnode"), "--lookup", address], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60,
                                env=dict(os.environ, TZ=zone, QVNODE_CONFIG=self.config))
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_an_index_compiled_in_one_time_zone_answers_in_another(self):
        self.write_list(LIST, WHEN)
        for compiled in ("UTC", "Europe/Berlin"):
            self.compile(compiled)
            for reader in ("UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"):
                with self.subTest(compiled=compiled, reader=reader):
                    code, out, err = self.lookup("1:200/2", reader)
                    self.assertEqual((code, err), (0, ""))
                    self.assertTrue(out.startswith("1:200/2\t,2,Node_2"), out)

    def test_a_list_changed_since_the_compile_is_seen_at_once(self):
        # Compiled from a list cut short; the whole list is put back two
        # seconds later, the least change a stamp shows.
        cut = LIST[:LIST.index(b"Host,200")] + b"\x1a"
        self.write_list(cut, WHEN)
        self.compile()
        self.assertEqual(self.lookup("1:100/1")[0], 0)
        self.write_list(LIST, WHEN + 2)
        for address in ("1:200/2", "1:100/1"):
            with self.subTest(address=address):
                code, out, err = self.lookup(address)
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(err, "qvnode: File %s: time mismatch - recompile\n" % self.list)
        self.compile()
        self.assertEqual(self.lookup("1:200/2")[0], 0)
        os.remove(self.list)
        code, out, err = self.lookup("1:200/2")
        self.assertEqual((code, err), (2, "qvnode: Cannot open nodelist: %s\n" % self.list))


if __name__ == "__main__":
    unittest.main()
