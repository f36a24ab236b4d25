"""The "$" escapes, reply texts and record lists as the server writes them.

"$" + two hex digits is one character: the encoder writes the character's own
code (below 256), the decoder reads the byte through the ANSI code page.
"$$" + four hex digits is one UTF-16 code unit. "$" itself is always "$24".
"""

import re

import ansi

RECORD_SEP = "\x1e"
FIELD_SEP = "\x1f"

_HEX = "0123456789abcdefABCDEF"


def _escape_char(ch: str) -> str:
    code = ord(ch)
    if code < 256:
        return "$%02X" % code
    if code > 0xFFFF:  # a character outside the BMP travels as two code units
        units = ch.encode("utf-16-le")
        return "$$%04X$$%04X" % (int.from_bytes(units[0:2], "little"), int.from_bytes(units[2:4], "little"))
    return "$$%04X" % code


def encode_set(text: str, charset) -> str:
    """Escapes exactly the members of charset (and "$")."""
    out = []
    for ch in text:
        if ch == "$" or ch in charset:
            out.append(_escape_char(ch))
        else:
            out.append(ch)
    return "".join(out)


_SAFE_EXTRA = set('"#$\'<>')


def encode_safe(text: str) -> str:
    """Codes 0-31, codes 128 and above, and " # $ ' < > escaped."""
    out = []
    for ch in text:
        code = ord(ch)
        if code < 32 or code >= 128 or ch in _SAFE_EXTRA:
            out.append(_escape_char(ch))
        else:
            out.append(ch)
    return "".join(out)


def encode_hash(text: str) -> str:
    """Only "#" (and "$") escaped: a value that must stay one "#"-field."""
    return encode_set(text, {"#"})


def decode(text: str) -> str:
    """Decodes every escape; a "$" that starts no escape stays as it is."""
    if "$" not in text:
        return text
    out = []
    i, n = 0, len(text)
    while i < n:
        ch = text[i]
        if ch != "$":
            out.append(ch)
            i += 1
            continue
        if i + 6 <= n and text[i + 1] == "$" and all(c in _HEX for c in text[i + 2:i + 6]):
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
            continue
        if i + 3 <= n and all(c in _HEX for c in text[i + 1:i + 3]):
            out.append(ansi.to_text(bytes([int(text[i + 1:i + 3], 16)])))
            i += 3
            continue
        out.append("$")
        i += 1
    result = "".join(out)
    # Two escaped UTF-16 code units of one character become that character.
    return result.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")


def fields(reply: str):
    """The "#"-fields of a reply, not decoded."""
    return reply.split("#")


def field(reply: str, n: int) -> str:
    """Field n (1-based) of a "#"-separated text, empty when missing."""
    parts = reply.split("#")
    return parts[n - 1] if 1 <= n <= len(parts) else ""


def is_ok(reply: str) -> bool:
    return field(reply, 1).strip().upper() == "OK"


def join_records(records, escape_cells=True) -> str:
    """Records split by 0x1E, their fields by 0x1F; cells keep "#" and "$" escaped."""
    rows = []
    for rec in records:
        cells = [str(c) for c in rec]
        if escape_cells:
            cells = [encode_hash(c) for c in cells]
        rows.append(FIELD_SEP.join(cells))
    return RECORD_SEP.join(rows)


def print_answer(records) -> str:
    """A print answer: field 4 holds the device records "$"-escaped, each device id, 0x1F and
    the device's reply; a record [id, data] answers OK with data "$"-escaped in its field 4, a
    record [id, data, reply] answers reply instead."""
    rows = []
    for rec in records:
        device, data = str(rec[0]), str(rec[1])
        reply = str(rec[2]) if len(rec) > 2 else "OK###" + encode_safe(data)
        rows.append(device + FIELD_SEP + reply)
    return "OK###" + encode_safe(RECORD_SEP.join(rows))


def error_reply(code, text: str) -> str:
    """ "ERR#[code]:text", or "ERR#text" without a code."""
    body = "[%s]:%s" % (code, text) if code not in (None, "") else text
    return "ERR#" + encode_hash(body)


def system_error_reply(code, text: str) -> str:
    return " SYSTEM ERROR! [%s]%s" % (code, text)


_ENTITY = re.compile(r"&(#x[0-9A-Fa-f]+|#[0-9]+|lt|gt|amp|quot|apos);")
_NAMED = {"lt": "<", "gt": ">", "amp": "&", "quot": '"', "apos": "'"}


def xml_unescape(text: str) -> str:
    """Named markup entities and numeric references to characters."""
    def repl(m):
        name = m.group(1)
        if name.startswith("#x"):
            return chr(int(name[2:], 16))
        if name.startswith("#"):
            return chr(int(name[1:]))
        return _NAMED[name]
    return _ENTITY.sub(repl, text)


def xml_escape(text: str) -> str:
    """The five markup characters as named entities."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))
