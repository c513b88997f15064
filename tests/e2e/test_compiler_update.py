# SPDX-License-Identifier: MIT
"""qvindex keeping a directory of lists current, as a sysop's cron job runs
it: nodediffs applied with --apply and --update, chains, archives, refusals,
and --prune. The lists are generated here (and the real ones are used where
they are available); the diffs come from tools/make-nodediff."""

import datetime
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from browser_fixture import require_real_nodelist, source_dir
from list_files import distributed, index_files, lines_of, read, stamp, with_crc, write
from tmux_driver import binary

TOOLS = os.path.join(source_dir(), "tools")
LOCK_FILE = ".qvindex.lock"









class UpdateCase(unittest.TestCase):
    def setUp(self):
        self.qvindex = binary("qvindex")
        self.work = tempfile.mkdtemp(prefix="qvindex-update-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.dir = os.path.join(self.work, "nodelist")
        self.made = os.path.join(self.work, "made")  # lists and diffs before they arrive
        self.tmp = os.path.join(self.work, "tmp")    # the program's temporary directory
        for d in (self.dir, self.made, self.tmp):
            os.mkdir(d)

    def run_qvindex(self, *args, env=None):
        env = dict(env or os.environ, TMPDIR=self.tmp)
        result = subprocess.run([self.qvindex, *args], capture_output=True, env=env, timeout=60)
        self.assertEqual(os.listdir(self.tmp), [], "a private directory was left behind")
        return result.returncode, result.stderr.decode("latin-1")

    def first_list(self, name="NODELIST.002", entries=3000, seed=1,
                   header=";A Testnet Nodelist for Friday, January 2, 2026 -- Day number 002"):
        subprocess.run([os.path.join(TOOLS, "gen-nodelist"), "--entries", str(entries),
                        "--seed", str(seed), "-o", self.made], check=True)
        path = os.path.join(self.made, name)
        os.replace(os.path.join(self.made, "NODELIST.001"), path)
        stamp(path, header)
        return path

    def next_list(self, old, name, seed):
        path = os.path.join(self.made, name)
        subprocess.run([os.path.join(TOOLS, "make-nodediff"), "--next", old, "--seed", str(seed),
                        "-o", path], check=True, capture_output=True)
        return path

    def diff(self, old, new, name):
        path = os.path.join(self.made, name)
        subprocess.run([os.path.join(TOOLS, "make-nodediff"), old, new, "-o", path], check=True)
        return path

    def chain(self, days=(9, 16, 23)):
        """The first list and its successors with their diffs, in self.made."""
        lists = [self.first_list()]
        diffs = []
        for seed, day in enumerate(days, start=2):
            lists.append(self.next_list(lists[-1], "NODELIST.%03d" % day, seed))
            diffs.append(self.diff(lists[-2], lists[-1], "NODEDIFF.%03d" % day))
        return lists, diffs

    def put(self, path, name=None):
        target = os.path.join(self.dir, name or os.path.basename(path))
        shutil.copyfile(path, target)
        return target

    def zip_into_dir(self, name, members):
        """A ZIP archive in the directory; members are (name in the archive, bytes)."""
        with zipfile.ZipFile(os.path.join(self.dir, name), "w", zipfile.ZIP_DEFLATED) as z:
            for member, data in members:
                z.writestr(zipfile.ZipInfo(member), data)

    def listing(self):
        """The directory's files but the lock file that every run leaves."""
        return sorted(n for n in os.listdir(self.dir) if n != LOCK_FILE)


class Apply(UpdateCase):
    def test_writes_the_verified_new_list_beside_the_old_one(self):
        lists, diffs = self.chain(days=(9,))
        old = self.put(lists[0])
        diff = self.put(diffs[0])
        code, err = self.run_qvindex("--apply", diff, old)
        self.assertEqual(code, 0, err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.009")), read(lists[1]))
        self.assertEqual(read(old), read(lists[0]))
        self.assertIn("NODEDIFF.009 applied to %s: wrote %s/NODELIST.009 (CRC " % (old, self.dir),
                      err)
        # -o puts it elsewhere; the old list's case stays.
        os.mkdir(os.path.join(self.work, "out"))
        lower = self.put(lists[0], "nodelist.002")
        code, err = self.run_qvindex("-q", "--apply", diff, lower, "-o",
                                     os.path.join(self.work, "out"))
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(read(os.path.join(self.work, "out", "nodelist.009")), read(lists[1]))
        # A diff named without a day number: the new first line gives it.
        os.remove(os.path.join(self.dir, "NODELIST.009"))
        renamed = self.put(diffs[0], "weekly.dif")
        self.assertEqual(self.run_qvindex("-q", "--apply", renamed, old), (0, ""))
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.009")), read(lists[1]))

    def test_refuses_a_diff_that_does_not_apply_and_writes_nothing(self):
        lists, diffs = self.chain(days=(9,))
        old = self.put(lists[0])
        other = self.put(lists[1], "OTHER.009")
        good = read(diffs[0])
        lines = good.split(b"\r\n")
        last = max(i for i, line in enumerate(lines) if line[:1] == b"C")
        added = next(i for i, line in enumerate(lines) if i > 4 and line.startswith(b","))

        def with_line(i, text):
            return b"\r\n".join(lines[:i] + [text] + lines[i + 1:])

        cases = [
            ("another list", good, other, "NODEDIFF.009:1: does not apply to %s: it is not for "
             "this list" % other),
            ("cut short", good[:len(good) // 2], old, "the diff ends"),
            ("damaged added line", with_line(added, lines[added] + b"x"), old,
             "the new list does not match its header: its CRC is "),
            ("copy past the end", with_line(last, b"C%d" % (int(lines[last][1:]) + 5)), old,
             "NODEDIFF.009:%d: does not apply to %s: C%d copies past the end of the list"
             % (last + 1, old, int(lines[last][1:]) + 5)),
            ("delete past the end", with_line(last, b"D%d" % (int(lines[last][1:]) + 1)), old,
             "NODEDIFF.009:%d: does not apply to %s: D%d deletes past the end of the list"
             % (last + 1, old, int(lines[last][1:]) + 1)),
        ]
        for what, diff_bytes, target, message in cases:
            with self.subTest(what):
                diff = os.path.join(self.dir, "NODEDIFF.009")
                write(diff, diff_bytes)
                before = {n: read(os.path.join(self.dir, n)) for n in self.listing()}
                code, err = self.run_qvindex("--apply", diff, target)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)
                self.assertIn("; nothing written", err)
                self.assertEqual({n: read(os.path.join(self.dir, n)) for n in self.listing()},
                                 before)
        # The CRC message names what the header announces and what the content gives.
        write(diff, with_line(added, lines[added] + b"x"))
        header_crc = lines[3].rsplit(b": ", 1)[1].decode()
        code, err = self.run_qvindex("--apply", diff, old)
        self.assertRegex(err, r"%s: does not apply to %s: the new list does not match its header: "
                              r"its CRC is \d{5}, its header announces %s; nothing written"
                         % (diff, old, header_crc))

    def test_real_list_with_bare_line_feeds(self):
        real = require_real_nodelist("nodelist.122")
        old = self.put(real, "NODELIST.122")
        new = self.next_list(old, "NODELIST.129", 5)
        diff = self.put(self.diff(old, new, "NODEDIFF.129"))
        code, err = self.run_qvindex("--apply", diff, old)
        self.assertEqual(code, 0, err)
        # The network's form: CR LF ends and a ^Z, whatever the old list had.
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.129")), read(new))


class Update(UpdateCase):
    def test_chain_through_archives_then_prune(self):
        lists, diffs = self.chain()
        self.put(lists[0])
        self.put(diffs[0])                                              # plain
        self.zip_into_dir("NODEDIFF.Z16", [("NODEDIFF.016", read(diffs[1]))])  # the usual name
        self.zip_into_dir("inbound.pkt", [("NODEDIFF.023", read(diffs[2]))])   # any name
        subprocess.run([os.path.join(TOOLS, "gen-nodelist"), "--entries", "50", "--points", "30",
                        "-o", self.made], check=True)
        self.put(os.path.join(self.made, "POINTS.001"), "BOSS.PNT")
        write(os.path.join(self.dir, "README.TXT"), b"not a list\r\n")

        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        for line in ("NODEDIFF.009: applied to NODELIST.002: wrote NODELIST.009 (CRC ",
                     "NODEDIFF.016 (from NODEDIFF.Z16): applied to NODELIST.009: wrote "
                     "NODELIST.016",
                     "NODEDIFF.023 (from inbound.pkt): applied to NODELIST.016: wrote "
                     "NODELIST.023"):
            self.assertIn("qvindex: " + line, err)
        self.assertNotIn("warning:", err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.023")), read(lists[3]))
        self.assertEqual(index_files(self.dir), ["BOSS.PNT", "NODELIST.023"])
        made = os.stat(os.path.join(self.dir, "NODELIST.023")).st_mtime_ns

        # Again: nothing new, nothing rewritten; quiet when asked.
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        self.assertIn("NODEDIFF.023 (from inbound.pkt): already applied (NODELIST.023)", err)
        self.assertEqual(os.stat(os.path.join(self.dir, "NODELIST.023")).st_mtime_ns, made)
        self.assertEqual(self.run_qvindex("-q", "--update", self.dir), (0, ""))

        code, err = self.run_qvindex("--update", self.dir, "--prune")
        self.assertEqual(code, 0, err)
        for name in ("NODELIST.002", "NODELIST.009", "NODELIST.016", "NODEDIFF.009"):
            self.assertIn("qvindex: pruned %s\n" % name, err)
        self.assertEqual(self.listing(), ["BOSS.PNT", "NODEDIFF.Z16", "NODELIST.023",
                                          "README.TXT", "VIZIR.IDX", "VIZIR.ZON",
                                          "inbound.pkt"])
        self.assertEqual(index_files(self.dir), ["BOSS.PNT", "NODELIST.023"])

    def test_a_failed_step_is_skipped_and_the_index_holds_the_rest(self):
        lists, diffs = self.chain(days=(9, 16))
        self.put(lists[0])
        damaged = read(diffs[0]).replace(b"\r\n,", b"\r\n,9", 1)  # an added line changed
        self.assertNotEqual(damaged, read(diffs[0]))
        write(os.path.join(self.dir, "NODEDIFF.009"), damaged)
        self.put(diffs[1])
        write(os.path.join(self.dir, "NODEDIFF.Z23"), b"PK\x03\x04 not really an archive")
        outside = os.path.join(self.work, "outside")
        os.mkdir(outside)
        self.zip_into_dir("evil.zip", [("../x", b"climb"), (outside + "/abs", b"absolute"),
                                       ("deep/NODEDIFF.099", b"not a diff\r\n")])
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 3, err)
        self.assertRegex(err, r"NODEDIFF\.009: warning: does not apply to NODELIST\.002: the new "
                              r"list does not match its header: its CRC is \d{5}, its header "
                              r"announces \d{5}; nothing written, NODELIST\.002 stays current")
        self.assertIn("NODEDIFF.016: warning: no list here that it applies to", err)
        self.assertIn("NODEDIFF.Z23: warning: cannot read it as an archive", err)
        self.assertIn("evil.zip: warning: member \"../x\" leads out of the archive", err)
        self.assertIn("evil.zip: warning: member \"%s/abs\" has an absolute path" % outside, err)
        self.assertIn("evil.zip: member \"deep/NODEDIFF.099\" unpacked as NODEDIFF.099", err)
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(sorted(os.listdir(self.work)), ["made", "nodelist", "outside", "tmp"])
        self.assertEqual(self.listing(), ["NODEDIFF.009", "NODEDIFF.016", "NODEDIFF.Z23",
                                          "NODELIST.002", "VIZIR.IDX", "VIZIR.ZON", "evil.zip"])
        self.assertEqual(index_files(self.dir), ["NODELIST.002"])
        # --prune keeps what did not apply.
        code, err = self.run_qvindex("--update", self.dir, "--prune")
        self.assertEqual(code, 3, err)
        self.assertNotIn("pruned", err)

    def test_files_of_the_directory_come_first(self):
        lists, diffs = self.chain(days=(9, 16))
        self.put(lists[0])
        self.put(diffs[0])
        self.put(diffs[1])
        # A file that is no list where the first diff's result would go, and
        # an archive whose name sorts first holding another NODELIST.002.
        write(os.path.join(self.dir, "NODELIST.009"), b"\x00\x01 not a list")
        self.zip_into_dir("A.ZIP", [("NODELIST.002", read(lists[1]))])
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 3, err)
        self.assertIn("NODEDIFF.009: warning: NODELIST.009 is already a file here that is not a "
                      "list: skipped", err)
        self.assertIn("NODEDIFF.016: warning: no list here that it applies to", err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.009")), b"\x00\x01 not a list")
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.002")), read(lists[0]))
        self.assertEqual(index_files(self.dir), ["NODELIST.002"])

    def test_without_the_archive_library_the_plain_files_still_count(self):
        # A broken library file first in the loader's path stands for a
        # machine without the library.
        stub = os.path.join(self.work, "lib")
        os.mkdir(stub)
        write(os.path.join(stub, "libarchive.so.13"), b"not a shared library\n")
        env = dict(os.environ, LD_LIBRARY_PATH=stub)
        lists, diffs = self.chain(days=(9, 16))
        self.put(lists[0])
        self.put(diffs[0])
        self.zip_into_dir("NODEDIFF.Z16", [("NODEDIFF.016", read(diffs[1]))])  # by its name
        self.zip_into_dir("inbound.pkt", [("NODELIST.016", read(lists[2]))])   # by its content
        write(os.path.join(self.dir, "README.TXT"), b"not a list\r\n")
        write(os.path.join(self.dir, "logo.bin"), b"\x00\x01\x02 no archive either")
        code, err = self.run_qvindex("--update", self.dir, env=env)
        self.assertEqual(code, 3, err)
        self.assertIn("NODEDIFF.009: applied to NODELIST.002: wrote NODELIST.009", err)
        for name in ("NODEDIFF.Z16", "inbound.pkt"):
            self.assertRegex(err, r"qvindex: %s: warning: not unpacked: the archive library "
                                  r"cannot be loaded \(.*libarchive\.so\.13.*\): install the "
                                  r"Debian package libarchive13; skipped\n" % re.escape(name))
        self.assertNotIn("README.TXT", err)
        self.assertNotIn("logo.bin", err)
        self.assertEqual(index_files(self.dir), ["NODELIST.009"])
        # With the library, the same directory goes on to the newest list.
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(index_files(self.dir), ["NODELIST.016"])

    def test_full_lists_that_come_packed(self):
        lists, diffs = self.chain(days=(9, 16))
        self.put(lists[0])
        self.zip_into_dir("NODELIST.Z09", [("NODELIST.009", read(lists[1]))])
        broken = read(lists[2]).replace(b"\r\n,", b"\r\n,7", 1)
        self.zip_into_dir("NODELIST.Z16", [("NODELIST.016", broken)])
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 3, err)
        self.assertRegex(err, r"NODELIST\.016 \(from NODELIST\.Z16\): warning: its CRC is \d{5}, "
                              r"its header announces \d{5}: skipped")
        self.assertIn("NODELIST.Z09: installed NODELIST.009", err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.009")), read(lists[1]))
        self.assertEqual(index_files(self.dir), ["NODELIST.009"])
        # The diff of a list that is gone is harmless once a newer list is here.
        self.put(diffs[0])
        os.remove(os.path.join(self.dir, "NODELIST.Z16"))
        self.put(lists[2])
        # (NODELIST.009 stays in its archive, where the diff's result is found.)
        code, err = self.run_qvindex("--update", self.dir, "--prune")
        self.assertEqual(code, 0, err)
        self.assertIn("NODEDIFF.009: already applied (NODELIST.009)", err)
        self.assertIn("pruned NODELIST.009", err)
        self.assertEqual(index_files(self.dir), ["NODELIST.016"])
        write(os.path.join(self.dir, "NODEDIFF.009"), read(diffs[0]))
        os.remove(os.path.join(self.dir, "NODELIST.Z09"))
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        self.assertIn("NODEDIFF.009: not needed: NODELIST.016 is newer", err)

    def test_newest_by_day_number_across_the_year_end(self):
        # Lists whose first line names no date: the day number counts, in
        # the year nearest the file's time.
        # A diff of a list gone long ago is not needed.
        for name, when, text in (
                ("NODELIST.362", "2025-12-27", b";A Testnet list -- Day number 362\r\nZone,1,Z\r\n"),
                ("NODELIST.003", "2026-01-02", b";A Testnet list -- Day number 003\r\nZone,3,Z\r\n"),
                ("NODELIST.355", "2025-12-20", b";A Testnet list -- Day number 355\r\nZone,5,Z\r\n"),
                ("NODEDIFF.347", "2025-12-12", b";A Testnet list -- Day number 340\r\nD1\r\nA1\r\n"
                                               b";A Testnet list -- Day number 347\r\nC1\r\n")):
            path = os.path.join(self.dir, name)
            write(path, text + b"\x1a")
            stamp_time = int(subprocess.run(["date", "-d", when + " 12:00", "+%s"],
                                            capture_output=True, check=True).stdout)
            os.utime(path, (stamp_time, stamp_time))
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(index_files(self.dir), ["NODELIST.003"])
        self.assertIn("NODEDIFF.347: not needed: NODELIST.003 is newer", err)

    def test_real_lists_chain(self):
        real = require_real_nodelist("nodelist.122")
        old = os.path.join(self.made, "NODELIST.122")
        shutil.copyfile(real, old)
        new = self.next_list(old, "NODELIST.129", 3)
        newer = self.next_list(new, "NODELIST.136", 4)
        self.put(old)
        self.put(self.diff(old, new, "NODEDIFF.129"))
        self.zip_into_dir("NODEDIFF.Z36", [("NODEDIFF.136", read(self.diff(new, newer,
                                                                        "NODEDIFF.136")))])
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.136")), read(newer))
        self.assertEqual(index_files(self.dir), ["NODELIST.136"])


class AppliedDiffs(UpdateCase):
    """A diff is seen as applied on the next run however it starts, so a
    weekly run ends with 0 and --prune removes the diff it used."""

    def openings(self):
        """(what, old list bytes, diff bytes, new list bytes, verified)."""
        old = read(self.first_list(name="NODELIST.002", entries=300))
        new = read(self.next_list(os.path.join(self.made, "NODELIST.002"), "NODELIST.009", 2))
        diff = read(self.diff(os.path.join(self.made, "NODELIST.002"),
                              os.path.join(self.made, "NODELIST.009"), "NODEDIFF.009"))
        self.assertTrue(lines_of(diff)[1:3] == [b"D1", b"A1"], lines_of(diff)[:4])
        cases = [("D1 A1", old, diff, new, True)]

        # The first 20 lines of the list all change.
        old_lines = lines_of(old)
        changed = [line + b",XX" if not line.startswith(b";") else line + b" (changed)"
                   for line in old_lines[1:20]]
        header = lines_of(new)[0].rsplit(b" : ", 1)[0]
        new20 = with_crc(header, changed + old_lines[20:])
        diff20 = distributed([old_lines[0], b"D20", b"A20", lines_of(new20)[0]] + changed +
                             [b"C%d" % (len(old_lines) - 20)])
        cases.append(("D20 A20", old, diff20, new20, True))

        # A list whose first line names neither a day nor a CRC keeps it: the
        # diff copies it first. Its day comes from the names, so these are
        # this week's.
        today = datetime.date.today()
        self.days = ((today - datetime.timedelta(days=7)).timetuple().tm_yday,
                     today.timetuple().tm_yday)
        plain = [b";A Testnet list"] + old_lines[1:]
        plain_new = plain[:3] + [plain[3] + b",XX"] + plain[4:]
        diff_c = distributed([plain[0], b"C3", b"D1", b"A1", plain_new[3],
                              b"C%d" % (len(plain) - 4)])
        cases.append(("first C", distributed(plain), diff_c, distributed(plain_new), False))
        return cases

    def test_each_opening_is_applied_once_then_seen_as_applied(self):
        for what, old, diff, new, verified in self.openings():
            for packed in (False, True):
                for prune in (False, True):
                    with self.subTest(what, packed=packed, prune=prune):
                        self.check_twice(what, old, diff, new, verified, packed, prune)

    def check_twice(self, what, old, diff, new, verified, packed, prune):
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        old_day, new_day = (2, 9) if what != "first C" else self.days
        old_name, new_name = "NODELIST.%03d" % old_day, "NODELIST.%03d" % new_day
        diff_name = "NODEDIFF.%03d" % new_day
        write(os.path.join(self.dir, old_name), old)
        if packed:
            self.zip_into_dir("NODEDIFF.Z%02d" % (new_day % 100), [(diff_name, diff)])
        else:
            write(os.path.join(self.dir, diff_name), diff)
        args = ["--update", self.dir] + (["--prune"] if prune else [])

        code, err = self.run_qvindex(*args)
        self.assertEqual(code, 0, err)
        self.assertIn("applied to %s: wrote %s" % (old_name, new_name), err)
        self.assertEqual(read(os.path.join(self.dir, new_name)), new)
        self.assertEqual(index_files(self.dir), [new_name])

        code, err = self.run_qvindex(*args)
        self.assertEqual(code, 0, err)
        self.assertNotIn("no list here", err)
        if packed or not prune:
            self.assertIn("already applied (%s)" % new_name, err)
        self.assertEqual(index_files(self.dir), [new_name])
        if not prune:
            code, err = self.run_qvindex(*args, "--prune")
            self.assertEqual(code, 0, err)
        # The used diff goes; the old list goes once a verified list replaced it.
        expected = {new_name, "VIZIR.IDX", "VIZIR.ZON"}
        if packed:
            expected.add("NODEDIFF.Z%02d" % (new_day % 100))
        if not verified:
            expected.add(old_name)
        self.assertEqual(set(self.listing()), expected)


class ChoiceOfLists(UpdateCase):
    """What may replace the nodelist: only a verified, later list of the same
    network; anything else is reported and left alone, and --prune keeps
    the list it would have replaced."""

    def setUp(self):
        super().setUp()
        self.current = self.put(self.first_list(name="NODELIST.002", entries=300))
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        self.newer = read(self.next_list(self.current, "NODELIST.009", 2))

    def header_of(self, data):
        return lines_of(data)[0].rsplit(b" : ", 1)[0]

    def test_what_an_archive_may_install(self):
        body = lines_of(self.newer)[1:]
        cases = [
            # (what, member name, member bytes, installed, warning)
            ("newer list of the same network", "NODELIST.009", self.newer, True, None),
            ("another network", "NODELIST.009",
             with_crc(b";A Othernet Nodelist for Friday, January 9, 2026 -- Day number 009", body),
             False, "NODELIST.009 (from INBOUND.ZIP): warning: a list of another network "
                    "(\";A Othernet Nodelist\") than NODELIST.002 (\";A Testnet Nodelist\"): "
                    "left alone"),
            ("no CRC", "NODELIST.009", distributed([self.header_of(self.newer)] + body), False,
             "NODELIST.009 (from INBOUND.ZIP): warning: its header carries no CRC, so it cannot "
             "be verified: left in the archive"),
            ("CRC out of range", "NODELIST.009",
             distributed([self.header_of(self.newer) + b" : 99999"] + body), False,
             "NODELIST.009 (from INBOUND.ZIP): warning: its header announces a CRC out of "
             "range, so it cannot be verified: left in the archive"),
            ("dated 2099", "nodelist.005",
             with_crc(b";A Testnet Nodelist for Friday, January 2, 2099 -- Day number 002",
                      [b"Zone,9,Z"]), False,
             "nodelist.005 (from INBOUND.ZIP): warning: it is for 2099-01-02, more than 3 days "
             "after today: left alone"),
        ]
        for what, member, data, installed, warning in cases:
            with self.subTest(what):
                for name in self.listing():
                    if name not in ("NODELIST.002", "VIZIR.IDX", "VIZIR.ZON"):
                        os.remove(os.path.join(self.dir, name))
                self.zip_into_dir("INBOUND.ZIP", [(member, data)])
                code, err = self.run_qvindex("--update", self.dir, "--prune")
                if installed:
                    self.assertEqual(code, 0, err)
                    self.assertIn("INBOUND.ZIP: installed NODELIST.009", err)
                    self.assertIn("pruned NODELIST.002", err)
                    self.assertEqual(index_files(self.dir), ["NODELIST.009"])
                    write(self.current, read(os.path.join(self.made, "NODELIST.002")))
                    os.remove(os.path.join(self.dir, "NODELIST.009"))
                    continue
                self.assertEqual(code, 3, err)
                self.assertIn("qvindex: " + warning, err)
                self.assertNotIn("installed", err)
                self.assertNotIn("pruned", err)
                self.assertEqual(self.listing(), ["INBOUND.ZIP", "NODELIST.002", "VIZIR.IDX", "VIZIR.ZON"])
                self.assertEqual(index_files(self.dir), ["NODELIST.002"])

    def test_a_diff_that_makes_a_list_it_cannot_verify_is_refused(self):
        body = lines_of(self.newer)[1:]
        made = distributed([self.header_of(self.newer) + b" : 99999"] + body)
        write(os.path.join(self.made, "BAD.009"), made)
        diff = self.put(self.diff(self.current, os.path.join(self.made, "BAD.009"),
                                  "NODEDIFF.009"))
        code, err = self.run_qvindex("--update", self.dir, "--prune")
        self.assertEqual(code, 3, err)
        self.assertIn("NODEDIFF.009: warning: does not apply to NODELIST.002: the new list's "
                      "header announces the CRC 99999, more than a CRC can be", err)
        self.assertEqual(self.listing(), ["NODEDIFF.009", "NODELIST.002", "VIZIR.IDX", "VIZIR.ZON"])
        code, err = self.run_qvindex("--apply", diff, self.current)
        self.assertEqual(code, 1, err)
        self.assertIn("nothing written", err)

    def test_lists_the_compile_reads_are_not_passed_over(self):
        zone3 = [b"Zone,3,Zone_Three,Place,Sysop,1-555-0,300", b",1,Node,Place,Sysop,1-555-1,300"]
        cases = [
            ("byte-order mark", b"\xef\xbb\xbf;A Zone 3 list\r\n" + distributed(zone3), 0),
            ("blank line first", b"\r\n;A Zone 3 list\r\n" + distributed(zone3), 0),
            ("unreadable", distributed([b";A Zone 3 list"] + zone3), 3),
        ]
        for what, data, status in cases:
            with self.subTest(what):
                path = os.path.join(self.dir, "ZONE3.009")
                write(path, data)
                if what == "unreadable":
                    os.chmod(path, 0)
                code, err = self.run_as_user("--update", self.dir)
                self.assertEqual(code, status, err)
                if status == 0:
                    self.assertEqual(index_files(self.dir), ["NODELIST.002", "ZONE3.009"])
                else:
                    self.assertRegex(err, r"qvindex: ZONE3\.009: warning: cannot read it: "
                                          r"Permission denied: left out")
                    self.assertEqual(index_files(self.dir), ["NODELIST.002"])
                os.remove(path)

    def run_as_user(self, *args):
        """qvindex as an ordinary user, for whom a file of mode 0 is unreadable."""
        if os.geteuid() != 0:
            return self.run_qvindex(*args)
        for root, dirs, files in os.walk(self.work):
            for name in dirs + files:
                path = os.path.join(root, name)
                if os.stat(path).st_mode & 0o777:
                    os.chown(path, 65534, 65534)
        os.chown(self.work, 65534, 65534)
        # The test process keeps its files in a private directory: let the
        # other user pass through the directories above the work directory.
        above = os.path.dirname(self.work)
        while above != "/" and not os.stat(above).st_mode & 0o001:
            os.chmod(above, os.stat(above).st_mode | 0o111)
            above = os.path.dirname(above)
        env = dict(os.environ, TMPDIR=self.tmp)
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 self.qvindex, *args], capture_output=True, env=env, timeout=60)
        return result.returncode, result.stderr.decode("latin-1")

    def test_an_archive_the_index_could_not_hold_installs_nothing(self):
        points = with_crc(b";A Testnet Pointlist", [b"Boss,1:109/6",
                                                      b",1,Point,Place,Sysop,1-555-1,300"])
        self.zip_into_dir("POINTS.ZIP", [("P%02d.PNT" % i, points) for i in range(30)])
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 3, err)
        self.assertIn("POINTS.ZIP: warning: its 30 lists would give the index 31 files, more "
                      "than the 25 it holds: nothing installed from it", err)
        self.assertEqual(self.listing(), ["NODELIST.002", "POINTS.ZIP", "VIZIR.IDX", "VIZIR.ZON"])
        self.assertEqual(index_files(self.dir), ["NODELIST.002"])
        os.remove(os.path.join(self.dir, "POINTS.ZIP"))
        self.assertEqual(self.run_qvindex("-q", "--update", self.dir), (0, ""))


