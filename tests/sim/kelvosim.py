#!/usr/bin/env python3
"""A simulated central server for tests.

    python3 tests/sim/kelvosim.py --scenario FILE [--port 0] [--log FILE] [--files DIR]

Prints "PORT <n>" as its first line, serves connections until it is stopped
(SIGTERM/SIGINT, --max-connections, or --stop-on-eof), and writes every
received packet as one JSON line to the log file. See README.md.
"""

import argparse
import datetime
import json
import os
import random
import shutil
import signal
import socket
import struct
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # keep the source folder free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ansi  # noqa: E402
import cmdxml  # noqa: E402
import escapes  # noqa: E402
import files  # noqa: E402
import framing  # noqa: E402
import scrambler  # noqa: E402
import tables  # noqa: E402
from scenario import Scenario, ScenarioError  # noqa: E402

HELLO_PREFIX = "MERIDEL"
LOG_TEXT_LIMIT = 4096


class RequestLog:
    """Received packets, as JSON lines in a file and as a list in memory."""

    def __init__(self, path=None):
        self._lock = threading.Lock()
        self.records = []
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, record):
        with self._lock:
            self.records.append(record)
            if self._file:
                self._file.write(json.dumps(record, ensure_ascii=False) + "\n")
                self._file.flush()

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None


def _now_text():
    return datetime.datetime.now().isoformat(timespec="milliseconds")


class _Dropped(Exception):
    """The connection was closed on purpose or by the peer."""


