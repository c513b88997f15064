"""qvindex --update over a mailer's inbound, where files arrive from anyone:
archives packed of zeros, damaged and empty archives, archives in archives,
member names and diff lines that would steer the terminal, an unusable
temporary directory, and what runs killed outright leave behind."""

import binascii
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
from tmux_driver import TmuxTestCase, binary

TOOLS = os.path.join(source_dir(), "tools")
MiB = 1 << 20
GiB = 1 << 30
HEADER = ";A Testnet Nodelist for Friday, January 2, 2026 -- Day number 002"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def stamp(path, header):
    """Gives the list at path the first line header, with the list's CRC."""
    body = read(path).split(b"\x1a", 1)[0].split(b"\n", 1)[1]
    lines = [line.rstrip(b"\r") for line in body.split(b"\n")]
    if lines and lines[-1] == b"":
        lines.pop()
    body = b"".join(line + b"\r\n" for line in lines)
    write(path, b"%s : %05d\r\n%s\x1a" % (header.encode(), binascii.crc_hqx(body, 0), body))


def index_files(directory):
    """The file names in the table of directory/VIZIR.IDX."""
    data = read(os.path.join(directory, "VIZIR.IDX"))
    names = []
    for i in range(data[4]):
        entry = data[5 + 17 * i: 5 + 17 * (i + 1)]
        names.append(entry[1:1 + entry[0]].decode())
    return names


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
    # A tmpfs of this size is made the temporary directory, in a mount
    # namespace of the run's own (so that no mount outlives it), where one may
    # be made; the shell that mounts it lists what is left in it at the end.
    IN_SMALL_TMPFS = ('mount -t tmpfs -o size="$1",mode=0700 tmpfs "$0" || exit 125; '
                      'shift; "$@"; code=$?; ls -A "$0"; exit $code')
    NO_TMPFS = 125

    def run_measured(self, args, tmpfs_size=None, file_limit=None):
        """Runs qvindex; its exit code, standard error, peak memory (bytes)
        and what its run left in the temporary directory (None when unknown).
        With tmpfs_size, the temporary directory is a tmpfs of that size."""
        tmp = self.tmp
        command = [self.qvindex, *args]
        if tmpfs_size:
            tmp = os.path.join(self.work, "small-tmp")
            os.mkdir(tmp)
            command = ["unshare", "--mount", "sh", "-c", self.IN_SMALL_TMPFS, tmp,
                       str(tmpfs_size), *command]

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
        left = left if tmpfs_size else sorted(os.listdir(tmp))
        return (process.returncode, read(err).decode("utf-8", "replace"),
                usage.ru_maxrss * 1024, left)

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
        tmpfs = 160 * MiB
        code, err, peak, left = (self.run_measured(["--update", self.dir], tmpfs_size=tmpfs)
                                 if os.geteuid() == 0 and shutil.which("unshare")
                                 else (self.NO_TMPFS, "", 0, None))
        if code == self.NO_TMPFS:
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
        # Memory stays far below one member, whatever the members hold.
        self.assertLess(peak, 128 * MiB, "peak memory %d MiB" % (peak // MiB))
        self.assertEqual(left, [])
        print("\nbombs: peak memory %.1f MiB, temporary directory %s" %
              (peak / MiB, "a tmpfs of 160 MiB" if tmpfs else "limited to files of 129 MiB"))


if __name__ == "__main__":
    unittest.main()
