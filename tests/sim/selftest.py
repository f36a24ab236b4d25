#!/usr/bin/env python3
"""Checks of the simulated server: its codes against worked examples, and whole exchanges."""

import datetime
import hashlib
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
# How long a wait for the simulator may last (tests/support/peerwait.h): every wait ends as soon
# as what it waits for is there, the limit only catches a hang.
READY_LIMIT = 120.0
sys.dont_write_bytecode = True  # keep the source folder free of caches
sys.path.insert(0, HERE)

import ansi  # noqa: E402
import cmdxml  # noqa: E402
import escapes  # noqa: E402
import files  # noqa: E402
import framing  # noqa: E402
import scrambler  # noqa: E402
import tables  # noqa: E402
from kelvosim import Simulator  # noqa: E402
from scenario import Scenario, ScenarioError  # noqa: E402


class EscapesTest(unittest.TestCase):
    def test_encode_safe(self):
        cases = [("\t", "$09"), ("\u0301", "$$0301"), ("$", "$24"), ("ab 12", "ab 12"),
                 ("a#b<c>'\"", "a$23b$3Cc$3E$27$22"), ("\u00e9", "$E9"), ("\x7f", "\x7f")]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(escapes.encode_safe(text), want)

    def test_decode(self):
        cases = [("$41", "A"), ("$4", "$4"), ("x$", "x$"), ("$$0301", "\u0301"), ("$$030G1", "$\x030G1"),
                 ("$24", "$"), ("$e9", "\u00e9"), ("$8A", "\u0160"), ("$81", "\x81"), ("plain", "plain")]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(escapes.decode(text), want)

    def test_round_trip_of_safe_encoding(self):
        text = "Kč #1 $ <a> '\"\x1e\x1f\u20ac\U0001F600"
        self.assertEqual(escapes.decode(escapes.encode_safe(text)), text)

    def test_reply_texts(self):
        self.assertEqual(escapes.error_reply("E016.2", "a#b"), "ERR#[E016.2]:a$23b")
        self.assertEqual(escapes.error_reply("", "x"), "ERR#x")
        self.assertEqual(escapes.join_records([["1", "a#b"], ["2", ""]]), "1\x1fa$23b\x1e2\x1f")
        self.assertTrue(escapes.is_ok(" ok #data"))
        self.assertFalse(escapes.is_ok("ERR#OK"))


class ScramblerTest(unittest.TestCase):
    @staticmethod
    def reference(data: bytes, key: int, encode: bool) -> bytes:
        # Position masks: each pass XORs byte j with the bytes of the words started at j-3..j.
        def mask(k, n):
            m = bytearray(n + 3)
            for i in range(n):
                for b, v in enumerate(k.to_bytes(4, "little")):
                    m[i + b] ^= v
                k = (k * 3) & 0xFFFFFFFF
            return m[:n]

        swap = lambda k: ((k & 0xFFFF) << 16) | (k >> 16)  # noqa: E731
        first, second = (key, swap(key)) if encode else (swap(key), key)
        n = len(data)
        step = bytes(a ^ b for a, b in zip(data, mask(first, n)))[::-1]
        return bytes(a ^ b for a, b in zip(step, mask(second, n)))

    def test_core_against_mask_reference(self):
        rng = random.Random(7)
        for n in (1, 2, 3, 4, 5, 17, 64):
            for key in (1, 0x12345678, 0xFFFFFFFF, rng.getrandbits(32)):
                data = bytes(rng.randrange(256) for _ in range(n))
                with self.subTest(n=n, key=key):
                    enc = scrambler.scramble_bytes(data, key)
                    self.assertEqual(enc, self.reference(data, key, True))
                    self.assertEqual(scrambler.unscramble_bytes(enc, key), data)
                    self.assertEqual(len(enc), n)

    def test_key_zero_and_empty_change_nothing(self):
        self.assertEqual(scrambler.scramble_bytes(b"abc", 0), b"abc")
        self.assertEqual(scrambler.scramble_bytes(b"", 5), b"")
        self.assertNotEqual(scrambler.scramble_bytes(b"abcdef", 5), b"abcdef")

    def test_twin_letters(self):
        self.assertEqual(scrambler.to_twin_letters(b"abc"), "GBGCGD")
        self.assertEqual(scrambler.scramble_to_twin("abc", 0), "GBGCGD")
        self.assertEqual(scrambler.from_twin_letters(" GBGCGDA "), b"abc")  # trimmed, odd letter ignored
        self.assertIsNone(scrambler.from_twin_letters("GBGZ"))
        self.assertIsNone(scrambler.from_twin_letters(""))
        self.assertEqual(scrambler.unscramble_twin("GBQQ", 9), "")
        for text in ("x", "Přihlášení#1\x1f", "a" * 100):
            self.assertEqual(scrambler.unscramble_twin(scrambler.scramble_to_twin(text, 0xCAFEBABE), 0xCAFEBABE), text)

    def test_salted_hash(self):
        self.assertEqual(scrambler.salted_password_hash(""), "")
        salt = bytes.fromhex("3f7a1c0e9b2d4865a0c7e31f5b9d2648c1e0a7f39b5d0e2c4a6f8b1d3e5c7092")
        want = hashlib.md5(salt[:16] + "heslo".encode("utf-16-le") + salt[16:]).hexdigest()
        got = scrambler.salted_password_hash("heslo")
        self.assertEqual(got, want)
        self.assertRegex(got, "^[0-9a-f]{32}$")
        self.assertNotEqual(scrambler.salted_password_hash("Heslo"), got)


