# SPDX-License-Identifier: MIT
"""qvindex --update over a mailer's inbound, where files arrive from anyone:
archives packed of zeros, damaged and empty archives, archives in archives,
member names and diff lines that would steer the terminal, an unusable
temporary directory, and what runs killed outright leave behind."""

import bz2
import io
import os
import resource
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest
import zipfile

from browser_fixture import source_dir
from list_files import index_files, read, stamp, write
from tmux_driver import TmuxTestCase, binary

TOOLS = os.path.join(source_dir(), "tools")
MiB = 1 << 20
GiB = 1 << 30
HEADER = ";A Testnet Nodelist for Friday, January 2, 2026 -- Day number 002"






# Archives packed of zeros, made in a moment: bzip2 streams follow each other
# in one file, and 64 MiB of zeros pack into 79 bytes.
_zeros_64m = None


def bz2_zeros(size):
    global _zeros_64m
    if _zeros_64m is None:
        _zeros_64m = bz2.compress(bytes(64 * MiB), 9)
    whole, rest = divmod(size, 64 * MiB)
    return _zeros_64m * whole + (bz2.compress(bytes(rest)) if rest else b"")


def tar_bz2_bomb(members):
    """A tar.bz2 of members (name, first bytes, size): each is its first bytes,
    then zeros up to its size (a multiple of 512)."""
    out = b""
    for name, head, size in members:
        info = tarfile.TarInfo(name)
        info.size, info.mode = size, 0o644
        out += bz2.compress(info.tobuf(format=tarfile.USTAR_FORMAT) + head)
        out += bz2_zeros(size - len(head))
    return out + bz2.compress(bytes(1024))


