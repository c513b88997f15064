# SPDX-License-Identifier: MIT
"""qvindex --changes as a sysop meets it: the report of what changed between
two editions of a list, on the committed fixture pair, on the world list with
an edit of each kind, on successors from tools/make-nodediff, on random edits
of generated lists, as JSON read by jq, after --update, and in a terminal."""

import binascii
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from browser_fixture import require_real_nodelist, source_dir
from tmux_driver import TmuxSession, binary, have_tmux

TOOLS = os.path.join(source_dir(), "tools")
FIXTURES = os.path.join(source_dir(), "tests", "fixtures", "changes")
UTF8 = {"LC_ALL": "C.UTF-8"}

FIXTURE_REPORT = (
    "~ 2:5020/101  sysop: Ivan Petrov \u2192 Ivan Sidorov\n"
    "- 2:5020/102  Gone BBS, Moscow, Old Timer\n"
    "~ 2:5020/103  keyword: (none) \u2192 Down\n"
    "+ 2:5020/106  New BBS, Moscow, J\u00fcrgen Fresh\n"
    "~ 2:5020/201  hub: 2:5020/200 \u2192 2:5020/100\n"
    "~ 2:5030/0  name: Petersburg Net \u2192 Neva Net\n"
    "1 new, 1 gone, 4 changed\n")


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read().split(b"\x1a", 1)[0]
    return [line.rstrip(b"\r") for line in data.split(b"\n") if line.rstrip(b"\r")]


def write_lines(path, lines):
    """Writes the lines with CR LF ends, a ^Z, and the CRC in the first line."""
    body = b"".join(line + b"\r\n" for line in lines[1:])
    header = lines[0].rsplit(b" : ", 1)[0] + b" : %05d" % binascii.crc_hqx(body, 0)
    with open(path, "wb") as f:
        f.write(header + b"\r\n" + body + b"\x1a")


def entries(lines):
    """The entries of a nodelist as qvindex numbers them: line index ->
    (address, hub or region), with the fields split."""
    zone = net = region = hub = 0
    found = {}
    for i, line in enumerate(lines):
        if not line or line.startswith(b";"):
            continue
        fields = line.split(b",")
        keyword, number = fields[0].lower(), int(fields[1])
        if keyword == b"zone":
            zone = net = number
            region = hub = 0
            found[i] = ((zone, zone, 0), 0)
        elif keyword in (b"region", b"host"):
            net, hub = number, 0
            if keyword == b"region":
                region = number
            found[i] = ((zone, net, 0), region)
        else:
            if keyword == b"hub":
                hub = number
            found[i] = ((zone, net, number), hub)
    return found


def text(field):
    return field.replace(b"_", b" ").decode("ascii")


def address_text(address):
    return "%d:%d/%d" % address


