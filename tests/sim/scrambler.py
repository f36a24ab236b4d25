"""The keyed byte scrambler, its twin-letter text form and the salted login hash."""

import hashlib

import ansi

_MASK32 = 0xFFFFFFFF
_BLANKS = "".join(chr(c) for c in range(33))  # trimmed: every code up to the blank

# 32 salt bytes: 0-15 go before the password, 16-31 after it.
LOGIN_SALT = bytes.fromhex("3f7a1c0e9b2d4865a0c7e31f5b9d2648c1e0a7f39b5d0e2c4a6f8b1d3e5c7092")


def _swap_halves(key: int) -> int:
    return ((key << 16) | (key >> 16)) & _MASK32


def _pass(buf: bytearray, n: int, key: int) -> None:
    # Each step combines the (overlapping) little-endian word at byte i with the key.
    for i in range(n):
        word = int.from_bytes(buf[i:i + 4], "little") ^ key
        buf[i:i + 4] = word.to_bytes(4, "little")
        key = (key * 3) & _MASK32


def scramble_core(data: bytes, key: int, encode: bool) -> bytes:
    """The two passes of the scrambler, without any outer form; key 0 changes nothing."""
    key &= _MASK32
    n = len(data)
    if key == 0 or n == 0:
        return bytes(data)
    if not encode:
        key = _swap_halves(key)
    key2 = _swap_halves(key)
    buf = bytearray(data) + b"    "
    _pass(buf, n, key)
    buf[0:n] = buf[0:n][::-1]
    _pass(buf, n, key2)
    return bytes(buf[0:n])


def scramble_bytes(data: bytes, key: int) -> bytes:
    return scramble_core(data, key, True)


def unscramble_bytes(data: bytes, key: int) -> bytes:
    return scramble_core(data, key, False)


def to_twin_letters(data: bytes) -> str:
    return "".join(chr(65 + (b >> 4)) + chr(65 + (b & 15)) for b in data)


def from_twin_letters(text: str):
    """Bytes of a twin-letter text; None when empty or holding a letter outside A..P."""
    text = text.strip(_BLANKS)
    if not text:
        return None
    out = bytearray()
    for i in range(0, len(text) - 1, 2):
        hi, lo = ord(text[i]) - 65, ord(text[i + 1]) - 65
        if not (0 <= hi < 16 and 0 <= lo < 16):
            return None
        out.append(hi * 16 + lo)
    return bytes(out)


def scramble_to_twin(text: str, key: int) -> str:
    """Text scrambled with key, written in twin letters; empty text gives empty."""
    data = ansi.to_bytes(text)
    if not data:
        return ""
    return to_twin_letters(scramble_bytes(data, key))


def unscramble_twin(text: str, key: int) -> str:
    """The reverse of scramble_to_twin; empty when the form is bad."""
    data = from_twin_letters(text)
    if not data:
        return ""
    return ansi.to_text(unscramble_bytes(data, key))


def salted_password_hash(password: str) -> str:
    """Lower-case hex MD5 of salt[0:16] + UTF-16LE password + salt[16:32]; empty for empty."""
    if password == "":
        return ""
    digest = hashlib.md5(LOGIN_SALT[:16] + password.encode("utf-16-le") + LOGIN_SALT[16:])
    return digest.hexdigest()
