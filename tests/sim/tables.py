"""Reload texts of the data tables, as the server answers GETRELOADDATA.

A reload text is "OK#" + kind + "#" + lines, each line followed by 0x1F.
Each line is "$"-escaped for 0x00, 0x01, 0x1D, 0x1E, 0x1F and "$".
A keyed list travels as its comma text: entries id + 0x1F + value (or another
name-value separator) joined by ",", quoted when they hold a blank, a control
character, a comma or a double quote.
"""

import re

import escapes

LINE_END = "\x1f"
_LINE_ESCAPED = {"\x00", "\x01", "\x1d", "\x1e", "\x1f"}
_ITEM_ESCAPED = {chr(c) for c in range(32)} | {","}


def push_line(text: str) -> str:
    return escapes.encode_set(text, _LINE_ESCAPED)


def _needs_quotes(entry: str) -> bool:
    return entry == "" or any(ch <= " " or ch in ',"' for ch in entry)


def comma_text(entries) -> str:
    out = []
    for entry in entries:
        if _needs_quotes(entry):
            entry = '"' + entry.replace('"', '""') + '"'
        out.append(entry)
    return ",".join(out)


def _pairs(mapping_or_pairs):
    if isinstance(mapping_or_pairs, dict):
        return list(mapping_or_pairs.items())
    return [tuple(p) for p in mapping_or_pairs]


def keyed_line(mapping_or_pairs, sep="\x1f") -> str:
    """A keyed list (dict or list of [id, value]) as one comma-text line."""
    return comma_text(str(k) + sep + str(v) for k, v in _pairs(mapping_or_pairs))


def plain_line(items) -> str:
    """A list of plain strings as one comma-text line."""
    return comma_text(str(i) for i in items)


def reload_text(kind: str, lines) -> str:
    """The reply to GETRELOADDATA for a table whose reload lines are given (unescaped)."""
    return "OK#" + kind + "#" + "".join(push_line(line) + LINE_END for line in lines)


# --- message table ---------------------------------------------------------------

def _item_value(text: str) -> str:
    return escapes.encode_set(text, _ITEM_ESCAPED) + ","


def message_items_data(messages) -> str:
    """One line per message: id "=" six comma-terminated values, each line followed by CR."""
    out = []
    for m in messages:
        values = [m.get("id", ""), m.get("msg", ""), m.get("data", ""), m.get("msgsel", ""),
                  m.get("typ", ""), m.get("subtyp", "")]
        out.append(str(values[0]) + "=" + "".join(_item_value(str(v)) for v in values) + "\r")
    return "".join(out)


def messages_reload_text(messages) -> str:
    # The base keyed list of the message table stays empty; the messages follow in a second line.
    return reload_text("ID", ["", message_items_data(messages)])


# --- global configuration ----------------------------------------------------------

def config_reload_text(config, types=None, blobs=None, params=None) -> str:
    """Four lines: key -> data, key -> row type ("P"/"C"), key -> escaped blob, number -> key."""
    pairs = _pairs(config)
    types = types or {}
    type_pairs = [(k, types.get(k, "C")) for k, _ in pairs]
    blob_pairs = [(k, escapes.encode_safe(v)) for k, v in _pairs(blobs or {})]
    return reload_text("CT", [keyed_line(pairs), keyed_line(type_pairs), keyed_line(blob_pairs),
                              keyed_line(params or {})])


# --- permissions -----------------------------------------------------------------

SUPER_USER_PERMITS = "*=+,X=+,CFG=+,SYS=+"


def user_record(uid, name, group, permits) -> str:
    x = escapes.xml_escape
    return ("<record><I001>%s</I001><I002>%s</I002><I004>%s</I004><permits>%s</permits></record>"
            % (x(str(uid)), x(str(name)), x(str(group)), x(str(permits))))


def permits_reload_text(users, rights, default_rights=None, unit_rights=None) -> str:
    """Lines: user rows, unit rights, active rights (empty), registered rights, default rights."""
    rows = [("0", user_record("0", "SuperUser", "0", SUPER_USER_PERMITS))]
    for u in users:
        uid = str(u["id"])
        rows = [r for r in rows if r[0] != uid]
        rows.append((uid, user_record(uid, u.get("name", ""), u.get("group", ""), u.get("permits", ""))))
    return reload_text("CT", [keyed_line(rows), keyed_line(unit_rights or {}), "", plain_line(rights),
                              keyed_line(default_rights or {})])


def permits_query_rows(sql, users, rights, default_rights=None, unit_rights=None):
    """Rows of the three permission queries (users, unit rights, registered rights); None for others."""
    x = escapes.xml_escape
    if re.search(r"\bFROM PRC\b", sql):
        return "".join(user_record(u["id"], u.get("name", ""), u.get("group", ""), u.get("permits", ""))
                       for u in users)
    if re.search(r"\bFROM UNIT\b", sql):
        return "".join("<r><I001>%s</I001><I002>%s</I002></r>" % (x(str(k)), x(str(v)))
                       for k, v in _pairs(unit_rights or {}))
    if re.search(r"\bFROM CXDEF\b", sql):
        defaults = dict(_pairs(default_rights or {}))
        return "".join("<r><I003>%s</I003><I007>%s</I007></r>" % (x(str(r)), x(str(defaults.get(r, ""))))
                       for r in rights)
    return None


# --- devices -----------------------------------------------------------------------

def devices_reload_text(devices, device_types="", template_types="") -> str:
    """Lines: id -> device record, escape sets, device types, printer types, template types, escape names."""
    rows = []
    for d in devices:
        if isinstance(d, dict):
            fields = "".join("<%s>%s</%s>" % (k, escapes.xml_escape(str(v)), k) for k, v in d.items())
            rows.append((str(d.get("I001", "")), "<record>" + fields + "</record>"))
        else:
            rows.append((str(d[0]), str(d[1])))
    types = [t.strip() for t in device_types.split(",") if t.strip()]
    printer_types = ",".join(t for t in types if t.upper().startswith("T"))
    return reload_text("CT", [keyed_line(rows), "", ",".join(types), printer_types, template_types, ""])