class PlainCompile(UpdateCase):
    def test_the_newest_list_of_a_family_and_addresses_listed_twice(self):
        older = self.put(self.first_list(name="NODELIST.002", entries=300))
        newer = self.put(self.next_list(older, "NODELIST.009", 2))
        code, alone = self.run_qvindex(newer)
        self.assertEqual(code, 0, alone)
        entries = re.search(r"(\d+) entries", alone).group(1)
        code, err = self.run_qvindex(older, newer)
        self.assertEqual(code, 0, err)
        self.assertIn("qvindex: %s: warning: left out: %s is a newer list of the same family and "
                      "network" % (older, newer), err)
        self.assertNotIn("listed here", err)
        self.assertIn("1 files, %s entries" % entries, err)
        self.assertEqual(index_files(self.dir), ["NODELIST.009"])
        # Another family with the same addresses: both compiled, each address
        # named with both files and lines.
        other = self.put(newer, "OTHER.009")
        code, err = self.run_qvindex(newer, other)
        self.assertEqual(code, 0, err)
        self.assertEqual(index_files(self.dir), ["NODELIST.009", "OTHER.009"])
        found = re.findall(r"qvindex: (\S+):(\d+): warning: (\S+) is listed here and in "
                           r"(\S+):(\d+) too\n", err)
        self.assertEqual(len(found), 50, err[:2000])
        self.assertIn("more addresses listed in two files", err)
        lines = lines_of(read(newer))
        for here, line, address, there, there_line in found:
            self.assertEqual((here, there, line), (other, newer, there_line))
            number = address.split("/")[1].split(".")[0]
            self.assertEqual(lines[int(line) - 1].split(b",")[1].decode(),
                             number if number != "0" else address.split(":")[1].split("/")[0])