class FramingTest(unittest.TestCase):
    def test_header_layout(self):
        self.assertEqual(framing.build(4, b"quit", 0x01020304, 7),
                         b"\x04\x00\x00\x00\x04\x01\x02\x03\x04\x00\x00\x00\x07quit")
        self.assertEqual(framing.build(11, b""), bytes([11]) + bytes(12))

    def test_scrambled_payload(self):
        c = framing.SessionCipher(random.Random(1))
        c.set_key(0xAABBCCDD_11223344)
        self.assertEqual(c.encode(b""), b"")  # empty: no prefix, also while hashed
        enc = c.encode(b"hello")
        self.assertEqual(len(enc), 9)
        plain = scrambler.unscramble_bytes(enc, 0x11223344)  # low 32 bits are the key
        self.assertTrue(all(b != 255 for b in plain[:4]))
        self.assertEqual(plain[4:], b"hello")
        self.assertEqual(c.decode(enc), b"hello")
        for n in (1, 4):
            self.assertIsNone(c.decode(b"x" * n))
        self.assertEqual(len(c.decode(scrambler.scramble_bytes(b"1234X", 0x11223344))), 1)

    def test_key_with_zero_low_half_adds_prefix_only(self):
        c = framing.SessionCipher()
        c.set_key(0x12345678_00000000)
        self.assertTrue(c.active)
        enc = c.encode(b"abc")
        self.assertEqual(enc[4:], b"abc")
        self.assertEqual(c.decode(enc), b"abc")

    def test_reader_cuts_split_and_merged_packets(self):
        a, b = framing.build(1, b"first", 5), framing.build(10, b"", 0)
        r = framing.PacketReader()
        stream = a + b
        got = []
        for piece in (stream[:3], stream[3:14], stream[14:]):  # split inside header and payload
            r.feed(piece)
            while (p := r.next_packet()) is not None:
                got.append(p)
        self.assertEqual([(p.type, p.id, p.payload) for p in got], [(1, 5, b"first"), (10, 0, b"")])
        r.feed(framing.build(1, b"abc")[:-1])
        self.assertIsNone(r.next_packet())
        self.assertEqual(r.pending(), 15)


