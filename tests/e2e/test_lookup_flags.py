# SPDX-License-Identifier: MIT
"""What the lookups say about an entry's flags: the JSON fields continuous,
mail_hours_utc, endpoints, ino4 and flag_details, and qvnode --binkd, whose
node lines the real binkd reads back (binkd -d dumps its parsed
configuration). binkd comes with the project's set-up; without it, or without
the real nodelists, those tests skip."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from browser_fixture import Nodelists, require_real_nodelist
from test_lookup import LookupRun

# A small list with one case of each kind: several INA hosts, a flag's own
# host and port, IPv6, INO4, the system name as host, the phone's address,
# binkp without any host, no binkp at all, user flags.
LIST = "\r\n".join([
    ";A Flag test list",
    "Zone,2,Zone_Two,Town,Zed,-Unpublished-,300,CM,INA:z2.example,INA:z2b.example,IBN,ITN:2323",
    ",1,Hours,Town,Ann,-Unpublished-,300,XA,TRACE,Txa,IBN:[2001:db8::1]:24556,INO4",
    ",2,bbs.two.example,Town,Bob,-Unpublished-,300,ICM,IBN,IFC",
    ",3,Phone,Town,Cy,000-192-0-2-7,300,CM,IBN:24555,IVM",
    ",4,Nohost,Town,Di,-Unpublished-,300,CM,IBN",
    ",5,Modem,Town,Ed,7-095-555-0100,9600,XA,V34,TAB,U,NEC,XYZ",
    ",6,Shenks,Town,Fay,-Unpublished-,300,CM,INA:a.example,IBN:b.example:24557,IFT",
]) + "\r\n\x1a"


def binkd_program():
    for candidate in (shutil.which("binkd"), "/usr/sbin/binkd", "/usr/local/sbin/binkd"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise unittest.SkipTest("binkd is not installed (tools/ensure-deps installs it)")


def binkd_dump(node_lines, domain="fidonet"):
    """{address: [(host, port)]} of the node lines as binkd -d reads them."""
    program = binkd_program()
    directory = tempfile.mkdtemp(prefix="qv-binkd-")
    try:
        for sub in ("inbound", "outbound"):
            os.mkdir(os.path.join(directory, sub))
        config = os.path.join(directory, "binkd.cfg")
        with open(config, "w") as f:
            f.write(f'sysname "test"\nsysop "test"\nlocation "test"\n'
                    f"nodeinfo 115200,TCP,BINKP\n"
                    f"domain {domain} {directory}/outbound 2\n"
                    f"address 2:9999/9999@{domain}\n"
                    f"inbound {directory}/inbound\n")
            f.write(node_lines)
        result = subprocess.run([program, "-d", config], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError(f"binkd -d failed: {result.stdout}{result.stderr}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    nodes, in_nodes = {}, False
    for row in result.stdout.splitlines():
        if row.startswith("node "):
            in_nodes = True
            continue
        if in_nodes and not row.startswith("    "):
            break
        if in_nodes:
            address, hosts = row.split()[:2]
            nodes[address] = [binkd_host(h) for h in hosts.split(";")]
    return nodes


def binkd_host(text):
    """(host, port) of one host of binkd's list; the port binkd takes without
    one is its oport, the binkp port."""
    m = re.fullmatch(r"\[([0-9A-Fa-f:.]+)\](?::(\d+))?|([^:\[\]]+)(?::(\d+))?", text)
    if not m:
        raise AssertionError(f"binkd holds a host it cannot use: {text}")
    host, port = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
    return host, int(port) if port else 24554


def binkp_hosts(entry):
    return [(e["host"], e["port"]) for e in entry["endpoints"]
            if e["protocol"] == "binkp" and e["host"] is not None]


class FlagJson(unittest.TestCase):
    def setUp(self):
        self.lists = Nodelists({"NODELIST.001": LIST})
        self.addCleanup(self.lists.remove)
        self.q = LookupRun([f"NODELIST {self.lists.dir}"])
        self.addCleanup(self.q.remove)

    def entries(self):
        status, out, err = self.q.run("--lookup", "2:2", "--json")
        self.assertEqual((status, err), (0, ""))
        return {e["address"]: e for e in json.loads(out)}

    def test_json_fields(self):
        entries = self.entries()
        endpoints = {a: [(p["protocol"], p["host"], p["port"]) for p in e["endpoints"]]
                     for a, e in entries.items()}
        self.assertEqual(endpoints, {
            "2:2/0": [("binkp", "z2.example", 24554), ("binkp", "z2b.example", 24554),
                      ("telnet", "z2.example", 2323), ("telnet", "z2b.example", 2323)],
            "2:2/1": [("binkp", "2001:db8::1", 24556)],
            "2:2/2": [("binkp", "bbs.two.example", 24554), ("ifcico", "bbs.two.example", 60179)],
            "2:2/3": [("binkp", "192.0.2.7", 24555), ("vmodem", "192.0.2.7", 3141)],
            "2:2/4": [("binkp", None, 24554)],
            "2:2/5": [],
            "2:2/6": [("binkp", "b.example", 24557), ("ftp", "a.example", 21)],
        })
        self.assertEqual({a: e["continuous"] for a, e in entries.items()},
                         {"2:2/0": True, "2:2/1": False, "2:2/2": True, "2:2/3": True,
                          "2:2/4": True, "2:2/5": False, "2:2/6": True})
        # Mail hours in UTC, only with a valid Tyz flag (not TRACE).
        self.assertEqual(entries["2:2/1"]["mail_hours_utc"], {"from": "23:30", "to": "00:30"})
        self.assertEqual(entries["2:2/5"]["mail_hours_utc"], {"from": "00:00", "to": "01:00"})
        self.assertNotIn("mail_hours_utc", entries["2:2/0"])
        self.assertEqual([a for a, e in entries.items() if e["ino4"]], ["2:2/1"])
        details = entries["2:2/1"]["flag_details"]
        self.assertEqual([(d["flag"], d["value"]) for d in details],
                         [("XA", None), ("TRACE", None), ("Txa", None),
                          ("IBN", "[2001:db8::1]:24556"), ("INO4", None)])
        self.assertEqual(details[2]["meaning"], "online from 23:30 to 00:30 UTC")
        self.assertEqual(entries["2:2/5"]["flag_details"][-1]["meaning"], "user flag")
        # The fields that were there stay.
        self.assertEqual(entries["2:2/4"]["flags"], ["CM", "IBN"])

    def test_binkd_lines(self):
        status, out, err = self.q.run("--binkd", "2:2", "--domain", "fidonet")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode().splitlines(), [
            "node 2:2/0@fidonet z2.example:24554;z2b.example:24554",
            "node 2:2/1@fidonet [2001:db8::1]:24556",
            "node 2:2/2@fidonet bbs.two.example:24554",
            "node 2:2/3@fidonet 192.0.2.7:24555",
            "node 2:2/6@fidonet b.example:24557",
        ])
        self.assertEqual(err, "qvnode: 1 entries without a binkp endpoint left out\n"
                              "qvnode: 1 entries with binkp but no known host left out\n")
        nodes = binkd_dump(out.decode())
        self.assertEqual(nodes["2:2/0@fidonet"], [("z2.example", 24554), ("z2b.example", 24554)])
        self.assertEqual(nodes["2:2/1@fidonet"], [("2001:db8::1", 24556)])

    def test_binkd_exit_status_and_errors(self):
        # An entry without binkp is there, only left out.
        status, out, err = self.q.run("--binkd", "2:2/5")
        self.assertEqual((status, out, err),
                         (1, b"", "qvnode: 1 entries without a binkp endpoint left out\n"))
        status, out, err = self.q.run("--binkd", "2:2/99")
        self.assertEqual((status, out, err), (1, b"", "qvnode: no entry for 2:2/99\n"))
        status, out, err = self.q.run("--binkd", "2:2/1")
        self.assertEqual((status, out), (0, b"node 2:2/1 [2001:db8::1]:24556\n"))
        for args, message in [
            (["--binkd", "2:2/1", "--domain", "-pipe"], "qvnode: --domain needs a NAME"),
            (["--binkd", "2:2/1", "--json"], "qvnode: --binkd writes node lines, not JSON"),
            (["--lookup", "2:2/1", "--domain", "x"], "qvnode: --domain goes with --binkd"),
            (["--binkd"], "qvnode: --lookup needs an ADDRESS"),
        ]:
            status, out, err = self.q.run(*args)
            self.assertEqual((status, out), (2, b""), args)
            self.assertTrue(err.startswith(message), (args, err))


class BinkdRoundTrip(unittest.TestCase):
    """Every entry of z2daily.067: the node lines of --binkd, read by binkd,
    hold exactly the binkp hosts and ports of the JSON endpoints."""

    def test_z2daily(self):
        path = require_real_nodelist("z2daily.067")
        binkd_program()
        lists = Nodelists({"Z2DAILY.067": path})
        self.addCleanup(lists.remove)
        q = LookupRun([f"NODELIST {lists.dir}"])
        self.addCleanup(q.remove)
        status, out, err = q.run("--find", "", "--json")
        self.assertEqual((status, err), (0, ""))
        entries = json.loads(out)
        # An address listed twice is one node for binkd: a later node line
        # replaces the hosts of an earlier one.
        wanted = {e["address"] + "@fidonet": binkp_hosts(e) for e in entries if binkp_hosts(e)}
        self.assertGreater(len(wanted), 900)
        addresses = sorted({e["address"] for e in entries})
        status, out, err = q.run("--binkd", *addresses, "--domain", "fidonet")
        self.assertEqual(status, 0, err)
        self.assertNotIn("no entry", err)
        self.assertEqual(len(out.decode().splitlines()),
                         sum(len(binkp_hosts(e)) > 0 for e in entries))
        self.assertEqual(binkd_dump(out.decode()), wanted)


if __name__ == "__main__":
    unittest.main()
