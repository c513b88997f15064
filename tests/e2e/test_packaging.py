# SPDX-License-Identifier: MIT
"""The programs as a packager and a new user meet them: installed under a
prefix into a DESTDIR and removed again, a Debian package of the same files
that lintian accepts, and manual pages that render cleanly and agree with
--help."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from browser_fixture import source_dir
from tmux_driver import TmuxTestCase, binary

INSTALLED = [
    "usr/bin/qvindex",
    "usr/bin/qvnode",
    "usr/share/doc/qvnode/LICENSE",
    "usr/share/doc/qvnode/README.md",
    "usr/share/doc/qvnode/demo/NODELIST.001",
    "usr/share/doc/qvnode/demo/NODELIST.R40",
    "usr/share/doc/qvnode/demo/POINTS.BOS",
    "usr/share/doc/qvnode/demo/POINTS.P24",
    "usr/share/doc/qvnode/qvnode.cfg.example",
    "usr/share/man/man1/qvindex.1.gz",
    "usr/share/man/man1/qvnode.1.gz",
]
# The Debian package: the same files, its copyright file in place of the
# LICENSE, and its changelog and lintian override.
PACKAGED = sorted([f for f in INSTALLED if not f.endswith("/LICENSE")] + [
    "usr/share/doc/qvnode/changelog.Debian.gz",
    "usr/share/doc/qvnode/copyright",
    "usr/share/lintian/overrides/qvnode",
])
# The one lintian tag that the package overrides, and why: see
# packaging/lintian-overrides.
OVERRIDDEN = ["initial-upload-closes-no-bugs"]

# The manual pages, the arguments that print each program's usage, and the
# sections of each page.
COMMON_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "CONFIGURATION", "FILES",
                   "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "AUTHORS", "COPYRIGHT", "SEE ALSO"]
PAGES = {
    "qvnode": (["--help"], COMMON_SECTIONS[:3] + ["GETTING STARTED"] + COMMON_SECTIONS[3:5]
               + ["KEYS"] + COMMON_SECTIONS[5:]),
    "qvindex": (["--help"], COMMON_SECTIONS),
}


def build_dir():
    return os.path.dirname(binary("qvnode"))


def cache_value(name):
    with open(os.path.join(build_dir(), "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None


def project_version():
    with open(os.path.join(source_dir(), "CMakeLists.txt")) as f:
        return re.search(r"project\(qvnode VERSION ([0-9.]+)", f.read()).group(1)


def need(program):
    if not shutil.which(program):
        raise unittest.SkipTest(f"{program} is not installed")


def files_under(root):
    found = []
    for directory, subdirectories, names in os.walk(root):
        found += [os.path.relpath(os.path.join(directory, n), root) for n in names]
        # An empty directory left behind counts as well.
        if directory != root and not names and not subdirectories:
            found.append(os.path.relpath(directory, root) + "/")
    return sorted(found)


def run(command, timeout=120, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout, **kwargs)


class Install(unittest.TestCase):
    """make install and make uninstall, on the build under test."""

    def setUp(self):
        self.dest = tempfile.mkdtemp(prefix="qv-destdir-")
        self.addCleanup(shutil.rmtree, self.dest, True)
        self.records = os.path.join(build_dir(), "install-records")
        self.addCleanup(self.forget_records)

    def forget_records(self):
        # Only the record of this test's DESTDIR.
        if os.path.isdir(self.records):
            for name in os.listdir(self.records):
                if name.startswith(self.dest.replace("/", "%")):
                    os.remove(os.path.join(self.records, name))

    def install(self, prefix="/usr"):
        # What make install does once the release build is there.
        result = run([os.path.join(source_dir(), "tools", "install-tree"), "install", build_dir(),
                      prefix, self.dest])
        self.assertEqual(result.returncode, 0, result.stderr)

    def uninstall(self, prefix="/usr"):
        return run(["make", "-s", "-C", source_dir(), "uninstall", f"RELEASE={build_dir()}",
                    f"PREFIX={prefix}", f"DESTDIR={self.dest}"])

    def package_in_between(self):
        # cpack installs the same files again, for the package, and rewrites
        # the build's install_manifest.txt with the package's paths.
        for program in ("cpack", "dpkg-shlibdeps"):
            need(program)
        packages = tempfile.mkdtemp(prefix="qv-packages-")
        self.addCleanup(shutil.rmtree, packages, True)
        result = run(["cpack", "-G", "DEB", "-B", packages,
                      "--config", os.path.join(build_dir(), "CPackConfig.cmake")])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        staged = [os.path.join(d, n) for d, _, names in os.walk(packages) for n in names
                  if n == "qvnode" and d.endswith("bin")]
        self.assertTrue(staged, "the package's own copy of the files")
        return staged

    def test_uninstall_removes_what_the_install_put_in_place(self):
        self.install()
        self.assertEqual(files_under(self.dest), INSTALLED)
        for program in ("qvnode", "qvindex"):
            self.assertTrue(os.access(os.path.join(self.dest, "usr/bin", program), os.X_OK))
        version = run([os.path.join(self.dest, "usr/bin/qvnode"), "--version"])
        self.assertTrue(version.stdout.startswith("QV-NODE v4.1"), version.stdout)

        staged = self.package_in_between()
        result = self.uninstall()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files_under(self.dest), [])
        # Nothing else was touched: the package's files are where cpack put them.
        self.assertTrue(all(os.path.exists(path) for path in staged))

    def test_uninstall_refuses_another_prefix_and_keeps_what_is_not_its_own(self):
        self.install()
        result = self.uninstall(prefix="/usr/local")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("PREFIX=/usr ", result.stderr)
        self.assertEqual(files_under(self.dest), INSTALLED)

        # A file of someone else's in an installed directory, and an
        # installed file changed since: both stay, with the directories
        # that hold them.
        doc = os.path.join(self.dest, "usr/share/doc/qvnode")
        with open(os.path.join(doc, "notes.txt"), "w") as f:
            f.write("mine\n")
        with open(os.path.join(doc, "qvnode.cfg.example"), "a") as f:
            f.write("NODELIST /home/me/fido\n")
        result = self.uninstall()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("qvnode.cfg.example: changed since the install", result.stderr)
        self.assertEqual(files_under(self.dest), ["usr/share/doc/qvnode/notes.txt",
                                                  "usr/share/doc/qvnode/qvnode.cfg.example"])
        # The record is used up: a second uninstall has nothing to remove.
        self.assertIn("nothing was installed", self.uninstall().stderr)


class DebianPackage(unittest.TestCase):
    """make deb as a packager runs it: the Release build without tests, with
    the distribution's flags, and lintian on the package."""

    @classmethod
    def setUpClass(cls):
        if cache_value("QV_SANITIZE") == "ON":
            raise unittest.SkipTest("the package is built once, in the run of the normal build")
        for program in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian"):
            need(program)
        cls.release = tempfile.mkdtemp(prefix="qv-release-")
        result = run(["make", "-s", "-C", source_dir(), "deb", f"RELEASE={cls.release}"],
                     timeout=1800)
        if result.returncode != 0:
            shutil.rmtree(cls.release, True)
            raise AssertionError("make deb failed:\n" + result.stdout + result.stderr)
        names = [n for n in os.listdir(cls.release) if n.endswith(".deb")]
        cls.package = os.path.join(cls.release, names[0]) if len(names) == 1 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.release, True)

    def field(self, name):
        result = run(["dpkg-deb", "-f", self.package, name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_lintian_finds_no_error_and_no_warning(self):
        result = run(["lintian", "-I", "--pedantic", "--show-overrides", self.package],
                     timeout=600)
        tags = [line for line in result.stdout.splitlines() if re.match(r"[A-Z]: ", line)]
        serious = [t for t in tags if t[0] in "EW"]
        self.assertEqual(serious, [], result.stdout + result.stderr)
        overridden = sorted(t.split()[2] for t in tags if t.startswith("O: "))
        self.assertEqual(overridden, OVERRIDDEN)
        # The distribution's hardening reached both programs.
        self.assertEqual([t for t in tags if "hardening" in t], [])

    def test_contents_depends_and_version(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(self.package), f"qvnode_{project_version()}-1_{arch}.deb")
        self.assertEqual(self.field("Version"), project_version() + "-1")
        listing = run(["dpkg-deb", "-c", self.package])
        files = sorted(line.split()[-1][2:] for line in listing.stdout.splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, PACKAGED)
        # The shared libraries, as dpkg-shlibdeps found them, and the archive
        # library that qvindex loads when it meets an archive.
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        for library in ("libc6", "libstdc++6", "libncursesw6", "libtinfo6"):
            self.assertIn(library, depends)
        self.assertTrue(any(d.startswith("libarchive13") for d in depends), depends)
        self.assertIn("@", self.field("Maintainer"))


class Licence(unittest.TestCase):
    def test_every_source_file_names_its_licence(self):
        # The code, the tests, the benchmarks, the tools and the build files;
        # the fixtures are data.
        top = source_dir()
        paths = [os.path.join(top, name) for name in ("CMakeLists.txt", "Makefile")]
        for room in ("src", "tests", "bench", "tools", ".ci"):
            for folder, dirs, files in os.walk(os.path.join(top, room)):
                dirs[:] = [d for d in dirs if d not in ("fixtures", "__pycache__")]
                paths += [os.path.join(folder, f) for f in files if not f.endswith(".pyc")]
        missing = []
        for path in paths:
            with open(path, "rb") as f:
                head = f.read(400)
            if b"SPDX-License-Identifier: MIT" not in head:
                missing.append(os.path.relpath(path, top))
        self.assertEqual(missing, [])
        self.assertIn("MIT License", open(os.path.join(top, "LICENSE")).read())


class OneVersion(unittest.TestCase):
    def test_the_version_of_the_project_everywhere(self):
        version = project_version()
        self.assertTrue(run([binary("qvnode"), "--version"]).stdout.startswith(
            f"QV-NODE v{version}, "))
        self.assertEqual(run([binary("qvindex"), "--version"]).stdout, f"qvindex {version}\n")
        for page in ("qvnode", "qvindex"):
            with gzip.open(os.path.join(build_dir(), "man", f"{page}.1.gz"), "rt") as f:
                self.assertIn(f'"QV-NODE {version}"', f.readline())
        self.assertIn(f"set(CPACK_PACKAGE_VERSION \"{version}\")",
                      open(os.path.join(build_dir(), "CPackConfig.cmake")).read())


class Demo(TmuxTestCase):
    def test_make_run_leaves_no_configuration_beside_the_program(self):
        # tools/run-demo is what make run starts once the programs are built.
        # A configuration beside the program would shadow the user's own in
        # every later run; the demo's is named by QVNODE_CONFIG instead.
        # (One that an earlier make run left there is removed.)
        beside = os.path.join(build_dir(), "qvnode.cfg")
        session = self.session()
        home = tempfile.mkdtemp(prefix="qv-home-")
        self.addCleanup(shutil.rmtree, home, True)
        session.start(os.path.join(source_dir(), "tools", "run-demo"), [build_dir()],
                      env={"HOME": home, "QVNODE_CONFIG": "", "TZ": "UTC"}, cwd=home)
        session.wait_for(lambda s: "Esc - Quit" in s.text and "4:" in s.text)
        session.send_keys("Escape")
        self.assertEqual(session.wait_exit(), 0)
        self.assertFalse(os.path.exists(beside))
        self.assertEqual(os.listdir(home), [])


class ManualPages(unittest.TestCase):
    def page(self, name):
        # As installed: with the version of the project.
        return os.path.join(build_dir(), "man", f"{name}.1")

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