class TablesTest(unittest.TestCase):
    @staticmethod
    def parse_reload(text, kind):
        """An independent reader: kind check, lines at 0x1F, "$" decoded."""
        head = "OK#" + kind + "#"
        assert text.upper().startswith(head.upper()), text
        body = text[len(head):]
        assert body.endswith("\x1f")
        return [escapes.decode(line) for line in body[:-1].split("\x1f")]

    @staticmethod
    def parse_comma(line):
        out, i, n = [], 0, len(line)
        while i < n:
            if line[i] == '"':
                j, buf = i + 1, []
                while True:
                    if line[j] == '"' and j + 1 < n and line[j + 1] == '"':
                        buf.append('"')
                        j += 2
                    elif line[j] == '"':
                        break
                    else:
                        buf.append(line[j])
                        j += 1
                out.append("".join(buf))
                i = j + 2
            else:
                j = line.find(",", i)
                j = n if j < 0 else j
                out.append(line[i:j])
                i = j + 1
        return out

    def test_empty_table(self):
        self.assertEqual(tables.reload_text("CT", [""]), "OK#CT#\x1f")

    def test_config_values_survive(self):
        values = {"A-B": "x#y=z, w", "Q": '"q"', "CTL": "a\x1fb\x1ec\x1dd\x01e\x00f$g", "E": ""}
        lines = self.parse_reload(tables.config_reload_text(values, {"A-B": "P"}), "CT")
        self.assertEqual(len(lines), 4)
        entries = [e.split("\x1f", 1) for e in self.parse_comma(lines[0])]
        self.assertEqual({k: v for k, v in entries}, values)
        self.assertEqual(self.parse_comma(lines[1])[0], "A-B\x1fP")

    def test_messages_survive(self):
        msgs = [{"id": "M1", "msg": "a,b\r\nc$d", "data": "<x>1</x>", "typ": "T"}, {"id": "M2"}]
        lines = self.parse_reload(tables.messages_reload_text(msgs), "ID")
        self.assertEqual(lines[0], "")
        items = [l for l in lines[1].split("\r") if l]
        self.assertEqual(len(items), 2)
        ident, _, data = items[0].partition("=")
        values = [escapes.decode(v) for v in data.split(",")[:-1]]
        self.assertEqual((ident, values), ("M1", ["M1", "a,b\r\nc$d", "<x>1</x>", "", "T", ""]))

    def test_permits_hold_users_and_super_user(self):
        lines = self.parse_reload(tables.permits_reload_text([{"id": "1", "name": "A&B", "permits": "*=+"}],
                                                             ["*", "TESSMAR"], {"TESSMAR": "-"}), "CT")
        self.assertEqual(len(lines), 5)
        rows = dict(e.split("\x1f", 1) for e in self.parse_comma(lines[0]))
        self.assertIn("<I002>SuperUser</I002>", rows["0"])
        self.assertIn("<I002>A&amp;B</I002><I004></I004><permits>*=+</permits>", rows["1"])
        self.assertEqual(self.parse_comma(lines[3]), ["*", "TESSMAR"])
        self.assertEqual(self.parse_comma(lines[4]), ["TESSMAR\x1f-"])

    def test_permission_queries_answer_from_the_scenario(self):
        users = [{"id": "1", "name": "A&B", "permits": "*=+"}]
        rows = lambda sql: tables.permits_query_rows(sql, users, ["TESSMAR"], {"TESSMAR": "-"}, {"S1": "A,B"})
        self.assertEqual(rows("SELECT PRC.*, (select ...) as permits FROM PRC  ORDER BY I001;"),
                         "<record><I001>1</I001><I002>A&amp;B</I002><I004></I004><permits>*=+</permits></record>")
        self.assertEqual(rows("SELECT I001,I002 FROM UNIT WHERE I002<>''"), "<r><I001>S1</I001><I002>A,B</I002></r>")
        self.assertEqual(rows("SELECT I003,I007 FROM CXDEF WHERE I002='RIGHTSDEF'"),
                         "<r><I003>TESSMAR</I003><I007>-</I007></r>")
        self.assertIsNone(rows("SELECT * FROM GOODS"))