class Connection:
    def __init__(self, sim, sock, number):
        self.sim = sim
        self.sock = sock
        self.number = number
        self.hello = sim.scenario.hello_for(number)
        self.cipher = framing.SessionCipher(sim.rng)
        self.reader = framing.PacketReader()
        self.upload = files.Upload()
        self.node = ""
        self.user = None
        self.reset_on_close = False
        self._closed = False

    # --- output -----------------------------------------------------------------

    def packet(self, ptype, text="", pid=0, error=0, payload=None, raw=False):
        data = ansi.to_bytes(text) if payload is None else payload
        if not raw:
            data = self.cipher.encode(data)
        return framing.build(ptype, data, pid, error)

    def _write(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            raise _Dropped()

    def _sleep(self, ms):
        if ms and self.sim.stopping.wait(ms / 1000.0):
            raise _Dropped()

    def send(self, items, rule=None):
        """Writes (bytes, delay_ms) items as the rule asks: one by one, merged, or in chunks."""
        spec = rule.spec if rule else {}
        self.reset_on_close = bool(spec.get("reset"))
        blob = b"".join(b for b, _ in items)
        if "drop_after_bytes" in spec:
            self._write(blob[:int(spec["drop_after_bytes"])])
            raise _Dropped()
        if spec.get("chunks"):
            sizes = [int(s) for s in spec["chunks"]]
            delay = spec.get("chunk_delay_ms", 50)
            pos = 0
            for i, size in enumerate(sizes):
                if pos >= len(blob):
                    break
                if i:
                    self._sleep(delay)
                self._write(blob[pos:pos + size])
                pos += size
            if pos < len(blob):
                self._sleep(delay)
                self._write(blob[pos:])
        elif spec.get("merge"):
            if blob:
                self._write(blob)
        else:
            for data, delay in items:
                self._sleep(delay)
                self._write(data)
        if spec.get("drop") or spec.get("reset"):
            raise _Dropped()

    def close(self, reset=False):
        if self._closed:
            return
        self._closed = True
        try:
            if reset:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass

    # --- the session ------------------------------------------------------------

    def server_time(self):
        fixed = self.hello.get("server_time")
        if fixed:
            return str(fixed)
        offset = float(self.hello.get("time_offset_s") or 0)
        return files.compact_time(datetime.datetime.now() + datetime.timedelta(seconds=offset))

    def hello_payload(self):
        h = self.hello
        if h.get("text") is not None:
            return ansi.to_bytes(h["text"])
        family = h["family_key_field"] if h.get("family_key_field") is not None else str(h["family_key"])
        rest = "@".join([self.server_time(), family, str(h["protocol_version"]), str(h["session_key"])])
        return ansi.to_bytes(HELLO_PREFIX) + h["version_bytes"] + b"@" + ansi.to_bytes(rest)

    def run(self):
        self.sim.log.write({"time": _now_text(), "conn": self.number, "event": "connect"})
        try:
            self._sleep(self.hello.get("delay_ms", 0))
            if self.hello.get("drop"):
                raise _Dropped()
            self._write(framing.build(framing.T_REPLY, self.hello_payload(), 0, 0))
            if self.hello.get("close_after"):
                raise _Dropped()
            while not self.sim.stopping.is_set():
                try:
                    data = self.sock.recv(65536)
                except OSError:
                    break
                if not data:
                    break
                self.reader.feed(data)
                while True:
                    try:
                        pkt = self.reader.next_packet()
                    except ValueError:
                        raise _Dropped()
                    if pkt is None:
                        break
                    self.handle(pkt)
        except _Dropped:
            pass
        except Exception as e:  # a fault of the simulator must not pass silently
            print("kelvosim: connection %d: %r" % (self.number, e), file=sys.stderr)
            self.sim.log.write({"time": _now_text(), "conn": self.number, "event": "error", "text": repr(e)})
        finally:
            self.close(self.reset_on_close)
            self.sim.log.write({"time": _now_text(), "conn": self.number, "event": "close"})

    # --- input ------------------------------------------------------------------

    def handle(self, pkt):
        scrambled = self.cipher.active and not self.sim.scenario["client_old_form"]
        payload = self.cipher.decode(pkt.payload) if scrambled else pkt.payload
        record = {"time": _now_text(), "conn": self.number, "type": pkt.type, "id": pkt.id}
        if pkt.error:
            record["error"] = pkt.error
        if payload is None:
            record.update(text="", bad=True, length=len(pkt.payload))
            self.sim.log.write(record)
            return
        text = ansi.to_text(payload)
        cmd = cmdxml.parse(text) if pkt.type == framing.T_REPLY else None
        record["text"] = text if len(text) <= LOG_TEXT_LIMIT else text[:LOG_TEXT_LIMIT]
        if len(text) > LOG_TEXT_LIMIT:
            record.update(truncated=True, length=len(text))
        if cmd is not None:
            record.update(inal=cmd.inal, tab=cmd.tab, par=cmd.par)
        if pkt.type == framing.T_FILE:
            record["key"] = text.split("\x1e", 1)[0].strip().upper()
        if pkt.type in (framing.T_PRINT_A, framing.T_PRINT_B):
            record.update(self.print_job(text))
        if pkt.type == framing.T_HELLO_CONFIRM and text.strip() != str(self.hello["session_key"]):
            record["key_mismatch"] = True
        self.sim.log.write(record)

        if pkt.type == framing.T_HELLO_CONFIRM:
            self.cipher.set_key(self.hello["session_key"])
        elif pkt.type == framing.T_QUIT:
            raise _Dropped()

        rule = self.sim.scenario.find_rule(pkt.type, pkt.id, text, cmd, self.number, self.user is not None)
        if rule is None:
            self.send(self.builtin_items(pkt, payload, text, cmd))
            return
        self.respond(rule, pkt, payload, text, cmd)

    def respond(self, rule, pkt, payload, text, cmd):
        spec = rule.spec
        self._sleep(spec.get("delay_ms", 0))
        items = []
        for p in spec.get("before", []):
            items.extend(self.expand(p, pkt.id))
        if spec.get("builtin"):
            items.extend(self.builtin_items(pkt, payload, text, cmd))
        elif not spec.get("silence") and ("reply" in spec or "reply_fields" in spec or "reply_template" in spec):
            if "reply" in spec:
                reply_text = spec["reply"]
            elif "reply_fields" in spec:
                reply_text = self.join_fields(spec["reply_fields"])
            else:
                reply_text = self.fill_template(spec["reply_template"], cmd, text)
            reply_id = pkt.id if spec.get("reply_id", "request") == "request" else int(spec["reply_id"])
            items.append((self.packet(spec.get("reply_type", 1), reply_text, reply_id, spec.get("reply_error", 0)), 0))
        for p in spec.get("after", []):
            items.extend(self.expand(p, pkt.id))
        self.send(items, rule)

    def fill_template(self, template, cmd, text):
        values = {"inal": cmd.inal if cmd else "", "tab": cmd.tab if cmd else "", "par": cmd.par if cmd else "",
                  "text": text, "node": self.node, "user": self.user or "", "conn": self.number}
        try:
            return template.format(**values)
        except (KeyError, IndexError, ValueError) as e:
            return escapes.error_reply("", "Bad reply template: %s" % e)

    @staticmethod
    def join_fields(fields):
        out = []
        for f in fields:
            if isinstance(f, dict) and "records" in f:
                out.append(escapes.join_records(f["records"], f.get("escape", True)))
            elif isinstance(f, dict) and "print_answer" in f:
                out.append(escapes.print_answer(f["print_answer"]))
            else:
                out.append(str(f))
        return "#".join(out)

    def expand(self, p, req_id):
        """Packet items of one packet description of a scenario."""
        delay = p.get("delay_ms", 0)
        if "progress" in p:
            pos, maximum, text = p["progress"]
            return [(self.packet(framing.T_PROGRESS, "%s\x1e%s\x1e%s" % (pos, maximum, text)), delay)]
        if "message" in p:
            m = p["message"]
            return [(self.packet(framing.T_MESSAGE, "%s\x1e%s" % (m.get("sender", ""), m.get("text", ""))), delay)]
        if "push_file" in p:
            return [(b, delay if i == 0 else 0) for i, b in enumerate(self.push_file(p["push_file"]))]
        ptype = p.get("type", 1)
        pid = p.get("id", "request" if ptype == 1 else 0)
        pid = req_id if pid == "request" else int(pid)
        payload = bytes.fromhex(p["payload_hex"]) if "payload_hex" in p else None
        return [(self.packet(ptype, p.get("text", ""), pid, p.get("error", 0), payload, p.get("raw", False)), delay)]

    def push_file(self, spec):
        if "content_hex" in spec:
            data = bytes.fromhex(spec["content_hex"])
        elif "path" in spec:
            path = self.sim.store.path(spec.get("from_dir", ""), spec["path"])
            with open(path, "rb") as f:
                data = f.read()
        else:
            data = ansi.to_bytes(spec.get("content", ""))
        steps = files.transfer_steps(spec["name"], data, spec.get("from_node", self.sim.scenario["server_node"]),
                                     spec.get("dest_node", self.node), spec.get("dest_dir"),
                                     spec.get("dest_date", ""), spec.get("dest_cmd", ""), spec.get("srv_cmd", ""),
                                     int(self.sim.scenario["download_chunk"]), spec.get("size"))
        return [self.packet(framing.T_FILE, payload=s) for s in steps]

    # --- built-in answers -------------------------------------------------------

    def builtin_items(self, pkt, payload, text, cmd):
        """The built-in answer as packet items: a reply text becomes one reply packet."""
        reply = self.builtin(pkt, payload, text, cmd)
        if reply is None:
            return []
        if isinstance(reply, list):
            return reply
        return [(self.packet(framing.T_REPLY, reply, pkt.id), 0)]

    def builtin(self, pkt, payload, text, cmd):
        """The server's own answer: reply text, list of packet items, or None for no reply."""
        sc = self.sim.scenario
        if pkt.type == framing.T_MESSAGE:
            parts = text.split("\x1e")
            self.node = parts[0] if parts else ""
            return sc["identification_reply"]
        if pkt.type == framing.T_FILE:
            ok, err, _ = self.upload.step(self.sim.store, payload)
            return "OK" if ok else escapes.error_reply("", err)
        if pkt.type in (framing.T_PRINT_A, framing.T_PRINT_B):
            if not pkt.id:
                return None  # printer data sent as a request waits for its answer
            printer = self.print_job(text)["printer"]
            for key, reply in sc["print_replies"].items():
                if key.upper() == printer.upper():
                    return reply
            return sc["print_reply"]
        if pkt.type != framing.T_REPLY:
            return None
        inal, tab = cmd.inal.upper(), cmd.tab.upper()
        if inal == "GETRELOADDATA":
            return self.sim.reload_text(tab)
        if inal == "RUNQUERY":
            rows = tables.permits_query_rows(cmd.par, sc["users"], sc["rights"], sc["default_rights"],
                                             sc["unit_rights"])
            if rows is not None:
                return rows
        if inal == "USERLOGIN":
            return self.login(cmd)
        if inal == "PRINTLAST":
            if sc["print_last"] is None:
                return sc["print_last_error_reply"]
            return escapes.print_answer(sc["print_last"])
        if inal == "USERLOGOUT":
            self.user = None
            return "OK"
        if inal == "GETSERVERFILE":
            return self.download(cmd, pkt.id)
        if inal == "EXCOMMANDS":
            if tab == "GETSERVERCONFIGOPTIONS":
                return "OK#" + sc["server_config_options"]
            if tab == "GETSERVERINFO":
                return "OK#" + sc["server_name"] + "#" + self.server_time()
            if tab == "GETCLIENTRESETNEEDED":
                return "OK#" + ("1" if sc["client_reset_needed"] else "0")
            if tab in ("SETCLIENTRESETNEEDED", "CLIENTCDBDATARESET", "SETCLIENTDATA", "SETSERVERLOG",
                       "INITCOMPANYVARS"):
                return "OK"
            if tab == "GETCOMPANYXML":
                fields = "".join("<%s>%s</%s>" % (k, escapes.xml_escape(str(v)), k) for k, v in sc["company"].items())
                return "OK#" + escapes.encode_safe("<record>" + fields + "</record>")
            if tab == "GETFILEXMLINFO":
                from_dir, _, name = cmd.par.partition("#")
                return "OK#" + escapes.encode_safe(self.sim.store.describe(self.sim.store.path(from_dir, name)))
            if tab == "DELETEFILE":
                name, _, key = cmd.par.partition("#")
                path = self.sim.store.path(key.split("#")[0], name)
                if path and os.path.isfile(path):
                    os.remove(path)
                return "OK"
        if sc["default_reply"] is not None:
            return sc["default_reply"]
        return escapes.error_reply("", "Unknown command " + cmd.inal)

    @staticmethod
    def print_job(text):
        """The fields of a print job: printer id, override address, data, settings."""
        parts = (text.split("#", 3) + ["", "", "", ""])[:4]
        return {"printer": parts[0], "override": parts[1], "data": escapes.decode(parts[2])[:LOG_TEXT_LIMIT],
                "settings": escapes.decode(parts[3])}

    def login(self, cmd):
        sc = self.sim.scenario
        family_key = self.hello["family_key"]
        encoded = cmd.element_text("logindata")
        if encoded is not None:
            record = scrambler.unscramble_twin(encoded, family_key)
        else:
            record = cmd.element_text("rec") or ""
        fields = record.split("\x1f")
        password = fields[0] if fields else ""
        for u in sc["users"]:
            wanted = u["password_hash"] if "password_hash" in u else scrambler.salted_password_hash(u["password"])
            plain_ok = encoded is None or self.hello["protocol_version"] < 3
            if password == wanted or (plain_ok and "password" in u and password == u["password"]):
                user_data = u.get("login_result", "%s#%s" % (u["id"], u.get("name", "")))
                if "#" in user_data and user_data.split("#")[0]:
                    self.user = str(u["id"])
                if encoded is not None:
                    return "OK#<logindata>" + scrambler.scramble_to_twin(user_data, family_key) + "</logindata>"
                return "OK#<rec>" + escapes.xml_escape(user_data) + "</rec>"
        self.user = None
        return sc["login_error_reply"]

    def download(self, cmd, req_id):
        """Pushes the file as type-9 steps, then the reply."""
        sc = self.sim.scenario
        parts = (cmd.par.split("#") + ["", "", "", ""])[:4]
        from_dir, dest_dir, options, override = parts
        opts = {o.strip().upper() for o in options.split(",")}
        path = self.sim.store.path(from_dir, cmd.tab)
        if path is None or not os.path.isfile(path):
            return escapes.system_error_reply("E4002", "Nelze získat soubor ze serveru " + cmd.tab)
        with open(path, "rb") as f:
            data = f.read()
        stamp = files.compact_time(self.sim.store.mtime(path))
        steps = files.transfer_steps(override.strip() or os.path.basename(path), data, sc["server_node"], self.node,
                                     dest_dir, stamp, chunk_size=int(sc["download_chunk"]))
        items = [(self.packet(framing.T_FILE, payload=s), 0) for s in steps]
        if "DFAF" in opts:
            os.remove(path)
        items.append((self.packet(framing.T_REPLY, "OK", req_id), 0))
        return items


class Simulator:
    """The server: listens on 127.0.0.1 and serves each connection in its own thread."""

    def __init__(self, scenario, port=0, log_path=None, files_dir=None):
        self.scenario = scenario if isinstance(scenario, Scenario) else Scenario(scenario)
        self.requested_port = port
        self.log = RequestLog(log_path)
        self.rng = random.Random()
        self.stopping = threading.Event()
        self._temp_dir = None
        root = files_dir or self.scenario.files_dir()
        if root is None:
            self._temp_dir = tempfile.mkdtemp(prefix="kelvosim-")
            root = self._temp_dir
        self.store = files.FileStore(root)
        for name, content in self.scenario["files"].items():
            path = self.store.path("", name) if "/" not in name else None
            if path is None:
                key, _, plain = name.partition("/")
                os.makedirs(os.path.join(self.store.root, key), exist_ok=True)
                path = self.store.path(key, plain)
            with open(path, "wb") as f:
                f.write(ansi.to_bytes(content))
        self._listener = None
        self._threads = []
        self._connections = []
        self._lock = threading.Lock()
        self._count = 0
        self.closed_connections = 0
        self.port = None

    def reload_text(self, name):
        sc = self.scenario
        override = sc["tables"].get(name) or sc["tables"].get(name.upper())
        if override is not None:
            if "reply" in override:
                return override["reply"]
            return tables.reload_text(override.get("kind", "CT"), override.get("lines", []))
        if name == "WGCONFIG":
            return tables.config_reload_text(sc["config"], sc["config_types"], sc["config_blobs"], sc["config_params"])
        if name == "WMESSAGE":
            return tables.messages_reload_text(sc["messages"])
        if name == "WPERMITS":
            return tables.permits_reload_text(sc["users"], sc["rights"], sc["default_rights"], sc["unit_rights"])
        if name == "WDEVICES":
            return tables.devices_reload_text(sc["devices"], sc["device_types"], sc["template_types"])
        return sc["table_missing_reply"]

    def start(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", self.requested_port))
        self._listener.listen(16)
        self._listener.settimeout(0.1)
        self.port = self._listener.getsockname()[1]
        t = threading.Thread(target=self._accept_loop, name="kelvosim-accept", daemon=True)
        t.start()
        self._threads.append(t)
        return self.port

    def _accept_loop(self):
        while not self.stopping.is_set():
            try:
                sock, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            sock.settimeout(None)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self._lock:
                self._count += 1
                conn = Connection(self, sock, self._count)
                self._connections.append(conn)
            t = threading.Thread(target=self._serve, args=(conn,), name="kelvosim-%d" % conn.number, daemon=True)
            t.start()
            with self._lock:
                self._threads.append(t)

    def _serve(self, conn):
        conn.run()
        with self._lock:
            self.closed_connections += 1

    def stop(self):
        self.stopping.set()
        if self._listener is not None:
            try:
                self._listener.close()
            except OSError:
                pass
        with self._lock:
            conns = list(self._connections)
            threads = list(self._threads)
        for c in conns:
            c.close()
        for t in threads:
            t.join(timeout=5)
        self.log.close()
        if self._temp_dir:
            shutil.rmtree(self._temp_dir, ignore_errors=True)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Simulated central server for tests.")
    ap.add_argument("--scenario", required=True, help="scenario JSON file")
    ap.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    ap.add_argument("--log", help="file that receives one JSON line per received packet")
    ap.add_argument("--files", help="folder of the server's files (overrides the scenario)")
    ap.add_argument("--max-connections", type=int, default=0, help="stop after this many connections ended")
    ap.add_argument("--stop-on-eof", action="store_true", help="stop when standard input reaches its end")
    args = ap.parse_args(argv)
    try:
        scenario = Scenario.load(args.scenario)
        sim = Simulator(scenario, args.port, args.log, args.files)
        port = sim.start()
    except (OSError, ScenarioError) as e:
        print("kelvosim: %s" % e, file=sys.stderr)
        return 2
    print("PORT %d" % port, flush=True)

    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())
    if args.stop_on_eof:
        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            done.set()
        threading.Thread(target=watch_stdin, daemon=True).start()
    while not done.wait(0.1):
        if args.max_connections and sim.closed_connections >= args.max_connections:
            break
    sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
