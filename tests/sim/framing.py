"""Packets on the wire: a 13-byte header and a payload, scrambled once a session key is set.

Header (big-endian): type (1 byte), payload length (4), packet id (4), error (4).
"""

import random
import struct

import ansi
import scrambler

HEADER_SIZE = 13
_HEADER = struct.Struct(">BIII")

# Packet types
T_REPLY = 1          # server -> client reply / hello; client -> server command
T_MESSAGE = 3        # server message; client identification
T_QUIT = 4
T_PRINT_A = 5
T_DISPLAY = 6
T_PRINT_B = 7
T_FILE = 9
T_PROGRESS = 10
T_HELLO_CONFIRM = 11


class Packet:
    __slots__ = ("type", "id", "error", "payload")

    def __init__(self, ptype, pid, error, payload):
        self.type = ptype
        self.id = pid
        self.error = error
        self.payload = payload

    def __repr__(self):
        return "Packet(type=%d, id=%d, error=%d, %d bytes)" % (self.type, self.id, self.error, len(self.payload))


def build(ptype: int, payload: bytes, pid: int = 0, error: int = 0) -> bytes:
    """Header and payload bytes as they go on the wire."""
    return _HEADER.pack(ptype & 0xFF, len(payload), pid & 0xFFFFFFFF, error & 0xFFFFFFFF) + payload


class SessionCipher:
    """The session key of one connection and the payload scrambling it implies."""

    def __init__(self, rng=None):
        self.key = 0
        self._rng = rng or random.Random()

    @property
    def active(self) -> bool:
        return self.key != 0

    def set_key(self, key: int) -> None:
        self.key = key & 0xFFFFFFFFFFFFFFFF

    def encode(self, payload: bytes) -> bytes:
        """4 random bytes (0-254) in front, then scrambled with the low 32 bits of the key."""
        if not self.active or not payload:
            return payload
        prefix = bytes(self._rng.randrange(255) for _ in range(4))
        return scrambler.scramble_bytes(prefix + payload, self.key & 0xFFFFFFFF)

    def decode(self, payload: bytes):
        """The plain payload, or None for a scrambled payload of 1 to 4 bytes."""
        if not self.active or not payload:
            return payload
        if len(payload) <= 4:
            return None
        return scrambler.unscramble_bytes(payload, self.key & 0xFFFFFFFF)[4:]

    def packet(self, ptype: int, text: str, pid: int = 0, error: int = 0) -> bytes:
        return build(ptype, self.encode(ansi.to_bytes(text)), pid, error)


class PacketReader:
    """Cuts a received byte stream into packets; partial packets wait for more bytes."""

    def __init__(self, max_payload=256 * 1024 * 1024):
        self._buf = bytearray()
        self.max_payload = max_payload

    def feed(self, data: bytes) -> None:
        self._buf += data

    def pending(self) -> int:
        return len(self._buf)

    def next_packet(self):
        """The next complete packet (payload still as received), or None."""
        if len(self._buf) < HEADER_SIZE:
            return None
        ptype, length, pid, error = _HEADER.unpack_from(self._buf, 0)
        if length > self.max_payload:
            raise ValueError("packet length %d too large" % length)
        if len(self._buf) < HEADER_SIZE + length:
            return None
        payload = bytes(self._buf[HEADER_SIZE:HEADER_SIZE + length])
        del self._buf[:HEADER_SIZE + length]
        return Packet(ptype, pid, error, payload)
