"""Scenario files: what the simulated server says and how it answers (see README.md)."""

import json
import os
import random
import re
import threading

DEFAULTS = {
    "server_version": "2.5.0.14",
    "protocol_version": 3,
    "family_key": 796562371,
    "session_key": 6491117354896417759,
    "time_offset_s": 0,
    "server_time": None,
    "server_name": "KELVOSIM",
    "server_node": "SERVER",
    "hello": {},
    "hello_by_connection": {},
    "client_old_form": False,
    "identification_reply": "OK#",
    "server_config_options": "",
    "client_reset_needed": False,
    "users": [],
    "login_error_reply": "ERR#[E016.2]:Nelze přihlásit uživatele - nenalezen v DB",
    "rights": ["*", "X", "CFG", "SYS", "TESSMAR"],
    "default_rights": {},
    "unit_rights": {},
    "config": {"GLOBALTIMEOUT": "30000", "ROUNDTYPE-TAX": "5to10", "SERVEROPTIONS": ""},
    "config_types": {},
    "config_blobs": {},
    "config_params": {},
    "messages": [],
    "devices": [],
    "device_types": "T,TK,TE,TJ,TO,TKO,D,V,DD",
    "template_types": "ACC",
    "company": {"I001": "1", "I004": "Simulated company"},
    "print_replies": {},
    "print_reply": "OK",
    "print_last": None,
    "print_last_error_reply": "ERR#Nelze získat tisky",
    "tables": {},
    "table_missing_reply": "ERR#Not Loaded",
    "files_dir": None,
    "files": {},
    "download_chunk": 512000,
    "rules": [],
    "default_reply": None,
}

# Keys that "hello" and "hello_by_connection" may override for one connection.
HELLO_KEYS = ("server_version", "protocol_version", "family_key", "session_key", "time_offset_s", "server_time",
              "delay_ms", "drop", "text", "close_after", "family_key_field", "version_field_hex")

_MATCH_KEYS = {"type", "inal", "tab", "par", "text", "inal_re", "tab_re", "par_re", "text_re", "conn", "logged_in",
               "id"}
_RULE_KEYS = {"match", "times", "delay_ms", "before", "reply", "reply_fields", "reply_template", "reply_type", "reply_id",
              "reply_error", "silence", "builtin", "after", "drop", "drop_after_bytes", "reset", "merge", "chunks",
              "chunk_delay_ms", "comment"}


class ScenarioError(Exception):
    pass


def parse_int(value, what):
    if isinstance(value, bool):
        raise ScenarioError("%s: not a number" % what)
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        try:
            return int(value, 0)
        except ValueError:
            pass
    raise ScenarioError("%s: not a number: %r" % (what, value))


def parse_version(text):
    parts = str(text).split(".")
    if len(parts) != 4:
        raise ScenarioError("server_version must have four parts: %r" % text)
    value = 0
    for p in parts:
        n = parse_int(p, "server_version")
        if not 0 <= n <= 0xFFFF:
            raise ScenarioError("server_version part out of range: %r" % text)
        value = (value << 16) | n
    return value


def version_field(text) -> bytes:
    """The version as 8 bytes, least significant first (the first hello field)."""
    data = parse_version(text).to_bytes(8, "little")
    if b"@" in data:
        raise ScenarioError("server_version %r holds the byte '@' and would split the hello" % text)
    return data