class CmdXmlTest(unittest.TestCase):
    def test_parse(self):
        cases = [
            ("<cmd><INAL>PING</INAL><TAB/><PAR/></cmd>", ("PING", "", "")),
            ("<cmd><INAL>A&amp;B</INAL><TAB>T&#60;</TAB><PAR>x &lt; y\x1f</PAR></cmd>", ("A&B", "T<", "x < y\x1f")),
            ("<cmd><INAL>L</INAL><TAB>PRC</TAB><PAR><logindata>AB&amp;</logindata></PAR></cmd>",
             ("L", "PRC", "<logindata>AB&amp;</logindata>")),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                c = cmdxml.parse(text)
                self.assertEqual((c.inal, c.tab, c.par), want)
        self.assertEqual(cmdxml.parse(cases[2][0]).element("logindata"), "AB&amp;")
        self.assertEqual(cmdxml.parse(cases[2][0]).element_text("logindata"), "AB&")
        # A PAR with 0x1F does not parse: it comes with its markup encoded as a whole.
        encoded = "<cmd><INAL>L</INAL><PAR>&lt;rec&gt;a&amp;b\x1fN&lt;/rec&gt;</PAR></cmd>"
        self.assertEqual(cmdxml.parse(encoded).element_text("rec"), "a&b\x1fN")
        self.assertIsNone(cmdxml.parse(encoded).element_text("logindata"))


class ScenarioTest(unittest.TestCase):
    def test_errors_are_refused(self):
        for bad in ({"nope": 1}, {"rules": [{"match": {"inal_x": 1}}]}, {"rules": [{"match": {"par_re": "("}}]},
                    {"server_version": "1.2.3"}, {"server_version": "0.0.0.64"}, {"users": [{"id": "1"}]},
                    {"hello": {"sesion_key": 1}}):
            with self.subTest(bad=bad):
                self.assertRaises(ScenarioError, Scenario, bad)

    def test_version_bytes_least_significant_first(self):
        self.assertEqual(Scenario({"server_version": "2.0.0.10"}).hello_for(1)["version_bytes"],
                         bytes([10, 0, 0, 0, 0, 0, 2, 0]))

    def test_default_scenario_loads(self):
        sc = Scenario.load(os.path.join(HERE, "default.json"))
        self.assertEqual(sc["users"][0]["name"], "admin")


# --- a small client --------------------------------------------------------------

def cmd_text(inal, tab="", par=""):
    def el(name, text):
        return "<%s>%s</%s>" % (name, text, name) if text else "<%s/>" % name
    return "<cmd>" + el("INAL", escapes.xml_escape(inal)) + el("TAB", escapes.xml_escape(tab)) + el("PAR", par) + "</cmd>"


class MiniClient:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=READY_LIMIT)
        self.reader = framing.PacketReader()
        self.cipher = framing.SessionCipher()
        self.counter = 0
        self.reads = []  # the socket reads, as received
        self.other = []  # packets that arrived while waiting for a reply

    def close(self):
        self.sock.close()

    def send(self, ptype, text, pid=0, scrambled=True):
        payload = ansi.to_bytes(text)
        self.sock.sendall(framing.build(ptype, self.cipher.encode(payload) if scrambled else payload, pid))

    def receive(self, timeout=READY_LIMIT):
        """The next packet with its payload decoded; None on time-out; EOFError when closed."""
        self.sock.settimeout(timeout)
        while True:
            pkt = self.reader.next_packet()
            if pkt is not None:
                pkt.payload = self.cipher.decode(pkt.payload)
                return pkt
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not data:
                raise EOFError()
            self.reads.append(data)
            self.reader.feed(data)

    def handshake(self, node="TESSMAR1"):
        hello = self.receive()
        assert hello.type == 1 and hello.id == 0
        text = ansi.to_text(hello.payload)
        assert text.startswith("MERIDEL"), text
        fields = hello.payload[7:].split(b"@")
        self.version = int.from_bytes(fields[0], "little")
        self.server_time, family, proto, key = [ansi.to_text(f) for f in fields[1:5]]
        self.family_key, self.protocol, self.session_key = int(family), int(proto), int(key)
        self.send(11, str(self.session_key), 0, scrambled=False)
        self.cipher.set_key(self.session_key)
        reply = self.request(3, "\x1e".join([node, "1.0.0.0", "", "", "/opt/app/", "/home/u/", "3"]))
        return reply

    def request(self, ptype, text, timeout=READY_LIMIT):
        self.counter += 1
        pid = (self.counter << 16) | 768
        self.send(ptype, text, pid)
        while True:
            pkt = self.receive(timeout)
            if pkt is None:
                return None
            if pkt.type == 1 and pkt.id == pid:
                return ansi.to_text(pkt.payload)
            self.other.append(pkt)

    def command(self, inal, tab="", par="", timeout=READY_LIMIT):
        self.other = []
        return self.request(1, cmd_text(inal, tab, par), timeout)

    def login(self, password):
        record = "\x1f".join([scrambler.salted_password_hash(password), "TESSMAR1", "1.0.0.0", "", ""])
        reply = self.command("USERLOGIN", "PRC",
                             "<logindata>" + scrambler.scramble_to_twin(record, self.family_key) + "</logindata>")
        return reply


