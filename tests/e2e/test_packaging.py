"""The programs as a packager and a new user meet them: installed under a
prefix into a DESTDIR and removed again, a Debian package of the same files,
and manual pages that render cleanly and agree with --help."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from browser_fixture import source_dir
from tmux_driver import binary

INSTALLED = [
    "usr/bin/qvindex",
    "usr/bin/qvnode",
    "usr/share/doc/qvnode/README.md",
    "usr/share/doc/qvnode/demo/NODELIST.001",
    "usr/share/doc/qvnode/demo/NODELIST.R40",
    "usr/share/doc/qvnode/demo/POINTS.BOS",
    "usr/share/doc/qvnode/demo/POINTS.P24",
    "usr/share/doc/qvnode/qvnode.cfg.example",
    "usr/share/man/man1/qvindex.1",
    "usr/share/man/man1/qvnode.1",
]

# The manual pages, the arguments that print each program's usage, and the
# sections of each page.
COMMON_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "CONFIGURATION", "FILES",
                   "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]
PAGES = {
    "qvnode": (["--help"], COMMON_SECTIONS[:5] + ["KEYS"] + COMMON_SECTIONS[5:]),
    "qvindex": (["--help"], COMMON_SECTIONS),
}


def build_dir():
    return os.path.dirname(binary("qvnode"))


def need(program):
    if not shutil.which(program):
        raise unittest.SkipTest(f"{program} is not installed")


def files_under(root):
    found = []
    for directory, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(directory, n), root) for n in names]
    return sorted(found)


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120, **kwargs)


class Install(unittest.TestCase):
    def setUp(self):
        self.dest = tempfile.mkdtemp(prefix="qv-destdir-")
        self.addCleanup(shutil.rmtree, self.dest, True)

    def test_install_into_destdir_and_uninstall(self):
        result = run(["cmake", "--install", build_dir(), "--prefix", "/usr"],
                     env={**os.environ, "DESTDIR": self.dest})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files_under(self.dest), INSTALLED)
        for program in ("qvnode", "qvindex"):
            self.assertTrue(os.access(os.path.join(self.dest, "usr/bin", program), os.X_OK))
        version = run([os.path.join(self.dest, "usr/bin/qvnode"), "--version"])
        self.assertTrue(version.stdout.startswith("QV-NODE v4.1"), version.stdout)

        # make uninstall removes what the manifest lists, and the emptied
        # documentation directories.
        manifest = os.path.join(build_dir(), "install_manifest.txt")
        self.assertTrue(os.path.exists(manifest))
        release = tempfile.mkdtemp(prefix="qv-release-")
        self.addCleanup(shutil.rmtree, release, True)
        shutil.move(manifest, os.path.join(release, "install_manifest.txt"))
        result = run(["make", "-s", "-C", source_dir(), "uninstall", f"RELEASE={release}",
                      "PREFIX=/usr", f"DESTDIR={self.dest}"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files_under(self.dest), [])
        self.assertFalse(os.path.exists(os.path.join(self.dest, "usr/share/doc/qvnode")))

    def test_debian_package_contents(self):
        for program in ("cpack", "dpkg-deb", "dpkg-shlibdeps"):
            need(program)
        result = run(["cpack", "-G", "DEB", "-B", self.dest,
                      "--config", os.path.join(build_dir(), "CPackConfig.cmake")])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        packages = [n for n in os.listdir(self.dest) if n.endswith(".deb")]
        self.assertEqual(packages, ["qvnode_4.1_amd64.deb"] if os.uname().machine == "x86_64"
                         else packages[:1])
        listing = run(["dpkg-deb", "-c", os.path.join(self.dest, packages[0])])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        files = sorted(line.split()[-1][2:] for line in listing.stdout.splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, INSTALLED)
        fields = run(["dpkg-deb", "-f", os.path.join(self.dest, packages[0]), "Depends"])
        # The terminal library is a dependency only where the program links
        # the shared one (QV_STATIC_RUNTIME=OFF or its archives missing).
        linked = run(["ldd", binary("qvnode")]).stdout
        if "libncursesw" in linked:
            self.assertIn("libncursesw6", fields.stdout)
        else:
            self.assertNotIn("libncursesw6", fields.stdout)
        # qvindex loads the archive library only when it meets an archive.
        self.assertIn("libarchive13", fields.stdout)


class ManualPages(unittest.TestCase):
    def page(self, name):
        return os.path.join(source_dir(), "man", f"{name}.1")

    def rendered(self, name):
        need("man")
        result = run(["man", "-l", self.page(name)],
                     env={**os.environ, "MANWIDTH": "200", "MANPAGER": "cat", "PAGER": "cat"})
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_render_without_warnings(self):
        need("groff")
        for name in PAGES:
            with self.subTest(name):
                result = run(["groff", "-man", "-ww", "-z", self.page(name)])
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                if shutil.which("man"):
                    result = run(["man", "--warnings", "-l", self.page(name)],
                                 env={**os.environ, "MANWIDTH": "80", "MANPAGER": "cat"})
                    self.assertEqual(result.stderr, "")

    def test_sections(self):
        for name, (_, sections) in PAGES.items():
            with self.subTest(name):
                headings = [line for line in self.rendered(name).splitlines()
                            if re.fullmatch(r"[A-Z][A-Z ]+", line)]
                self.assertEqual(headings, sections)

    def options_section(self, name):
        text = self.rendered(name)
        return text[text.index("\nOPTIONS\n"):text.index("\nCONFIGURATION\n")]

    def test_options_agree_with_help(self):
        # Every option that --help lists has its entry in OPTIONS, and every
        # entry there is an option that --help lists.
        option = re.compile(r"(--[a-z-]+|-[a-zA-Z]\b|/[A-Z]:)")
        for name, (help_args, _) in PAGES.items():
            with self.subTest(name):
                usage = run([binary(name), *help_args]).stdout
                from_help = {o for line in usage.splitlines() if re.match(r"  [-/]", line)
                             for o in option.findall(line.split("  ")[1])}
                entries = [line.strip() for line in self.options_section(name).splitlines()
                           if re.match(r" {7}[-/]", line)]
                from_page = {o for entry in entries for o in option.findall(entry.split("  ")[0])}
                self.assertTrue(from_help)
                self.assertEqual(from_help, from_page)


if __name__ == "__main__":
    unittest.main()