class Rule:
    def __init__(self, spec, index):
        if not isinstance(spec, dict):
            raise ScenarioError("rule %d is not an object" % index)
        unknown = set(spec) - _RULE_KEYS
        if unknown:
            raise ScenarioError("rule %d: unknown keys %s" % (index, sorted(unknown)))
        self.spec = spec
        self.index = index
        self.match = spec.get("match", {})
        unknown = set(self.match) - _MATCH_KEYS
        if unknown:
            raise ScenarioError("rule %d: unknown match keys %s" % (index, sorted(unknown)))
        self._regex = {}
        for key in ("inal_re", "tab_re", "par_re", "text_re"):
            if key in self.match:
                try:
                    self._regex[key[:-3]] = re.compile(self.match[key], re.S)
                except re.error as e:
                    raise ScenarioError("rule %d: bad %s: %s" % (index, key, e))
        self.times = spec.get("times")
        self.fired = 0
        self._lock = threading.Lock()

    def matches(self, ptype, pid, text, cmd, conn, logged_in):
        m = self.match
        if m.get("type", 1) != ptype:
            return False
        if "conn" in m and m["conn"] != conn:
            return False
        if "id" in m and m["id"] != pid:
            return False
        if "logged_in" in m and bool(m["logged_in"]) != logged_in:
            return False
        values = {"text": text, "inal": cmd.inal if cmd else "", "tab": cmd.tab if cmd else "",
                  "par": cmd.par if cmd else ""}
        for key in ("inal", "tab"):
            if key in m and m[key].upper() != values[key].upper():
                return False
        for key in ("par", "text"):
            if key in m and m[key] != values[key]:
                return False
        for key, rx in self._regex.items():
            if not rx.search(values[key]):
                return False
        return True

    def take(self):
        """Counts one use; False when the rule has been used up."""
        with self._lock:
            if self.times is not None and self.fired >= self.times:
                return False
            self.fired += 1
            return True


class Scenario:
    def __init__(self, data=None, base_dir="."):
        data = dict(data or {})
        unknown = set(data) - set(DEFAULTS) - {"comment", "description"}
        if unknown:
            raise ScenarioError("unknown scenario keys %s" % sorted(unknown))
        self.data = dict(DEFAULTS)
        self.data.update(data)
        self.base_dir = base_dir
        self.rules = [Rule(spec, i) for i, spec in enumerate(self.data["rules"])]
        for u in self.data["users"]:
            if "id" not in u or not ("password" in u or "password_hash" in u):
                raise ScenarioError("a user needs an id and a password or password_hash: %r" % u)
        # Check what each connection's hello would carry.
        self.hello_for(1)
        for key in self.data["hello_by_connection"]:
            self.hello_for(int(key))

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            try:
                data = json.load(f)
            except json.JSONDecodeError as e:
                raise ScenarioError("%s: %s" % (path, e))
        return cls(data, os.path.dirname(os.path.abspath(path)))

    def __getitem__(self, key):
        return self.data[key]

    def hello_for(self, conn: int) -> dict:
        """The hello settings of connection number conn (1-based)."""
        h = {k: self.data[k] for k in HELLO_KEYS if k in self.data}
        h.update(self.data.get("hello") or {})
        h.update((self.data.get("hello_by_connection") or {}).get(str(conn), {}))
        unknown = set(h) - set(HELLO_KEYS)
        if unknown:
            raise ScenarioError("unknown hello keys %s" % sorted(unknown))
        key = h.get("session_key", 0)
        if key == "random":
            key = random.getrandbits(64) or 1
        h["session_key"] = parse_int(key, "session_key") & 0xFFFFFFFFFFFFFFFF
        h["family_key"] = parse_int(h.get("family_key", 0), "family_key") & 0xFFFFFFFF
        h["protocol_version"] = parse_int(h.get("protocol_version", 0), "protocol_version")
        if "version_field_hex" in h:
            h["version_bytes"] = bytes.fromhex(h["version_field_hex"])
        else:
            h["version_bytes"] = version_field(h.get("server_version", "0.0.0.0"))
        return h

    def find_rule(self, ptype, pid, text, cmd, conn, logged_in):
        for rule in self.rules:
            if rule.matches(ptype, pid, text, cmd, conn, logged_in) and rule.take():
                return rule
        return None

    def files_dir(self):
        d = self.data.get("files_dir")
        if d is None:
            return None
        return d if os.path.isabs(d) else os.path.join(self.base_dir, d)