def zip_claiming(path, name, size, claimed):
    """A ZIP file of one member of size zeros whose headers say it unpacks
    to claimed bytes: only unpacking it tells its size."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open(zipfile.ZipInfo(name), "w") as member:
            chunk = bytes(MiB)
            for _ in range(size // MiB):
                member.write(chunk)
    data = bytearray(read(path))
    for signature, field in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(signature) + field
        data[at:at + 4] = claimed.to_bytes(4, "little")
    write(path, bytes(data))


# The temporary directory a tmpfs mounted with the options "$1", in a mount
# namespace of the run's own (so that no mount outlives it, and none is seen
# by anyone else), where one may be mounted; the shell lists what is left in
# it at the end. Exit code NO_TMPFS where none can be mounted.
IN_TMPFS = ('mount -t tmpfs -o "$1" tmpfs "$0" || exit 125; '
            'shift; "$@"; code=$?; ls -A "$0"; exit $code')
NO_TMPFS = 125


def can_mount():
    return os.geteuid() == 0 and shutil.which("unshare") is not None


class InboundCase(unittest.TestCase):
    def setUp(self):
        self.qvindex = binary("qvindex")
        self.work = tempfile.mkdtemp(prefix="qvindex-inbound-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.dir = os.path.join(self.work, "inbound")
        self.made = os.path.join(self.work, "made")
        self.tmp = os.path.join(self.work, "tmp")
        for d in (self.dir, self.made, self.tmp):
            os.mkdir(d)

    def run_qvindex(self, *args, env=None, tmp=None):
        env = dict(env or os.environ, TMPDIR=tmp or self.tmp)
        result = subprocess.run([self.qvindex, *args], capture_output=True, env=env, timeout=300)
        return result.returncode, result.stderr.decode("utf-8", "replace")

    def run_measured(self, args, tmpfs=None, file_limit=None):
        """Runs qvindex; its exit code, standard error, peak memory (bytes)
        and what its run left in the temporary directory. With tmpfs (the
        mount's options), the temporary directory is a tmpfs; NO_TMPFS is the
        exit code where none can be mounted."""
        tmp = self.tmp
        command = [self.qvindex, *args]
        if tmpfs:
            tmp = os.path.join(self.work, "tmpfs")
            os.makedirs(tmp, exist_ok=True)
            command = ["unshare", "--mount", "sh", "-c", IN_TMPFS, tmp, tmpfs, *command]

        def limits():
            if file_limit:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))

        err = os.path.join(self.work, "stderr")
        with open(err, "wb") as f:
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=f,
                                       env=dict(os.environ, TMPDIR=tmp), preexec_fn=limits)
            left = process.stdout.read().decode().split()
            # The peak of the process and of those it waited for.
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            process.stdout.close()
        left = left if tmpfs else sorted(os.listdir(tmp))
        return (process.returncode, read(err).decode("utf-8", "replace"),
                usage.ru_maxrss * 1024, left)

    def list_and_diff(self):
        """NODELIST.002 in the directory and its diff NODEDIFF.009 in self.made;
        returns the paths of the diff and of the list it makes."""
        subprocess.run([os.path.join(TOOLS, "gen-nodelist"), "--entries", "2000", "--seed", "1",
                        "-o", self.made], check=True)
        old = os.path.join(self.made, "NODELIST.002")
        os.replace(os.path.join(self.made, "NODELIST.001"), old)
        stamp(old, HEADER)
        new = os.path.join(self.made, "NODELIST.009")
        subprocess.run([os.path.join(TOOLS, "make-nodediff"), "--next", old, "--seed", "2",
                        "-o", new], check=True, capture_output=True)
        diff = os.path.join(self.made, "NODEDIFF.009")
        subprocess.run([os.path.join(TOOLS, "make-nodediff"), old, new, "-o", diff], check=True)
        shutil.copyfile(old, os.path.join(self.dir, "NODELIST.002"))
        return diff, new

    def zip_into_dir(self, name, members):
        with zipfile.ZipFile(os.path.join(self.dir, name), "w", zipfile.ZIP_DEFLATED) as z:
            for member, data in members:
                z.writestr(zipfile.ZipInfo(member), data)


class Bombs(InboundCase):
    def test_zeros_are_refused_while_unpacking_and_the_real_diff_is_applied(self):
        diff, new = self.list_and_diff()
        self.zip_into_dir("NODEDIFF.Z09", [("NODEDIFF.009", read(diff))])
        # Four members of 1 GiB of zeros in 3 KB; and a member that reads as a
        # diff of the list here, then goes on with 1 GiB.
        write(os.path.join(self.dir, "zeros.tbz"),
              tar_bz2_bomb([("NODELIST.%03d" % day, b"", GiB) for day in (100, 101, 102, 103)]))
        diff_head = read(diff).split(b"\r\n")[0] + b"\r\nA1\r\n;" + b"x" * 4096
        write(os.path.join(self.dir, "NODEDIFF.Z99"),
              tar_bz2_bomb([("NODEDIFF.099", diff_head, GiB)]))
        # 256 MiB that say they are 100 bytes.
        zip_claiming(os.path.join(self.dir, "NODELIST.Z77"), "NODELIST.077", 256 * MiB, 100)
        self.assertLess(os.path.getsize(os.path.join(self.dir, "zeros.tbz")), 8192)

        # A tmpfs a little larger than one member may be: a member past its
        # limit would fill it, and the run would say so. Where none can be
        # mounted, no file may grow past that size.
        tmpfs = "size=%d,mode=0700" % (160 * MiB)
        code, err, peak, left = (self.run_measured(["--update", self.dir], tmpfs=tmpfs)
                                 if can_mount() else (NO_TMPFS, "", 0, None))
        if code == NO_TMPFS:
            tmpfs = None
            code, err, peak, left = self.run_measured(["--update", self.dir],
                                                      file_limit=129 * MiB)
        self.assertEqual(code, 3, err)
        self.assertNotIn("No space left", err)
        self.assertIn("zeros.tbz: warning: member \"NODELIST.100\" is larger than 128 MiB: not "
                      "unpacked", err)
        self.assertIn("NODEDIFF.Z99: warning: member \"NODEDIFF.099\" is larger than 128 MiB: "
                      "not unpacked", err)
        self.assertIn("NODELIST.Z77: warning: member \"NODELIST.077\" is larger than 128 MiB: "
                      "not unpacked", err)
        self.assertIn("NODEDIFF.009 (from NODEDIFF.Z09): applied to NODELIST.002: wrote "
                      "NODELIST.009", err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.009")), read(new))
        self.assertEqual(index_files(self.dir), ["NODELIST.009"])
        # Memory stays far below one member, whatever the members hold (the
        # sanitizer build's own needs included; before, it was 4 GiB).
        self.assertLess(peak, 256 * MiB, "peak memory %d MiB" % (peak // MiB))
        self.assertEqual(left, [])
        print("\nbombs: peak memory %.1f MiB, temporary directory %s" %
              (peak / MiB, "a tmpfs of 160 MiB" if tmpfs else "limited to files of 129 MiB"))


def damaged_directory(zip_bytes):
    """The ZIP file with its central directory's first entry made unreadable."""
    at = zip_bytes.find(b"PK\x01\x02")
    return zip_bytes[:at] + b"XXXX" + zip_bytes[at + 4:]


def zip_bytes(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for member, data in members:
            z.writestr(zipfile.ZipInfo(member), data)
    return out.getvalue()


class Failures(InboundCase):
    def test_what_cannot_be_used_is_a_warning_and_exit_3(self):
        diff, new = self.list_and_diff()
        packed_diff = zip_bytes([("NODEDIFF.009", read(diff))])
        cases = [
            ("a damaged central directory", "NODEDIFF.Z09", damaged_directory(packed_diff),
             "NODEDIFF.Z09: warning: cannot read it as an archive (its central directory lists "
             "no member, yet a member's header starts it): skipped"),
            ("the same, named as anything", "inbound.pkt", damaged_directory(packed_diff),
             "inbound.pkt: warning: cannot read it as an archive (its central directory"),
            ("an empty file with an archive's name", "NODEDIFF.Z09", b"",
             "NODEDIFF.Z09: warning: an empty file, no archive: skipped"),
            ("an archive without a file", "EMPTY.ZIP", b"PK\x05\x06" + bytes(18),
             "EMPTY.ZIP: warning: an archive without a file in it: skipped"),
            ("an archive in an archive", "NODEDIFF.ZIP",
             zip_bytes([("NODEDIFF.Z09", packed_diff)]),
             "NODEDIFF.ZIP: warning: member NODEDIFF.Z09 is an archive itself, which is not "
             "unpacked: skipped"),
        ]
        for what, name, data, message in cases:
            with self.subTest(what):
                path = os.path.join(self.dir, name)
                write(path, data)
                try:
                    code, err = self.run_qvindex("--update", self.dir)
                    self.assertEqual(code, 3, err)
                    self.assertIn(message, err)
                    self.assertEqual(index_files(self.dir), ["NODELIST.002"])
                    self.assertEqual(os.listdir(self.tmp), [])
                finally:
                    os.remove(path)
        # Files of a mailer's inbound that are no archives are no news.
        write(os.path.join(self.dir, "README.TXT"), b"The weekly nodediff.\r\n")
        write(os.path.join(self.dir, "hello"), b"hello\n")
        write(os.path.join(self.dir, "00000001.BSY"), b"")
        write(os.path.join(self.dir, "NODEDIFF.Z09"), packed_diff)
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        self.assertNotIn("warning:", err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.009")), read(new))


# The bytes a member name or a line of a diff would steer a terminal with:
# set its title, clear it, paint in red.
STEERING = b"\x1b]2;OWNED\x07\x1b[2J\x1b[31mRED"
STEERING_SHOWN = "\\x1B]2;OWNED\\x07\\x1B[2J\\x1B[31mRED"


class Terminal(InboundCase, TmuxTestCase):
    def steering_inbound(self):
        diff, _ = self.list_and_diff()
        header = read(diff).split(b"\r\n")[0]
        self.zip_into_dir("evil.zip", [(STEERING.decode() + "/../x", b"climb"),
                                       (STEERING.decode() + ".BIN", b"data")])
        write(os.path.join(self.dir, "NODEDIFF.016"),
              header + b"\r\nA1\r\n;A Testnet Nodelist for Friday, January 16, 2026\r\n" +
              STEERING + b"\r\n\x1a")

    def test_names_and_lines_are_shown_not_obeyed(self):
        self.steering_inbound()
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 3, err)
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x07", err)
        self.assertIn("evil.zip: warning: member \"%s/../x\" leads out of the archive"
                      % STEERING_SHOWN, err)
        self.assertIn("evil.zip: unpacked %s.BIN" % STEERING_SHOWN, err)
        self.assertIn("NODEDIFF.016:4: warning: does not apply to NODELIST.002: \"%s\" is not a "
                      "command" % STEERING_SHOWN, err)
        # --apply quotes the line too.
        code, err = self.run_qvindex("--apply", os.path.join(self.dir, "NODEDIFF.016"),
                                     os.path.join(self.dir, "NODELIST.002"))
        self.assertEqual(code, 1, err)
        self.assertNotIn("\x1b", err)
        self.assertIn("\"%s\" is not a command" % STEERING_SHOWN, err)

        # In a terminal: the screen is not cleared, the title not set, and
        # nothing turns red.
        s = self.session()
        script = os.path.join(self.work, "run-update")
        with open(script, "w") as f:
            f.write('echo "before the update"\n'
                    f'TMPDIR="{self.tmp}" "$@"\n'
                    'echo "update ended with $?"\n'
                    'read answer\n')
        s.start("sh", [script, self.qvindex, "--update", self.dir], cols=200, rows=40)

        def ended(screen):
            assert "update ended with 3" in screen.text
            assert "before the update" in screen.text
            assert STEERING_SHOWN + ".BIN" in screen.text
            assert not any(cell.fg == 1 for row in screen.rows for cell in row)

        s.wait_until(ended)
        self.assertNotIn("OWNED", s.pane("pane_title")[0])
        s.send_keys("Enter")
        self.assertEqual(s.wait_exit(), 0)

    def test_many_members_are_told_in_a_few_lines(self):
        self.list_and_diff()
        members = [("F%05d.TXT" % i, b"x") for i in range(50000)]
        members += [("../up%04d" % i, b"x") for i in range(200)]
        self.zip_into_dir("many.zip", members)
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 3, err)
        lines = err.splitlines()
        self.assertLess(len(lines), 80, err)
        self.assertEqual(sum("leads out of the archive" in line for line in lines), 50)
        self.assertIn("many.zip: warning: 150 more members not unpacked", err)
        self.assertIn("many.zip: unpacked F00000.TXT, F00001.TXT, ", err)
        self.assertIn(", F00019.TXT and 49980 more\n", err)
        self.assertEqual(os.listdir(self.tmp), [])


class TemporaryDirectory(InboundCase):
    def unusable_tmp(self, args):
        """Runs qvindex with a temporary directory in which nothing can be
        made; its exit code, standard error, and the reason the system gives."""
        if can_mount():
            code, err, _, _ = self.run_measured(args, tmpfs="ro")
            if code != NO_TMPFS:
                return code, err, os.path.join(self.work, "tmpfs") + ": Read-only file system"
        if os.geteuid() == 0:
            self.skipTest("root may make directories everywhere, and no tmpfs can be mounted")
        os.chmod(self.tmp, 0o500)
        self.addCleanup(os.chmod, self.tmp, 0o700)
        code, err = self.run_qvindex(*args)
        return code, err, self.tmp + ": Permission denied"

    def test_needed_only_for_an_archive_and_its_failure_told_rightly(self):
        diff, new = self.list_and_diff()
        shutil.copyfile(diff, os.path.join(self.dir, "NODEDIFF.009"))
        write(os.path.join(self.dir, "README.TXT"), b"no archive\r\n")
        code, err, _ = self.unusable_tmp(["--update", self.dir])
        self.assertEqual(code, 0, err)
        self.assertEqual(read(os.path.join(self.dir, "NODELIST.009")), read(new))
        self.assertEqual(index_files(self.dir), ["NODELIST.009"])

        os.remove(os.path.join(self.dir, "NODELIST.009"))
        self.zip_into_dir("NODEDIFF.Z16", [("NODEDIFF.016", b";A diff\r\nC1\r\n")])
        code, err, reason = self.unusable_tmp(["--update", self.dir])
        self.assertEqual(code, 3, err)
        self.assertIn("NODEDIFF.Z16: warning: cannot make a private directory to unpack it in "
                      "(%s): skipped" % reason, err)
        self.assertNotIn("Invalid argument", err)
        self.assertEqual(index_files(self.dir), ["NODELIST.009"])


class Leftovers(InboundCase):
    def test_what_killed_runs_left_goes_after_an_hour(self):
        self.list_and_diff()
        two_hours_ago = time.time() - 7200

        def leave(path, directory=False):
            if directory:
                os.makedirs(os.path.join(path, "1"))
                write(os.path.join(path, "1", "NODELIST.100"), bytes(1000))
            else:
                write(path, b";A half-written list\r\n")
            return path

        stale = [leave(os.path.join(self.dir, ".NODELIST.003.Ab12Cd")),
                 leave(os.path.join(self.tmp, "qvindex-Ab12Cd"), directory=True)]
        fresh = [leave(os.path.join(self.dir, ".NODELIST.010.Xy34Zw")),
                 leave(os.path.join(self.tmp, "qvindex-Xy34Zw"), directory=True)]
        others = [leave(os.path.join(self.dir, ".profile.Ab12Cd")),
                  leave(os.path.join(self.tmp, "other-Ab12Cd"), directory=True)]
        for path in stale + others:
            os.utime(path, (two_hours_ago, two_hours_ago))
        code, err = self.run_qvindex("--update", self.dir)
        self.assertEqual(code, 0, err)
        for path in stale:
            self.assertFalse(os.path.exists(path), path)
        for path in fresh + others:
            self.assertTrue(os.path.exists(path), path)


if __name__ == "__main__":
    unittest.main()
