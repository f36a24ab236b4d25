"""The 8-bit code page of the wire: Windows-1250, made reversible.

A byte that the code page leaves undefined decodes to the character of the
same value and encodes back to that byte, so any byte string survives a
round trip through text. Characters the code page lacks encode as "?".
"""

_DECODE = []
for _b in range(256):
    try:
        _DECODE.append(bytes([_b]).decode("cp1250"))
    except UnicodeDecodeError:
        _DECODE.append(chr(_b))
_DECODE_TABLE = "".join(_DECODE)
_ENCODE = {ord(ch): b for b, ch in enumerate(_DECODE)}


def to_text(data: bytes) -> str:
    """Bytes of the wire to text, one character per byte."""
    return "".join(_DECODE_TABLE[b] for b in data)


def to_bytes(text: str) -> bytes:
    """Text to bytes of the wire, one byte per character ("?" when unmapped)."""
    return bytes(_ENCODE.get(ord(ch), 0x3F) for ch in text)