class ChangesCase(unittest.TestCase):
    def setUp(self):
        self.qvindex = binary("qvindex")
        self.work = tempfile.mkdtemp(prefix="qvindex-changes-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, name):
        return os.path.join(self.work, name)

    def changes(self, *args, env=UTF8):
        result = subprocess.run([self.qvindex, "--changes", *args], capture_output=True,
                                env=dict(os.environ, **env), timeout=120)
        return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")

    def json_changes(self, *args):
        code, out, err = self.changes(*args, "--json")
        self.assertEqual(err, "")
        return code, [json.loads(line) for line in out.splitlines()]

    def reported(self, objects):
        """(change, address) of the new, gone and changed entries."""
        return {(o["change"], o["address"]) for o in objects if o["change"] != "duplicate"}

    def expected(self, old_lines, new_lines):
        """What the report must name, worked out here from both lists: the
        addresses new, gone and changed (fields, flags as a set, the hub or
        region), leaving out addresses listed twice."""
        def table(lines):
            by_address, seen = {}, {}
            for i, (address, place) in entries(lines).items():
                seen[address] = seen.get(address, 0) + 1
                by_address[address] = (lines[i].split(b","), place)
            return {a: v for a, v in by_address.items() if seen[a] == 1}, \
                {a for a, n in seen.items() if n > 1}

        def same(a, b):
            (fa, pa), (fb, pb) = a, b
            pad = lambda f: f + [b""] * (7 - len(f))
            fa, fb = pad(fa), pad(fb)
            return (fa[0].lower() == fb[0].lower() and fa[2:7] == fb[2:7]
                    and {x for x in fa[7:] if x} == {x for x in fb[7:] if x} and pa == pb)

        old, old_twice = table(old_lines)
        new, new_twice = table(new_lines)
        twice = old_twice | new_twice
        result = set()
        for address in set(old) | set(new):
            if address in twice:
                continue
            if address not in old:
                result.add(("new", address_text(address)))
            elif address not in new:
                result.add(("gone", address_text(address)))
            elif not same(old[address], new[address]):
                result.add(("changed", address_text(address)))
        return result


class FixturePair(ChangesCase):
    old = os.path.join(FIXTURES, "NODELIST.350")
    new = os.path.join(FIXTURES, "NODELIST.357")

    def test_report_in_a_utf8_locale(self):
        code, out, err = self.changes(self.old, self.new)
        self.assertEqual((code, out, err), (0, FIXTURE_REPORT, ""))

    def test_exit_status_as_diff(self):
        self.assertEqual(self.changes(self.old, self.old)[:2], (1, "0 new, 0 gone, 0 changed\n"))
        code, _, err = self.changes(self.old, self.path("missing"))
        self.assertEqual(code, 2)
        self.assertIn("cannot read", err)
        self.assertEqual(self.changes(self.old)[0], 2)
        self.assertEqual(self.changes(self.old, self.new, "--net", "2")[0], 2)
        self.assertEqual(self.changes(self.old, self.new, "-o", self.work)[0], 2)

    def test_net_and_zone(self):
        code, out, _ = self.changes(self.old, self.new, "--net", "2:5030")
        self.assertEqual((code, out), (0, "~ 2:5030/0  name: Petersburg Net \u2192 Neva Net\n"
                                          "0 new, 0 gone, 1 changed\n"))
        self.assertEqual(self.changes(self.old, self.new, "--zone", "1")[0], 1)

    def test_json_read_by_jq(self):
        if not shutil.which("jq"):
            self.skipTest("jq is not installed (tools/ensure-deps installs it)")
        report = subprocess.run([self.qvindex, "--changes", self.old, self.new, "--json"],
                                capture_output=True, check=True).stdout
        jq = subprocess.run(
            ["jq", "-r", 'select(.change == "changed") | .address + " " + (.changes | keys | join(","))'],
            input=report, capture_output=True, check=True)
        self.assertEqual(jq.stdout.decode().splitlines(),
                         ["2:5020/101 sysop", "2:5020/103 keyword", "2:5020/201 hub",
                          "2:5030/0 name"])
        jq = subprocess.run(["jq", "-r", 'select(.change == "new") | .sysop'], input=report,
                            capture_output=True, check=True)
        self.assertEqual(jq.stdout.decode(), "J\u00fcrgen Fresh\n")

    def test_successor_from_make_nodediff(self):
        """tools/make-nodediff --next moves, removes and adds nodes; the report
        names exactly the entries that differ."""
        for seed in (1, 2, 3):
            successor = self.path("NEXT.%d" % seed)
            subprocess.run([os.path.join(TOOLS, "make-nodediff"), "--next", self.old, "--seed",
                            str(seed), "--changes", "4", "-o", successor], check=True,
                           capture_output=True)
            expected = self.expected(read_lines(self.old), read_lines(successor))
            self.assertTrue(expected)
            code, objects = self.json_changes(self.old, successor)
            self.assertEqual((code, self.reported(objects)), (0, expected))


class WorldList(ChangesCase):
    """The world list with one edit of each kind, on nodes of pure ASCII."""

    def test_each_kind_of_edit(self):
        source = require_real_nodelist("nodelist.362")
        lines = read_lines(source)
        found = entries(lines)
        seen = {}
        for address, _ in found.values():
            seen[address] = seen.get(address, 0) + 1
        line_of = {found[i][0]: i for i in found}

        def ascii_unique(i):
            return seen[found[i][0]] == 1 and max(lines[i]) < 0x80

        def plain(i):
            return lines[i].startswith(b",") and ascii_unique(i) and len(lines[i].split(b",")) >= 9

        # A net with a unique Host line and two hubs with plain nodes under them.
        by_net = {}
        for i in sorted(found):
            (zone, net, node), hub = found[i]
            if node and hub and plain(i):
                by_net.setdefault((zone, net), {}).setdefault(hub, []).append(i)
        zone_net, hubs = next(
            (k, v) for k, v in sorted(by_net.items())
            if (*k, 0) in line_of and ascii_unique(line_of[(*k, 0)])
            and sum(len(n) >= 4 for n in v.values()) >= 1 and len(v) >= 2)
        first_hub = next(h for h in sorted(hubs) if len(hubs[h]) >= 4)
        second_hub = next(h for h in sorted(hubs) if h != first_hub)
        first = hubs[first_hub]
        gone, down, sysop, reorder = first[:4]
        mover = hubs[second_hub][0]
        host = line_of[(*zone_net, 0)]
        fresh = max(a[2] for a in line_of if a[:2] == zone_net) + 1

        replace, delete, after, report = {}, set(), {}, {}
        addr = lambda i: address_text(found[i][0])
        hub_text = lambda hub: "%d:%d/%d" % (*zone_net, hub)
        f = lines[down].split(b",")
        replace[down] = b",".join([b"Down"] + f[1:])
        report[found[down][0]] = "~ %s  keyword: (none) \u2192 Down" % addr(down)
        f = lines[sysop].split(b",")
        replace[sysop] = b",".join(f[:4] + [b"Changed_Sysop"] + f[5:])
        report[found[sysop][0]] = "~ %s  sysop: %s \u2192 Changed Sysop" % (addr(sysop), text(f[4]))
        f = lines[reorder].split(b",")
        replace[reorder] = b",".join(f[:7] + list(reversed(f[7:])))
        f = lines[host].split(b",")
        replace[host] = b",".join(f[:2] + [b"Renamed_Net"] + f[3:])
        report[found[host][0]] = "~ %s  name: %s \u2192 Renamed Net" % (addr(host), text(f[2]))
        f = lines[gone].split(b",")
        delete.add(gone)
        report[found[gone][0]] = "- %s  %s, %s, %s" % (addr(gone), text(f[2]), text(f[3]), text(f[4]))
        after[sysop] = [b",%d,Brand_New_BBS,Somewhere,New_Sysop,-Unpublished-,300,CM" % fresh]
        report[(*zone_net, fresh)] = "+ %s  Brand New BBS, Somewhere, New Sysop" % hub_text(fresh)
        delete.add(mover)
        after.setdefault(first[-1], []).append(lines[mover])
        report[found[mover][0]] = "~ %s  hub: %s \u2192 %s" % (addr(mover), hub_text(second_hub),
                                                           hub_text(first_hub))
        edited = []
        for i, line in enumerate(lines):
            if i not in delete:
                edited.append(replace.get(i, line))
                edited.extend(after.get(i, []))

        new = self.path("NODELIST.369")
        write_lines(new, edited)
        code, out, err = self.changes(source, new)
        self.assertEqual(err, "")
        self.assertEqual((code, out.splitlines()),
                         (0, [report[a] for a in sorted(report)] + ["1 new, 1 gone, 4 changed"]))

    def test_successor_from_make_nodediff(self):
        source = require_real_nodelist("nodelist.362")
        successor = self.path("NODELIST.003")
        subprocess.run([os.path.join(TOOLS, "make-nodediff"), "--next", source, "--changes", "60",
                        "-o", successor], check=True, capture_output=True)
        expected = self.expected(read_lines(source), read_lines(successor))
        code, objects = self.json_changes(source, successor)
        self.assertEqual((code, self.reported(objects)), (0, expected))
        self.assertGreater(len(expected), 40)


class RandomEdits(ChangesCase):
    """For random edits of a generated list, the report names exactly the
    edited addresses: nodes removed, added and changed (a flag added, a
    field or the keyword changed); flags only reordered are no change."""

    def test_report_names_exactly_the_edited_addresses(self):
        import random
        subprocess.run([os.path.join(TOOLS, "gen-nodelist"), "--entries", "4000", "--seed", "5",
                        "-o", self.work], check=True, capture_output=True)
        lines = read_lines(self.path("NODELIST.001"))
        found = entries(lines)
        seen = {}
        for address, _ in found.values():
            seen[address] = seen.get(address, 0) + 1
        plain = [i for i in sorted(found) if found[i][0][2] and seen[found[i][0]] == 1
                 and not lines[i].lower().startswith(b"hub,")]
        used = {address for address, _ in found.values()}
        old = self.path("OLD")
        write_lines(old, [b";A generated"] + lines)
        for seed in range(8):
            rng = random.Random(seed)
            edited = list(lines)
            expected = set()
            chosen = rng.sample(plain, 40)
            inserts = []
            for i in chosen:
                address, _ = found[i]
                f = edited[i].split(b",")
                kind = rng.choice(["gone", "new", "field", "flag", "keyword", "reorder"])
                if kind == "gone":
                    edited[i] = None
                    expected.add(("gone", address_text(address)))
                elif kind == "new":
                    number = next(n for n in range(address[2] + 1, 65536)
                                  if (address[0], address[1], n) not in used)
                    used.add((address[0], address[1], number))
                    inserts.append((i, b",%d,Added,Here,Someone,-,300,CM" % number))
                    expected.add(("new", address_text((address[0], address[1], number))))
                elif kind == "field":
                    at = rng.choice([2, 3, 4, 5, 6])
                    f[at] = f[at] + b"_x"
                    expected.add(("changed", address_text(address)))
                elif kind == "flag":
                    f.append(b"IBN:24555")
                    expected.add(("changed", address_text(address)))
                elif kind == "keyword":
                    f[0] = b"Hold" if f[0].lower() != b"hold" else b""
                    expected.add(("changed", address_text(address)))
                elif kind == "reorder":
                    f = f[:7] + list(reversed(f[7:]))
                if edited[i] is not None and kind != "new":
                    edited[i] = b",".join(f)
            for i, line in sorted(inserts, reverse=True):
                edited.insert(i + 1, line)
            new = self.path("NEW")
            write_lines(new, [b";A generated"] + [line for line in edited if line is not None])
            code, objects = self.json_changes(old, new)
            self.assertEqual(self.reported(objects), expected, "seed %d" % seed)
            self.assertEqual(code, 0 if expected else 1)


class AfterUpdate(ChangesCase):
    """qvindex --update --changes prints the report of each list a nodediff
    replaced on standard output; -q keeps standard error to the warnings."""

    def test_update_prints_the_report(self):
        directory = self.path("nodelist")
        os.mkdir(directory)
        old_lines = read_lines(os.path.join(FIXTURES, "NODELIST.350"))
        new_lines = read_lines(os.path.join(FIXTURES, "NODELIST.357"))
        write_lines(os.path.join(directory, "NODELIST.350"), old_lines)
        made = self.path("NODELIST.357")
        write_lines(made, new_lines)
        subprocess.run([os.path.join(TOOLS, "make-nodediff"),
                        os.path.join(directory, "NODELIST.350"), made,
                        "-o", os.path.join(directory, "NODEDIFF.357")], check=True)
        result = subprocess.run([self.qvindex, "-q", "--update", directory, "--changes"],
                                capture_output=True, env=dict(os.environ, **UTF8), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode(),
                         "NODELIST.350 \u2192 NODELIST.357\n" + FIXTURE_REPORT)
        self.assertTrue(os.path.exists(os.path.join(directory, "VIZIR.IDX")))
        # Nothing more to apply: no report.
        result = subprocess.run([self.qvindex, "-q", "--update", directory, "--changes",
                                 "--json"], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, b""))

    def test_update_reports_a_full_list_from_an_archive(self):
        directory = self.path("nodelist")
        os.mkdir(directory)
        write_lines(os.path.join(directory, "NODELIST.350"),
                    read_lines(os.path.join(FIXTURES, "NODELIST.350")))
        made = self.path("NODELIST.357")
        write_lines(made, read_lines(os.path.join(FIXTURES, "NODELIST.357")))
        with zipfile.ZipFile(os.path.join(directory, "NODELIST.Z57"), "w") as archive:
            archive.write(made, "NODELIST.357")
        result = subprocess.run([self.qvindex, "-q", "--update", directory, "--changes"],
                                capture_output=True, env=dict(os.environ, **UTF8), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(),
                         "NODELIST.350 \u2192 NODELIST.357\n" + FIXTURE_REPORT)


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class InATerminal(ChangesCase):
    def test_report_on_the_screen(self):
        with TmuxSession() as s:
            s.start(self.qvindex, ["--changes", os.path.join(FIXTURES, "NODELIST.350"),
                                   os.path.join(FIXTURES, "NODELIST.357")],
                    env={"LC_ALL": "C.UTF-8"})

            def shown(screen):
                assert "1 new, 1 gone, 4 changed" in screen.text
                assert "+ 2:5020/106  New BBS, Moscow, J\u00fcrgen Fresh" in screen.text
                assert "~ 2:5020/201  hub: 2:5020/200 \u2192 2:5020/100" in screen.text
            s.wait_until(shown)
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
