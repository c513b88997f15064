# SPDX-License-Identifier: MIT
"""qvnode --lookup and --find as a script meets them: the real program beside
its qvnode.cfg, standard output and error read back, the exit status of grep
(0 printed, 1 nothing found, 2 an error). The real nodelists are walked
entry by entry: each address gives back exactly its own lines."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from browser_fixture import Nodelists, require_real_nodelist
from tmux_driver import binary


def expected_entries(path, zone=None):
    """(address text, raw line, context) of every entry of a nodelist or
    pointlist, derived from the lines alone, in file order; context marks the
    node lines of a Point24 pointlist."""
    with open(path, "rb") as f:
        data = f.read().split(b"\x1a")[0]
    entries = []
    net, node, boss = zone, None, None
    for raw in data.split(b"\n"):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        if not line or line.startswith(b";"):
            continue
        fields = line.split(b",")
        keyword = fields[0].decode("ascii").lower()
        if keyword == "boss":
            z, rest = fields[1].decode().split(":")
            n, f_ = rest.split("/")
            boss = (int(z), int(n), int(f_))
            continue
        number = int(fields[1])
        if keyword == "zone":
            zone = net = number
            address, node, boss = (zone, zone, 0, 0), (zone, zone, 0), None
        elif keyword in ("region", "host"):
            net = number
            address, node, boss = (zone, net, 0, 0), (zone, net, 0), None
        elif keyword == "point" or boss:
            base = boss or node
            address = base + (number,)
        else:
            address = (zone, net, number, 0)
            node = address[:3]
        entries.append((written(address), line, address[3] == 0))
    # A pointlist of the Point24 form repeats its bosses' node lines only to
    # place the points; the index lists such a node from a nodelist instead.
    point24 = any(line.startswith(b"Point,") for _, line, _ in entries)
    return [(a, line, point24 and not_point) for a, line, not_point in entries]


def written(a):
    return f"{a[0]}:{a[1]}/{a[2]}" + (f".{a[3]}" if a[3] else "")


class LookupRun:
    """qvnode installed with a qvnode.cfg of its own."""

    def __init__(self, config_lines):
        self.dir = tempfile.mkdtemp(prefix="qv-lookup-")
        self.program = os.path.join(self.dir, "qvnode")
        try:
            os.link(binary("qvnode"), self.program)
        except OSError:
            shutil.copy2(binary("qvnode"), self.program)
        with open(os.path.join(self.dir, "qvnode.cfg"), "w") as f:
            f.write("".join(line + "\n" for line in config_lines))

    def run(self, *args, env=None):
        result = subprocess.run([self.program, *args], stdin=subprocess.DEVNULL, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def parse_lines(out):
    """{address: [lines]} of the text output, in output order."""
    found = {}
    for row in out.split(b"\n")[:-1]:
        address, line = row.split(b"\t", 1)
        found.setdefault(address.decode(), []).append(line)
    return found


class RealListsWalk(unittest.TestCase):
    """Every entry of each list, looked up by its address."""

    def walk(self, files, zone=None):
        lists = Nodelists(files, zone=zone)
        self.addCleanup(lists.remove)
        run = LookupRun([f"NODELIST {lists.dir}"])
        self.addCleanup(run.remove)
        expected, context = {}, {}
        for name in sorted(files):
            for address, line, placing in expected_entries(lists.path(name), zone):
                (context if placing else expected).setdefault(address, []).append(line)
        for address, lines in context.items():
            expected.setdefault(address, lines)
        self.assertGreater(len(expected), 50)

        status, out, err = run.run("--lookup", *expected)
        self.assertEqual((status, err), (0, ""))
        found = parse_lines(out)
        self.assertEqual(found.keys(), expected.keys())
        for address, lines in expected.items():
            self.assertEqual(sorted(found[address]), sorted(lines), address)

        # The same entries as JSON: every one, its line decoded from CP437.
        status, out, err = run.run("--find", "", "--json")
        self.assertEqual(status, 0, err)
        objects = json.loads(out.decode("utf-8"))
        self.assertEqual(len(objects), sum(len(v) for v in expected.values()))
        for o in objects:
            raw = [line.decode("cp437") for line in expected[o["address"]]]
            self.assertIn(o["line"], raw)
        return expected

    def real(self, name):
        return {name.upper(): require_real_nodelist(name)}

    def test_world_list_1996(self):
        expected = self.walk(self.real("nodelist.362"))
        for under_zone_or_region in ("2:2/219", "1:1/50"):
            self.assertIn(under_zone_or_region, expected)

    def test_world_list_2014(self):
        self.walk(self.real("nodelist.122"))

    def test_zone_2_daily_2025_with_long_lines(self):
        expected = self.walk(self.real("z2daily.067"))
        self.assertTrue(any(len(line) > 149 for lines in expected.values() for line in lines))

    def test_demo_with_a_segment_and_both_pointlist_forms(self):
        demo = os.path.join(os.path.dirname(__file__), "..", "..", "demo")
        files = {n: os.path.join(demo, n) for n in os.listdir(demo)}
        expected = self.walk(files, zone=4)
        self.assertTrue(any(a.count(".") for a in expected))


LIST = ("Zone,2,Europe,Here,Zed_Zone,-Unpublished-,300,CM\r\n"
        ",219,Under_Zone,D\x81sseldorf,Kai_Wolf,49-1,9600,CM,IBN,INA:kai.example\r\n"
        "Region,24,Germany,There,Reg_Ion,49-2,300,CM\r\n"
        ",5,Under_Region,Bonn,Ann_Able,49-3,9600,XA,IBN\r\n"
        "Host,2448,Ruhr_Net,Essen,Bob_Host,49-4,9600,CM\r\n"
        ",1,First_Node,Essen,Cy_One,49-5,33600,CM,IBN,INA:one.example\r\n"
        "Hub,2,Ruhr_Hub,Essen,Di_Hub,49-6,9600,CM,ITN\r\n"
        f",3,Long_Flags,Essen,Ed_Long,49-7,33600,CM,{','.join('U' + str(i) for i in range(80))},ENDTEXT\r\n"
        "Host,2449,Empty_Net,Bochum,Flo_Host,49-8,300,\r\n")


class Lookups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lists = Nodelists({"NODELIST.001": LIST.encode("latin-1")})
        cls.q = LookupRun([f"NODELIST {cls.lists.dir}"])

    @classmethod
    def tearDownClass(cls):
        cls.q.remove()
        cls.lists.remove()

    def addresses(self, *args):
        status, out, err = self.q.run(*args)
        return status, [row.split(b"\t")[0].decode() for row in out.split(b"\n")[:-1]], err

    def test_addresses_and_levels(self):
        cases = [
            (["2:2448/1"], ["2:2448/1"]),
            (["2:2448/0"], ["2:2448/0"]),              # the host's own line, not the net
            (["2:2448"], ["2:2448/0", "2:2448/1", "2:2448/2", "2:2448/3"]),
            (["2:2"], ["2:2/0", "2:2/219"]),           # the nodes under the Zone line
            (["2:24"], ["2:24/0", "2:24/5"]),          # and under a Region line
            (["2"], ["2:2/0", "2:24/0", "2:2448/0", "2:2449/0"]),
            (["."], ["2:2/0"]),
            (["2:2448/1", "/2", ":24"], ["2:2448/1", "2:2448/2", "2:24/0", "2:24/5"]),
        ]
        for args, wanted in cases:
            self.assertEqual(self.addresses("--lookup", *args), (0, wanted, ""), args)

    def test_lines_are_given_back_as_they_stand(self):
        status, out, err = self.q.run("--lookup", "2:2/219", "2:2448/3", "--raw")
        rows = LIST.encode("latin-1").split(b"\r\n")
        self.assertEqual(out, b"2:2/219\t" + rows[1] + b"\n2:2448/3\t" + rows[7] + b"\n")
        self.assertGreater(len(rows[7]), 300)

    def test_lines_in_the_character_set_of_the_locale(self):
        # The nodelist's CP437 bytes as UTF-8 where the locale's character set
        # is UTF-8, as they are in any other, and always with --raw.
        raw = LIST.encode("latin-1").split(b"\r\n")[1]
        text = raw.decode("cp437").encode("utf-8")
        self.assertNotEqual(raw, text)
        utf8 = {"LC_ALL": "C.UTF-8"}
        cases = [
            (utf8, [], text),
            ({"LC_ALL": "", "LC_CTYPE": "", "LANG": "C.UTF-8"}, [], text),
            ({"LC_ALL": "C"}, [], raw),
            ({"LC_ALL": "POSIX"}, [], raw),
            (utf8, ["--raw"], raw),
            ({"LC_ALL": "C"}, ["--raw"], raw),
        ]
        for locale, extra, line in cases:
            for args in (["--lookup", "2:2/219"], ["--find", "kai_wolf"]):
                with self.subTest(locale=locale, args=args + extra):
                    env = {**os.environ, **locale}
                    self.assertEqual(self.q.run(*args, *extra, env=env),
                                     (0, b"2:2/219\t" + line + b"\n", ""))
        status, out, err = self.q.run("--lookup", "2", "--raw", "--json")
        self.assertEqual((status, out, err.splitlines()[0]),
                         (2, b"", "qvnode: give --json or --raw, not both"))

    def test_find_takes_a_blank_as_the_underscore(self):
        cases = [
            (["--find", "Kai Wolf"], ["2:2/219"]),
            (["--find", "under zone,d\u00fcss"], ["2:2/219"]),
            (["--find", "kai_wolf"], ["2:2/219"]),
            (["--find", "Ruhr Net", "--net", "2:2448"], ["2:2448/0"]),
            (["--find", "Ruhr Hub", "--zone", "2"], ["2:2448/2"]),
            (["--find", "kai  wolf"], []),
        ]
        for args, wanted in cases:
            status, out, err = self.q.run(*args, env={**os.environ, "LC_ALL": "C.UTF-8"})
            self.assertEqual((status, [r.split(b"\t")[0].decode() for r in out.splitlines()], err),
                             (0 if wanted else 1, wanted, ""), args)

    def test_find(self):
        cases = [
            (["--find", "ibn"], ["2:2/219", "2:24/5", "2:2448/1"]),
            (["--find", "endtext"], ["2:2448/3"]),     # at the end of a 300-byte line
            (["--find", "IBN", "--zone", "2"], ["2:2/219", "2:24/5", "2:2448/1"]),
            (["--find", "ibn", "--net", "2:2448"], ["2:2448/1"]),
            (["--find", "essen", "--net", "2:2448"], ["2:2448/0", "2:2448/1", "2:2448/2", "2:2448/3"]),
            (["--find", "DÜSSELDORF"], ["2:2/219"]),    # UTF-8 text, CP437 list, any case
        ]
        for args, wanted in cases:
            self.assertEqual(self.addresses(*args), (0, wanted, ""), args)

    def test_json(self):
        status, out, err = self.q.run("--lookup", "2:2/219", "2:2449/0", "--json")
        self.assertEqual((status, err), (0, ""))
        first, second = json.loads(out.decode("utf-8"))
        # The fields of the line; those the flags add come after them.
        self.assertEqual({key: first[key] for key in list(first)[:14]}, {
            "address": "2:2/219", "zone": 2, "net": 2, "node": 219, "point": 0, "keyword": "",
            "name": "Under Zone", "location": "Düsseldorf", "sysop": "Kai Wolf", "phone": "49-1",
            "speed": "9600", "flags": ["CM", "IBN", "INA:kai.example"], "file": "NODELIST.001",
            "line": ",219,Under_Zone,Düsseldorf,Kai_Wolf,49-1,9600,CM,IBN,INA:kai.example"})
        self.assertEqual((second["keyword"], second["flags"]), ("Host", []))
        self.assertEqual(self.q.run("--find", "nowhere", "--json")[:2], (1, b"[]\n"))

    def test_nothing_found_and_errors(self):
        cases = [
            (["--lookup", "2:2448/99"], 1, "qvnode: no entry for 2:2448/99"),
            (["--find", "zqxj"], 1, ""),
            (["--find", "zqxj", "--net", "3:3"], 1, ""),
            (["--lookup", "2:2448/0.1"], 2, "qvnode: Error in address: 2:2448/0.1"),
            (["--lookup", "abc"], 2, "qvnode: Error in address: abc"),
            (["--lookup"], 2, "qvnode: --lookup needs an ADDRESS"),
            (["--find"], 2, "qvnode: --find needs one TEXT"),
            (["--find", "x", "--net", "2"], 2, "qvnode: Error in address: 2"),
            (["--lookup", "2", "--find", "x"], 2, "qvnode: give either --lookup or --find"),
            (["--lookup", "2", "--bogus"], 2, "qvnode: unknown option: --bogus"),
        ]
        for args, code, message in cases:
            status, out, err = self.q.run(*args)
            self.assertEqual((status, out), (code, b""), args)
            self.assertEqual(err.splitlines()[0] if err else "", message, args)

    def test_addresses_are_read_as_strictly_as_the_browser_reads_them(self):
        # Nothing wraps into another address, and an argument is read whole.
        for argument in ("65538:2448/1", "2:67984/1", "2:2448/65537", "2:2448/1.65536",
                         "-5", "2:+2448", "2:2448/1x", "2:2448/1,2:2448/2", "2:abc"):
            status, out, err = self.q.run("--lookup", "2:2448/1", argument)
            self.assertEqual((status, out, err), (2, b"", f"qvnode: Error in address: {argument}\n"),
                             argument)
        self.assertEqual(self.addresses("--lookup", "2:2448/1", "65535:65535/65535.65535"),
                         (0, ["2:2448/1"], "qvnode: no entry for 65535:65535/65535.65535\n"))
        status, out, err = self.q.run("--find", "x", "--zone", "65538")
        self.assertEqual((status, err), (2, "qvnode: Error in address: 65538\n"))

    def test_start_address_of_the_configuration(self):
        q = LookupRun([f"NODELIST {self.lists.dir}", "STARTADDRESS 2:67984"])
        self.addCleanup(q.remove)
        status, out, err = q.run("--lookup", "/1")
        self.assertEqual((status, out), (2, b""))
        self.assertRegex(err, r"^qvnode: /\S*qvnode\.cfg:2: Error in address 2:67984\n$")


class LookupFaults(unittest.TestCase):
    """The stops of the browser, reported on standard error with status 2."""

    def setUp(self):
        self.lists = Nodelists({"NODELIST.001": LIST.encode("latin-1")})
        self.addCleanup(self.lists.remove)
        self.q = LookupRun([f"NODELIST {self.lists.dir}"])
        self.addCleanup(self.q.remove)
        self.index = self.lists.path("VIZIR.IDX")

    def assertFails(self, message, *args):
        status, out, err = self.q.run(*(args or ("--lookup", "2:2448/1")))
        self.assertEqual((status, out, err), (2, b"", message + "\n"))

    def test_missing_index(self):
        os.remove(self.index)
        self.assertFails(f"qvnode: Cannot open index: {self.index}")

    def test_damaged_index(self):
        with open(self.index, "ab") as f:
            f.write(b"\0\0\0")
        size = os.path.getsize(self.index)
        self.assertFails(f"qvnode: Index damaged - recompile: {self.index}: "
                         f"size: {size} bytes, 3 after the last whole record")

    def test_a_record_naming_no_file(self):
        with open(self.index, "r+b") as f:
            f.seek(5 + 17 + 10)  # the flags byte of the first record
            f.write(b"\x07")
        self.assertFails(f"qvnode: Index damaged - recompile: {self.index}: "
                         "a record names file 7 of a table of 1", "--lookup", "2")

    def test_a_record_past_the_end_of_its_nodelist(self):
        with open(self.index, "r+b") as f:
            f.seek(5 + 17 + 11)  # the line offset of the first record, 2:2/0
            f.write((1 << 20).to_bytes(4, "little"))
        self.assertFails(f"qvnode: Index damaged - recompile: {self.index}: "
                         "the record of 2:2/0 points past the end of its file", "--lookup", "2:2/0")

    def test_empty_index(self):
        with open(self.index, "r+b") as f:
            f.truncate(5 + 17)
        self.assertFails("qvnode: The index holds no nodelist entries - run qvindex")

    def test_changed_nodelist(self):
        path = self.lists.path("NODELIST.001")
        os.utime(path, (0, 1_000_000_000))
        self.assertFails(f"qvnode: File {path}: time mismatch - recompile")

    def test_no_configuration_file(self):
        missing = os.path.join(self.q.dir, "none.cfg")
        status, out, err = self.q.run("--lookup", "2", env=dict(os.environ, QVNODE_CONFIG=missing))
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, f"qvnode: Cannot open file {missing}\n")

    def test_configuration_error(self):
        # The file in full and its line, the engine's words without its
        # heading, as a compiler reports an error.
        config = os.path.join(self.q.dir, "qvnode.cfg")
        cases = [
            ("NODELIST /nowhere\nBOGUS\n", f"{config}:2: syntax error at or near 'BOGUS'"),
            ("; comment\nSCREENSAVERTYPE\n", f"{config}:2: unexpected end of command"),
        ]
        for text, message in cases:
            with open(config, "w") as f:
                f.write(text)
            for args in (["--lookup", "2"], ["--find", "x"]):
                self.assertEqual(self.q.run(*args), (2, b"", f"qvnode: {message}\n"), text)
        # Named through QVNODE_CONFIG from another directory: in full still.
        status, out, err = self.q.run("--lookup", "2", env={
            **os.environ, "QVNODE_CONFIG": os.path.relpath(config)})
        self.assertEqual((status, err), (2, f"qvnode: {config}:2: unexpected end of command\n"))

    def test_relative_nodelist_path_is_taken_from_the_configuration_file(self):
        # NODELIST lists, in a file that lives elsewhere: the directory beside
        # the file, whatever the current directory; ~/ is the home directory.
        home = tempfile.mkdtemp(prefix="qv-home-")
        self.addCleanup(shutil.rmtree, home, True)
        nested = os.path.join(home, "fido", "lists")
        os.makedirs(nested)
        for name in os.listdir(self.lists.dir):
            shutil.copy2(self.lists.path(name), nested)
        config = os.path.join(home, "fido", "qvnode.cfg")
        for line in ("NODELIST lists", "NODELIST ./lists/", "NODELIST ~/fido/lists",
                     "NOTRUENAME\nNODELIST lists"):
            with open(config, "w") as f:
                f.write(line + "\n")
            result = subprocess.run(
                [self.q.program, "--lookup", "2:2448/1"], cwd="/", stdin=subprocess.DEVNULL,
                env={**os.environ, "HOME": home, "QVNODE_CONFIG": config},
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual((result.returncode, result.stderr), (0, b""), line)
            self.assertTrue(result.stdout.startswith(b"2:2448/1\t,1,First_Node"), line)


if __name__ == "__main__":
    unittest.main()