class Lock(UpdateCase):
    def hold_lock(self):
        fd = os.open(os.path.join(self.dir, LOCK_FILE), os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(fd, fcntl.LOCK_EX)
        self.addCleanup(os.close, fd)
        return fd

    def test_a_second_run_waits_or_ends_at_once(self):
        lists, diffs = self.chain(days=(9,))
        old = self.put(lists[0])
        diff = self.put(diffs[0])
        held = self.hold_lock()
        for args in (["--update", self.dir], [old], ["--apply", diff, old]):
            with self.subTest(args=args):
                code, err = self.run_qvindex("--no-wait", *args)
                self.assertEqual(code, 3, err)
                self.assertEqual(err, "qvindex: another run is working in %s (--no-wait): "
                                      "nothing done\n" % self.dir)
                self.assertEqual(self.listing(), ["NODEDIFF.009", "NODELIST.002"])
        # Without --no-wait it says so and waits; it goes on once the lock is free.
        env = dict(os.environ, TMPDIR=self.tmp)
        waiting = subprocess.Popen([self.qvindex, "--update", self.dir], env=env,
                                   stderr=subprocess.PIPE)
        self.assertEqual(waiting.stderr.readline().decode(),
                         "qvindex: another run is working in %s; waiting for it\n" % self.dir)
        self.assertEqual(self.listing(), ["NODEDIFF.009", "NODELIST.002"])
        fcntl.flock(held, fcntl.LOCK_UN)
        rest = waiting.stderr.read().decode()
        self.assertEqual(waiting.wait(timeout=60), 0, rest)
        self.assertIn("applied to NODELIST.002: wrote NODELIST.009", rest)
        self.assertEqual(index_files(self.dir), ["NODELIST.009"])

    def test_runs_at_once_leave_an_index_of_lists_that_are_there(self):
        lists, diffs = self.chain(days=(9, 16))
        config = os.path.join(self.work, "qvnode.cfg")
        with open(config, "w") as f:
            f.write("NODELIST %s\n" % self.dir)
        address = next(line.split(b",")[1] for line in lines_of(read(lists[2]))
                       if line.startswith(b"Zone,")).decode()
        env = dict(os.environ, TMPDIR=self.tmp)
        trials, runs, failures = 20, 3, []
        for trial in range(trials):
            for name in os.listdir(self.dir):
                os.remove(os.path.join(self.dir, name))
            self.put(lists[0])
            self.assertEqual(self.run_qvindex("-q", "--update", self.dir), (0, ""))
            self.put(diffs[0])
            self.zip_into_dir("NODEDIFF.Z16", [("NODEDIFF.016", read(diffs[1]))])
            started = [subprocess.Popen([self.qvindex, "-q", "--update", self.dir, "--prune"],
                                        env=env, stderr=subprocess.PIPE) for _ in range(runs)]
            ends = [(p.wait(timeout=120), p.stderr.read().decode()) for p in started]
            for p in started:
                p.stderr.close()
            named = index_files(self.dir)
            lookup = subprocess.run([binary("qvnode"), "--lookup", address],
                                    env=dict(env, QVNODE_CONFIG=config), capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=60)
            if (any(code != 0 for code, _ in ends) or named != ["NODELIST.016"] or
                    not all(os.path.exists(os.path.join(self.dir, n)) for n in named) or
                    lookup.returncode != 0):
                failures.append((trial, ends, named, lookup.returncode, lookup.stderr))
        self.assertEqual(failures, [], "%d of %d trials failed" % (len(failures), trials))


class Usage(UpdateCase):
    def test_wrong_command_lines(self):
        cases = [
            (["--apply", "D"], "--apply needs one LIST after DIFF"),
            (["--apply", "D", "L", "M"], "--apply needs one LIST after DIFF"),
            (["--update", self.dir, "-o", self.dir], "--update takes only its DIR"),
            (["--update", self.dir, "EXTRA"], "--update takes only its DIR"),
            (["--prune", "NODELIST.001"], "--prune goes with --update"),
            (["--apply", "D", "--update", self.dir], "--apply and --update go alone"),
            (["--update", os.path.join(self.dir, "missing")], "is not a directory"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, err = self.run_qvindex(*args)
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 1, err)
        self.assertIn("no nodelists in", err)
        # A named pipe is refused at once, not waited on.
        fifo = os.path.join(self.dir, "NODELIST.001")
        os.mkfifo(fifo)
        code, err = self.run_qvindex("--apply", fifo, fifo)
        self.assertEqual(code, 1, err)
        self.assertIn("cannot read %s: not a regular file" % fifo, err)


if __name__ == "__main__":
    unittest.main()