class EndToEndTest(unittest.TestCase):
    SCENARIO = {
        "session_key": 0x0123456789ABCDEF,
        "family_key": 424242,
        "users": [{"id": "7", "name": "admin", "password": "tajne heslo"}],
        "files": {"SRVTSMDIR/data.bin": "", "big.txt": "x" * 1000},
        "download_chunk": 300,
        "rules": [
            {"match": {"inal": "TESSMARCMD", "tab": "LIST"},
             "reply_fields": ["OK", {"records": [["1", "Pivo #12"], ["2", "Káva"]]}, "end"]},
            # The pause lets the client read each chunk alone, even on a busy machine.
            {"match": {"inal": "TESSMARCMD", "tab": "SPLIT"}, "chunks": [1, 5, 10], "chunk_delay_ms": 500,
             "before": [{"progress": [1, 2, "a"]}], "reply": "OK#split"},
            {"match": {"inal": "TESSMARCMD", "tab": "MERGED"}, "merge": True,
             "before": [{"message": {"sender": "SRV", "text": "@SYS_SHOWMSG#Ahoj"}}], "reply": "OK#merged"},
            {"match": {"inal": "TESSMARCMD", "tab": "QUIET"}, "silence": True},
            {"match": {"inal": "TESSMARCMD", "tab": "ONCE"}, "times": 1, "reply": "OK#first"},
            {"match": {"inal": "TESSMARCMD", "tab": "ONCE"}, "reply": "ERR#[3]:again"},
            {"match": {"inal": "TESSMARCMD", "tab": "LONG"},
             "before": [{"progress": [1, 3, "Krok 1"]}, {"progress": [2, 3, "Krok 2"]}], "reply": "OK"},
            {"match": {"inal": "TESSMARCMD", "tab": "BYE"}, "drop": True},
            {"match": {"inal": "TESSMARCMD", "tab": "HALF"}, "reply": "OK#half", "drop_after_bytes": 6},
            {"match": {"inal": "TESSMARCMD", "tab": "RST"}, "reset": True},
            {"match": {"inal": "TESSMARCMD", "tab": "ECHO", "logged_in": True}, "reply_template": "OK#{par}#{user}"},
            {"match": {"type": 9, "text_re": "^FILENAME\x1ereject"}, "reply": "ERR#[5]:no"},
        ],
    }

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="simtest-")
        self.log_path = os.path.join(self.tmp, "requests.log")
        self.files = os.path.join(self.tmp, "files")
        scenario = dict(self.SCENARIO)
        self.sim = Simulator(Scenario(scenario), 0, self.log_path, self.files)
        with open(os.path.join(self.files, "SRVTSMDIR", "data.bin"), "wb") as f:
            f.write(bytes(range(256)) * 3)
        self.port = self.sim.start()
        self.client = MiniClient(self.port)

    def tearDown(self):
        self.client.close()
        self.sim.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def log_records(self):
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def wait_for_log(self, pred, timeout=READY_LIMIT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            recs = [r for r in self.log_records() if pred(r)]
            if recs:
                return recs
            time.sleep(0.02)
        self.fail("no such log record")

    def test_hello_login_and_records(self):
        c = self.client
        self.assertEqual(c.handshake(), "OK#")
        self.assertEqual(c.version, (2 << 48) | (5 << 32) | 14)
        self.assertEqual((c.family_key, c.protocol, c.session_key), (424242, 3, 0x0123456789ABCDEF))
        server_time = datetime.datetime.strptime(c.server_time[:14], "%Y%m%d%H%M%S")
        self.assertLess(abs((server_time - datetime.datetime.now()).total_seconds()), READY_LIMIT)

        self.assertEqual(c.login("spatne"), "ERR#[E016.2]:Nelze přihlásit uživatele - nenalezen v DB")
        reply = c.login("tajne heslo")
        self.assertTrue(reply.startswith("OK#<logindata>"), reply)
        twin = reply[len("OK#<logindata>"):-len("</logindata>")]
        self.assertEqual(scrambler.unscramble_twin(twin, 424242), "7#admin")

        reply = c.command("TESSMARCMD", "LIST")
        data = escapes.field(reply, 2)
        self.assertEqual([r.split("\x1f") for r in data.split("\x1e")], [["1", "Pivo $2312"], ["2", "Káva"]])
        self.assertEqual(escapes.decode("Pivo $2312"), "Pivo #12")
        self.assertEqual(escapes.field(reply, 3), "end")
        self.assertEqual(c.command("TESSMARCMD", "ECHO", "a&lt;b"), "OK#a<b#7")
        self.assertEqual(c.command("TESSMARCMD", "ONCE"), "OK#first")
        self.assertEqual(c.command("TESSMARCMD", "ONCE"), "ERR#[3]:again")
        self.assertEqual(c.command("USERLOGOUT", "PRC"), "OK")
        self.assertTrue(c.command("TESSMARCMD", "ECHO").startswith("ERR#Unknown command"))

        recs = [r for r in self.log_records() if "type" in r]
        self.assertEqual([r["type"] for r in recs[:3]], [11, 3, 1])
        self.assertEqual(recs[0]["text"], str(0x0123456789ABCDEF))
        self.assertTrue(recs[1]["text"].startswith("TESSMAR1\x1e1.0.0.0"))
        self.assertEqual((recs[2]["inal"], recs[2]["tab"]), ("USERLOGIN", "PRC"))
        self.assertTrue(recs[2]["par"].startswith("<logindata>"))
        self.assertEqual(recs[2]["id"], (2 << 16) | 768)

    def test_initialisation_requests(self):
        c = self.client
        c.handshake()
        self.assertEqual(c.command("EXCOMMANDS", "GETSERVERCONFIGOPTIONS"), "OK#")
        self.assertEqual(escapes.field(c.command("EXCOMMANDS", "GETSERVERINFO"), 2), "KELVOSIM")
        for tab, kind, count in (("WGCONFIG", "CT", 4), ("WMESSAGE", "ID", 2), ("WPERMITS", "CT", 5),
                                 ("WDEVICES", "CT", 6)):
            with self.subTest(tab=tab):
                reply = c.command("GETRELOADDATA", tab, kind)
                self.assertEqual(len(TablesTest.parse_reload(reply, kind)), count)
        self.assertEqual(c.command("GETRELOADDATA", "WTAX", "CT"), "ERR#Not Loaded")
        company = escapes.decode(escapes.field(c.command("EXCOMMANDS", "GETCOMPANYXML", "1"), 2))
        self.assertTrue(company.startswith("<record><I001>1</I001>"), company)
        self.assertEqual(c.command("EXCOMMANDS", "GETCLIENTRESETNEEDED"), "OK#0")
        self.assertEqual(c.request(5, "PRN1##data$0D$0A#"), "OK")  # printer data through the server

    def test_split_merged_silent_and_progress(self):
        c = self.client
        c.handshake()
        c.reads.clear()
        self.assertEqual(c.command("TESSMARCMD", "SPLIT"), "OK#split")
        self.assertEqual([p.type for p in c.other], [10])
        self.assertGreaterEqual(len(c.reads), 2)
        self.assertEqual(len(c.reads[0]), 1)

        c.reads.clear()
        self.assertEqual(c.command("TESSMARCMD", "MERGED"), "OK#merged")
        self.assertEqual(len(c.reads), 1)  # message and reply in one write
        self.assertEqual(ansi.to_text(c.other[0].payload), "SRV\x1e@SYS_SHOWMSG#Ahoj")

        self.assertIsNone(c.command("TESSMARCMD", "QUIET", timeout=0.3))
        self.assertEqual(c.command("TESSMARCMD", "LONG"), "OK")
        self.assertEqual([ansi.to_text(p.payload) for p in c.other], ["1\x1e3\x1eKrok 1", "2\x1e3\x1eKrok 2"])

        # A scrambled payload of 3 bytes is logged as bad and dropped; the session goes on.
        c.sock.sendall(framing.build(1, b"abc", 99))
        self.assertEqual(c.command("EXCOMMANDS", "SETSERVERLOG", "1"), "OK")
        self.assertTrue(self.wait_for_log(lambda r: r.get("bad")))

    def test_dropped_connections(self):
        c = self.client
        c.handshake()
        with self.assertRaises(EOFError):
            c.command("TESSMARCMD", "BYE")
        c.close()
        c = self.client = MiniClient(self.port)
        c.handshake()
        c.reads.clear()
        with self.assertRaises(EOFError):
            c.command("TESSMARCMD", "HALF")
        self.assertEqual(len(b"".join(c.reads)), 6)
        self.wait_for_log(lambda r: r.get("event") == "close" and r["conn"] == 2)
        c.close()
        c = self.client = MiniClient(self.port)
        c.handshake()
        with self.assertRaises(ConnectionResetError):
            c.command("TESSMARCMD", "RST")

    def test_upload(self):
        c = self.client
        c.handshake()
        data = bytes(range(256)) * 4
        stamp = "20230405060708090"
        steps = [("FILENAME", "up.dat"), ("FILESIZE", str(len(data))), ("FROMNODE", "TESSMAR1"), ("DESTNODE", ""),
                 ("DESTDATE", stamp), ("DESTDIR", "SRVTSMDIR"), "START"]
        for step in steps:
            text = step if isinstance(step, str) else step[0] + "\x1e" + step[1]
            self.assertEqual(c.request(9, text), "OK", step)
        for pos in (0, 600):
            self.assertEqual(c.request(9, "DATA\x1e" + ansi.to_text(data[pos:pos + 600])), "OK")
        self.assertEqual(c.request(9, "END"), "OK")
        path = os.path.join(self.files, "SRVTSMDIR", "up.dat")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(files.compact_time(self.sim.store.mtime(path)), stamp)
        self.assertEqual(c.request(9, "FILENAME\x1ereject.txt"), "ERR#[5]:no")
        self.assertTrue(c.request(9, "FILENAME\x1e../x").startswith("ERR#"))
        self.assertEqual(c.command("EXCOMMANDS", "DELETEFILE", "up.dat#SRVTSMDIR"), "OK")
        self.assertFalse(os.path.exists(path))

    def test_download(self):
        c = self.client
        c.handshake()
        path = os.path.join(self.files, "SRVTSMDIR", "data.bin")
        with open(path, "rb") as f:
            want = f.read()
        info = escapes.decode(escapes.field(c.command("EXCOMMANDS", "GETFILEXMLINFO", "SRVTSMDIR#data.bin"), 2))
        self.assertTrue(info.startswith("<fileinfo <datetime>"), info)
        self.assertIn("<size>768</size><crc>%d</crc>>filename=\"data.bin\"</fileinfo>" % zlib.crc32(want), info)
        self.assertEqual(c.command("EXCOMMANDS", "GETFILEXMLINFO", "SRVTSMDIR#none.bin"), "OK#")

        reply = c.command("GETSERVERFILE", "data.bin", "SRVTSMDIR#TMPDIR#DFAF#copy.bin")
        self.assertEqual(reply, "OK")
        steps = [p.payload for p in c.other]
        self.assertTrue(all(p.type == 9 for p in c.other))
        keys = [s.split(b"\x1e")[0] for s in steps]
        self.assertEqual(keys, [b"FILENAME", b"FILESIZE", b"FROMNODE", b"DESTNODE", b"DESTDATE", b"DESTDIR", b"START",
                                b"DATA", b"DATA", b"DATA", b"END"])
        self.assertEqual(steps[0], b"FILENAME\x1ecopy.bin")
        self.assertEqual(steps[3], b"DESTNODE\x1eTESSMAR1")
        self.assertEqual(steps[5], b"DESTDIR\x1eTMPDIR")
        self.assertEqual(b"".join(s[5:] for s in steps[7:10]), want)
        self.assertFalse(os.path.exists(path))  # deleted after sending

        missing = c.command("GETSERVERFILE", "data.bin", "SRVTSMDIR#TMPDIR#IGNE#")
        self.assertTrue(missing.startswith(" SYSTEM ERROR! [E4002]"), missing)


class PrintTest(unittest.TestCase):
    """Print jobs (types 5 and 7), PRINTLAST and print answers carrying device records."""

    def test_print_jobs_answers_and_printlast(self):
        tmp = tempfile.mkdtemp(prefix="simtest-")
        self.addCleanup(shutil.rmtree, tmp, True)
        log_path = os.path.join(tmp, "requests.log")
        scenario = Scenario({
            "print_replies": {"KIT": "ERR#1#[17001]:Tiskárna je vypnutá"},
            "print_last": [["P1", "Účet #1\r\n"], ["P2", "x", "ERR#1#vypnuto"]],
            "rules": [{"match": {"inal": "TESSMARCMD", "tab": "PAY"},
                       "reply_fields": ["OK", "RESULT", "OK", "", {"print_answer": [["P1", "a$b"]]}]}],
        })
        with Simulator(scenario, 0, log_path, os.path.join(tmp, "files")) as sim:
            c = MiniClient(sim.port)
            self.addCleanup(c.close)
            c.handshake()
            self.assertEqual(c.request(5, "ACC##" + escapes.encode_safe("Řádek #1\r\n") + "#"), "OK")
            self.assertEqual(c.request(7, "kit##x#"), "ERR#1#[17001]:Tiskárna je vypnutá")
            answer = c.command("PRINTLAST", "", "ACC,KIT###*#P1#6#12")
            self.assertEqual(escapes.field(answer, 1), "OK")
            records = [r.split("\x1f", 1) for r in escapes.decode(escapes.field(answer, 4)).split("\x1e")]
            self.assertEqual([r[0] for r in records], ["P1", "P2"])
            self.assertEqual(escapes.decode(escapes.field(records[0][1], 4)), "Účet #1\r\n")
            self.assertEqual(records[1][1], "ERR#1#vypnuto")
            reply = c.command("TESSMARCMD", "PAY")
            inner = "#".join(reply.split("#")[4:])
            rec = escapes.decode(escapes.field(inner, 4)).split("\x1f", 1)
            self.assertEqual((rec[0], escapes.decode(escapes.field(rec[1], 4))), ("P1", "a$b"))
        with open(log_path, encoding="utf-8") as f:
            jobs = [json.loads(line) for line in f]
        jobs = [r for r in jobs if r.get("type") in (5, 7)]
        self.assertEqual([(r["type"], r["printer"], r["data"]) for r in jobs],
                         [(5, "ACC", "Řádek #1\r\n"), (7, "kit", "x")])

    def test_printlast_without_prints(self):
        with Simulator(Scenario({}), 0, None, None) as sim:
            c = MiniClient(sim.port)
            self.addCleanup(c.close)
            c.handshake()
            self.assertEqual(c.command("PRINTLAST", "", "x"), "ERR#Nelze získat tisky")


class BadHelloTest(unittest.TestCase):
    def test_hello_overrides_by_connection(self):
        sc = Scenario({"session_key": 0, "hello_by_connection": {"1": {"text": "HELLO?"}, "2": {"drop": True}}})
        with Simulator(sc) as sim:
            c = MiniClient(sim.port)
            self.assertEqual(c.receive().payload, b"HELLO?")
            c.close()
            c = MiniClient(sim.port)
            with self.assertRaises(EOFError):
                c.receive()
            c.close()
            c = MiniClient(sim.port)  # key 0: nothing is scrambled
            self.assertEqual(c.handshake(), "OK#")
            c.send(1, cmd_text("EXCOMMANDS", "GETCLIENTRESETNEEDED"), 5, scrambled=False)
            self.assertEqual(c.receive().payload, b"OK#0")
            c.close()


class CommandLineTest(unittest.TestCase):
    def test_runs_prints_port_and_stops(self):
        tmp = tempfile.mkdtemp(prefix="simcli-")
        try:
            log = os.path.join(tmp, "log.jsonl")
            proc = subprocess.Popen([sys.executable, os.path.join(HERE, "kelvosim.py"), "--scenario",
                                     os.path.join(HERE, "default.json"), "--port", "0", "--log", log,
                                     "--files", os.path.join(tmp, "files")],
                                    stdout=subprocess.PIPE, text=True)
            try:
                line = proc.stdout.readline()
                self.assertRegex(line, r"^PORT \d+$")
                c = MiniClient(int(line.split()[1]))
                self.assertEqual(c.handshake(), "OK#")
                self.assertTrue(c.login("demo-admin").startswith("OK#<logindata>"))
                c.send(4, "quit")
                with self.assertRaises(EOFError):
                    c.receive()
                c.close()
            finally:
                proc.terminate()
                self.assertEqual(proc.wait(timeout=READY_LIMIT), 0)
                proc.stdout.close()
            with open(log, encoding="utf-8") as f:
                types = [json.loads(l).get("type") for l in f]
            self.assertEqual([t for t in types if t is not None], [11, 3, 1, 4])
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=1)
