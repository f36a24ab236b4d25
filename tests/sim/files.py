"""The server's file folder: uploads, downloads and file descriptions.

Files live in one folder. A folder key sent by the client (DESTDIR, the
"from" folder of a download) names a subfolder when one of that name exists,
otherwise the folder itself is used. File names never leave the folder.
"""

import datetime
import os
import re
import zlib

import ansi
import escapes

CHUNK_SIZE = 512000
_SAFE_KEY = re.compile(r"^[A-Za-z0-9_.\-]+$")


def compact_time(dt: datetime.datetime) -> str:
    """yyyymmddhhnnsszzz"""
    return dt.strftime("%Y%m%d%H%M%S") + "%03d" % (dt.microsecond // 1000)


def parse_compact_time(text: str):
    if len(text) != 17 or not text.isdigit():
        return None
    try:
        return datetime.datetime.strptime(text[:14], "%Y%m%d%H%M%S").replace(microsecond=int(text[14:]) * 1000)
    except ValueError:
        return None


def valid_name(name: str) -> bool:
    return bool(name) and name not in (".", "..") and not any(c in name for c in "/\\\x00:") \
        and ".." not in name


class FileStore:
    def __init__(self, root: str):
        self.root = os.path.abspath(root)
        os.makedirs(self.root, exist_ok=True)

    def folder(self, key: str) -> str:
        """The subfolder named by key when it exists (any case), else the root."""
        key = (key or "").strip()
        if key and _SAFE_KEY.match(key) and ".." not in key:
            try:
                for entry in os.listdir(self.root):
                    full = os.path.join(self.root, entry)
                    if entry.upper() == key.upper() and os.path.isdir(full):
                        return full
            except OSError:
                pass
        return self.root

    def path(self, key: str, name: str):
        """Full path of name in the folder of key, None for a name that is not a plain file name."""
        name = (name or "").strip()
        if not valid_name(name):
            return None
        return os.path.join(self.folder(key), name)

    def mtime(self, path: str) -> datetime.datetime:
        ts = os.stat(path).st_mtime_ns
        dt = datetime.datetime.fromtimestamp(ts // 1_000_000_000)
        return dt.replace(microsecond=(ts // 1_000_000 % 1000) * 1000)

    def describe(self, path: str) -> str:
        """The file description compared by the client before a download; empty when missing.

        Form: <fileinfo <datetime>..</datetime><size>..</size><crc>..</crc>>filename="name"</fileinfo>
        (the element list inside the opening tag, the name as content).
        """
        if path is None or not os.path.isfile(path):
            return ""
        with open(path, "rb") as f:
            data = f.read()
        dt = self.mtime(path)
        stamp = dt.strftime("%Y-%m-%dT%H:%M:%S") + ".%03d" % (dt.microsecond // 1000)
        elements = ("<datetime>%s</datetime><size>%d</size><crc>%d</crc>"
                    % (stamp, len(data), zlib.crc32(data) & 0xFFFFFFFF))
        name_text = 'filename="%s"' % escapes.xml_escape(os.path.basename(path))
        return "<fileinfo " + elements + ">" + name_text + "</fileinfo>"


def transfer_steps(name: str, data: bytes, from_node: str, dest_node: str, dest_dir=None,
                   dest_date: str = "", dest_cmd: str = "", srv_cmd: str = "", chunk_size: int = CHUNK_SIZE,
                   announced_size=None):
    """The payloads (bytes) of a file transfer, in sending order; DESTDIR only when dest_dir is not None.

    announced_size replaces the true size in FILESIZE (a transfer that falls short)."""
    def step(key, value=""):
        return key.encode("ascii") + b"\x1e" + value

    to_bytes = ansi.to_bytes
    steps = [step("FILENAME", to_bytes(name)), step("FILESIZE", str(len(data) if announced_size is None else announced_size).encode()),
             step("FROMNODE", to_bytes(from_node)), step("DESTNODE", to_bytes(dest_node))]
    if dest_date:
        steps.append(step("DESTDATE", dest_date.encode()))
    if dest_dir is not None:
        steps.append(step("DESTDIR", to_bytes(dest_dir)))
    if dest_cmd:
        steps.append(step("DESTCMD", to_bytes(dest_cmd)))
    if srv_cmd:
        steps.append(step("SRVCMD", to_bytes(srv_cmd)))
    steps.append(b"START")
    for pos in range(0, len(data), max(1, chunk_size)):
        steps.append(step("DATA", data[pos:pos + chunk_size]))
    steps.append(b"END")
    return steps


class Upload:
    """Receiving state of one connection's upload (type-9 steps from the client)."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.name = ""
        self.size = None
        self.dest_dir = ""
        self.dest_date = ""
        self.dest_cmd = ""
        self.srv_cmd = ""
        self.from_node = ""
        self.dest_node = ""
        self.data = None

    def step(self, store: FileStore, payload: bytes):
        """Takes one step; returns (ok, error text, finished file path or None)."""
        sep = payload.find(b"\x1e")
        key = (payload if sep < 0 else payload[:sep]).decode("latin-1").strip().upper()
        value = b"" if sep < 0 else payload[sep + 1:]
        text = ansi.to_text(value)
        if key == "FILENAME":
            self.reset()
            if not valid_name(text.strip()):
                return False, "Bad file name", None
            self.name = text.strip()
        elif key == "FILESIZE":
            self.size = int(text) if text.strip().isdigit() else None
        elif key == "FROMNODE":
            self.from_node = text
        elif key == "DESTNODE":
            self.dest_node = text
        elif key == "DESTDATE":
            self.dest_date = text
        elif key == "DESTDIR":
            self.dest_dir = text
        elif key == "DESTCMD":
            self.dest_cmd = text
        elif key == "SRVCMD":
            self.srv_cmd = text
        elif key == "START":
            self.data = bytearray()
        elif key == "DATA":
            if self.data is None:
                return False, "DATA before START", None
            self.data += value
        elif key == "END":
            if self.data is None or not self.name:
                return False, "END without START", None
            path = store.path(self.dest_dir, self.name)
            if path is None:
                return False, "Bad file name", None
            with open(path, "wb") as f:
                f.write(self.data)
            when = parse_compact_time(self.dest_date)
            if when is not None:
                ns = round(when.timestamp() * 1000) * 1_000_000
                os.utime(path, ns=(ns, ns))
            self.data = None
            return True, "", path
        return True, "", None
