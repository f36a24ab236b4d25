#!/usr/bin/python3
"""Tessmar's spreadsheet helper: drives LibreOffice Calc over UNO.

The request is one JSON line on standard input; every answer line on standard output is one
JSON object. The last line carries "ok"; lines before it carry "soffice_pid" (the office this
helper started, so the caller can end it after a time-out) or "event" (editing).
Passwords come only through standard input and are never printed.
"""

import csv
import ctypes
import fcntl
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import queue
import random
import re
import tempfile
import threading
import time

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.document import XDocumentEventListener
from com.sun.star.util import XModifyListener

# the office itself, not its start script, so that it ends with this helper
OFFICE_BINARY = "/usr/lib/libreoffice/program/soffice.bin"
RESTART_EXIT = 81
# no lock files beside the documents: a stale one would make every later load fail
PROFILE_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
 xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse">
<value>false</value></prop></item>
</oor:items>
"""
CSV_FILTER = "Text - txt - csv (StarCalc)"
STORE_FILTERS = {".xls": "MS Excel 97", ".xlsx": "Calc MS Excel 2007 XML", ".ods": "calc8"}
ENC_UTF8 = "76"
ENC_MS1250 = "33"
BOLD = 150.0
FORMULA_STARTS = ("=", "+", "@")
# sign, integer part, fraction; the decimal separator is read as "." here
PLAIN_NUMBER = re.compile(r"(-?)(0|[1-9][0-9]{0,10})(?:\.([0-9]+))?", re.ASCII)
MAX_DIGITS = 15
# locales whose standard number format shows that decimal separator
DECIMAL_LOCALES = {",": ("cs", "CZ"), ".": ("en", "US")}
NUMBER_FORMAT_NUMBER = 1


class Failure(Exception):
    def __init__(self, kind, text):
        super().__init__(text)
        self.kind = kind


EMIT_LOCK = threading.Lock()


def emit(obj):
    with EMIT_LOCK:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


def props(**kw):
    out = []
    for name, value in kw.items():
        p = PropertyValue()
        p.Name = name
        p.Value = value
        out.append(p)
    return tuple(out)


def file_url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def die_with_parent():
    try:
        ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def office_pipes(pid):
    """The pipes (local sockets) the office listens on: LibreOffice makes them in /tmp,
    whatever TMPDIR says, and leaves them there when it is killed."""
    fd_dir = "/proc/%d/fd" % pid
    inodes = set()
    try:
        for fd in os.listdir(fd_dir):
            try:
                link = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if link.startswith("socket:["):
                inodes.add(link[8:-1])
        with open("/proc/net/unix") as table:
            rows = [line.split() for line in table]
    except OSError:
        return []
    return [r[7] for r in rows[1:] if len(r) >= 8 and r[6] in inodes and "/OSL_PIPE_" in r[7]]


def remove_dead_pipes(paths):
    """Removes the sockets of paths that nobody listens on any more."""
    for path in paths:
        try:
            if not stat.S_ISSOCK(os.lstat(path).st_mode):
                continue
            with socket.socket(socket.AF_UNIX) as s:
                s.connect(path)
        except ConnectionRefusedError:
            try:
                os.unlink(path)
            except OSError:
                pass
        except OSError:
            pass


def note_pipes(paths):
    """Notes the office's pipes where the caller asked (TESSMAR_CALC_PIPES), so that they are
    removed after an end that gave this helper no time to do it."""
    note = os.environ.get("TESSMAR_CALC_PIPES")
    if not note or not paths:
        return
    try:
        with open(note + ".new", "w") as f:
            f.write("".join(p + "\n" for p in sorted(set(paths))))
        os.replace(note + ".new", note)
    except OSError:
        pass


class OfficeProcess(subprocess.Popen):
    def wait_quiet(self, seconds):
        """True when the process ended within the time."""
        try:
            self.wait(seconds)
            return True
        except subprocess.TimeoutExpired:
            return False


class Office:
    """A running office: the one named by the pipe, else one started here."""

    def __init__(self, pipe, start_timeout, visible=False):
        self.proc = None
        self.profile = None
        self.keep = False
        # a window only from an office started here on a screen; a headless office dies when
        # asked for one
        self.visible = bool(visible and not pipe and (os.environ.get("DISPLAY")
                                                     or os.environ.get("WAYLAND_DISPLAY")))
        local = uno.getComponentContext()
        self.resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        self.pipe = pipe
        if not pipe:
            pipe = self.pipe = "tessmarcalc%d" % os.getpid()
            self.start(pipe)
            if self.visible and self.proc.wait_quiet(3) and self.proc.returncode != RESTART_EXIT:
                # an office without a screen or a user interface: headless then
                self.visible = False
                self.start(pipe)
        self.ctx = self.connect(pipe, start_timeout if self.proc else 2.0)
        smgr = self.ctx.ServiceManager
        self.desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)

    def start(self, pipe):
        program = os.environ.get("TESSMAR_SOFFICE") or OFFICE_BINARY
        if not os.path.exists(program):
            program = shutil.which("soffice") or program
        if not self.profile:
            self.profile = tempfile.mkdtemp(prefix="tessmar-calc-")
            os.makedirs(os.path.join(self.profile, "user"))
            with open(os.path.join(self.profile, "user", "registrymodifications.xcu"), "w") as f:
                f.write(PROFILE_SETTINGS)
        args = [program] + ([] if self.visible else ["--headless", "--invisible"]) + [
                "--nologo", "--norestore", "--nodefault", "--nolockcheck",
                "-env:UserInstallation=" + file_url(self.profile),
                "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe]
        env = dict(os.environ, SAL_ENABLE_FILE_LOCKING="0")
        self.proc = OfficeProcess(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env, preexec_fn=die_with_parent)
        emit({"soffice_pid": self.proc.pid})

    def connect(self, pipe, timeout):
        url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe
        deadline = time.monotonic() + timeout
        while True:
            self.note_pipes()
            try:
                ctx = self.resolver.resolve(url)
                self.note_pipes()
                return ctx
            except NoConnectException:
                if self.proc and self.proc.poll() == RESTART_EXIT:
                    # a new profile was set up: the office asks to be started again
                    self.start(pipe)
                elif time.monotonic() > deadline or (self.proc and self.proc.poll() is not None):
                    raise Failure("office", "LibreOffice does not answer on pipe " + pipe)
                time.sleep(0.1)

    def note_pipes(self):
        if self.proc:
            note_pipes(office_pipes(self.proc.pid) + [
                "/tmp/OSL_PIPE_%d_%s" % (os.geteuid(), self.pipe)])

    def close(self):
        if not self.proc or self.keep:
            return
        # an office that is killed (one that did not answer in time) leaves its pipes
        pipes = office_pipes(self.proc.pid) + [
            "/tmp/OSL_PIPE_%d_%s" % (os.geteuid(), self.pipe)]
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        remove_dead_pipes(pipes)
        shutil.rmtree(self.profile, ignore_errors=True)


def close_doc(doc):
    try:
        doc.close(True)
    except Exception:
        try:
            doc.dispose()
        except Exception:
            pass


# ---- CSV to workbook

def csv_encoding(raw):
    if raw.startswith(b"\xef\xbb\xbf"):
        return ENC_UTF8, raw[3:].decode("utf-8", "replace")
    try:
        return ENC_UTF8, raw.decode("utf-8")
    except UnicodeDecodeError:
        return ENC_MS1250, raw.decode("cp1250", "replace")


def csv_rows(text, qualifier):
    if qualifier:
        return list(csv.reader(text.splitlines(), delimiter=";", quotechar='"'))
    return [line.split(";") for line in text.splitlines()]


def column_types(req, rows):
    """The import type of each column (1 standard, 2 text) and the columns typed afterwards.
    The open mode's leading text columns stay text; a column a format names (or every column
    with numberAll) is read by the office; the others are imported as text and typed by
    type_plain_numbers."""
    count = max((len(r) for r in rows), default=1)
    header = rows[0] if rows else []
    formats = req.get("formats") or {}
    number_all = req.get("numberAll", False)
    text_columns = req.get("textColumns", 0)
    types = []
    typed = []
    for c in range(count):
        name = header[c] if c < len(header) else ""
        if c >= text_columns and (number_all or name in formats):
            types.append(1)
        else:
            types.append(2)
            if c >= text_columns:
                typed.append(c)
    return types, typed


def plain_number(text, decimal):
    """The value of a plain number: an optional minus, no leading zero, at most 11 integer
    digits (longer digit strings are codes: EAN, card numbers) and 15 significant digits, the
    file's decimal separator. None for any other text, which stays as it is."""
    match = PLAIN_NUMBER.fullmatch(text.replace(decimal, ".", 1) if decimal != "." else text)
    if not match or (decimal != "." and "." in text):
        return None
    digits = (match.group(2) + (match.group(3) or "")).lstrip("0")
    value = float(match.group(0))
    if len(digits) > MAX_DIGITS or (match.group(1) and value == 0):
        return None
    return value


def type_plain_numbers(doc, sheet, typed, decimal):
    """Plain numbers in the typed columns become numbers, shown with the file's separator."""
    if not typed:
        return
    last_col, last_row = used_area(sheet)
    key = None
    if decimal in DECIMAL_LOCALES:
        locale = uno.createUnoStruct("com.sun.star.lang.Locale")
        locale.Language, locale.Country = DECIMAL_LOCALES[decimal]
        key = doc.getNumberFormats().getStandardFormat(NUMBER_FORMAT_NUMBER, locale)
    for c in typed:
        if c > last_col:
            break
        column = sheet.getCellRangeByPosition(c, 0, c, last_row)
        cells = column.getDataArray()
        values = []
        for (value,) in cells:
            number = plain_number(value, decimal) if isinstance(value, str) else None
            values.append((value if number is None else number,))
        if any(isinstance(v, float) for (v,) in values):
            column.setDataArray(tuple(values))
            if key is not None:
                column.NumberFormat = key


def load_csv(office, req, hidden=True):
    path = req["csv"]
    qualifier = req.get("qualifier", True)
    with open(path, "rb") as f:
        raw = f.read()
    encoding, text = csv_encoding(raw)
    rows = csv_rows(text, qualifier)
    types, typed = column_types(req, rows)
    layout = "/".join("%d/%d" % (i + 1, t) for i, t in enumerate(types))
    # separator, qualifier, charset, first line, column types, language (en-US), quoted as
    # text, special numbers, 4 export tokens, sheet, formulas not evaluated
    options = ",".join(["59", "34" if qualifier else "", encoding, "1", layout, "1033", "false",
                        "false", "false", "false", "false", "0", "false"])
    doc = office.desktop.loadComponentFromURL(
        file_url(path), "_blank", 0,
        props(FilterName=CSV_FILTER, FilterOptions=options, Hidden=hidden))
    if doc is None:
        raise Failure("csv", "LibreOffice did not open " + path)
    type_plain_numbers(doc, doc.getSheets().getByIndex(0), typed, req.get("decimal", ","))
    return doc, rows, types


def keep_formula_texts(sheet, rows, types):
    """Number columns: a cell that would start a formula stays the text it was."""
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if c < len(types) and types[c] == 1 and value.startswith(FORMULA_STARTS):
                sheet.getCellByPosition(c, r).setString(value)


def used_area(sheet):
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    addr = cursor.getRangeAddress()
    return addr.EndColumn, addr.EndRow


def number_format_key(doc, code):
    """The key of an en-US format code, converted to the office's own language."""
    english = uno.createUnoStruct("com.sun.star.lang.Locale")
    english.Language = "en"
    english.Country = "US"
    system = uno.createUnoStruct("com.sun.star.lang.Locale")
    return doc.getNumberFormats().addNewConverted(code, english, system)


def format_sheet(doc, sheet, req):
    last_col, last_row = used_area(sheet)
    if req.get("bold", True):
        sheet.getRows().getByIndex(0).CharWeight = BOLD
    formats = req.get("formats") or {}
    for c in range(last_col + 1):
        code = "0" if req.get("numberAll") else formats.get(
            sheet.getCellByPosition(c, 0).getString())
        if code:
            sheet.getColumns().getByIndex(c).NumberFormat = number_format_key(doc, code)
    columns = sheet.getCellRangeByPosition(0, 0, last_col, last_row).getColumns()
    if req.get("autofit", True):
        columns.OptimalWidth = True
    else:
        # the text import fits the columns itself: back to the sheet's standard width
        columns.Width = sheet.getColumns().getByIndex(last_col + 1).Width
    try:
        doc.getCurrentController().select(sheet.getCellByPosition(0, 0))
    except Exception:
        pass


def xl_password_hash(password):
    """The 16-bit hash Excel keeps for a write password."""
    data = password.encode("cp1250", "replace")
    h = 0
    for byte in reversed(data):
        h = ((h >> 14) & 1) | ((h << 1) & 0x7FFF)
        h ^= byte
    h = ((h >> 14) & 1) | ((h << 1) & 0x7FFF)
    return h ^ len(data) ^ 0xCE4B


def save_workbook(doc, path, req, store_as=False):
    ext = os.path.splitext(path)[1].lower()
    args = {"FilterName": STORE_FILTERS.get(ext, STORE_FILTERS[".xls"]), "Overwrite": True}
    if req.get("openPassword"):
        if ext == ".xlsx":
            # the encrypted form exists only as an Excel 97 file here
            raise Failure("password", "an open password needs the xls format")
        args["Password"] = req["openPassword"]
    if req.get("writePassword"):
        args["ModifyPasswordInfo"] = xl_password_hash(req["writePassword"])
    if store_as:
        doc.storeAsURL(file_url(path), props(**args))
    else:
        doc.storeToURL(file_url(path), props(**args))


def put_in_place(written, path, mode=None):
    """Renames the file written beside path over it once it is on the disk, so that path holds
    the old file or the new one whole, never a part."""
    if mode is not None:
        os.chmod(written, mode)
    fd = os.open(written, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
    os.replace(written, path)


# The folders made beside the user's files, each held by a lock while it is in use
HELD_FOLDERS = {}
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"


def private_folder_beside(path):
    """A new folder beside path named as the program's temporary files are
    (".tessmar-<pid>-cal.XXXXXX") and locked until remove_private_folder, so that the next run
    working there removes it when this one was killed."""
    parent = os.path.dirname(os.path.abspath(path))
    for _ in range(100):
        unique = "".join(random.SystemRandom().choice(LETTERS) for _ in range(6))
        folder = os.path.join(parent, ".tessmar-%d-cal.%s" % (os.getpid(), unique))
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            continue
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            continue
        except OSError:
            pass  # a file system without locks: nobody can take it then
        if os.fstat(fd).st_nlink > 0:
            HELD_FOLDERS[folder] = fd
            return folder
        # taken for a dead run's by a run that cleans up
        os.close(fd)
    raise Failure("office", "no folder of its own beside " + path)


def remove_private_folder(folder):
    shutil.rmtree(folder, ignore_errors=True)
    fd = HELD_FOLDERS.pop(folder, None)
    if fd is not None:
        os.close(fd)


def op_csv_to_workbook(office, req):
    doc, rows, types = load_csv(office, req)
    try:
        sheet = doc.getSheets().getByIndex(0)
        keep_formula_texts(sheet, rows, types)
        if req.get("sheet"):
            sheet.setName(req["sheet"])
        format_sheet(doc, sheet, req)
        path = req["workbook"]
        folder = private_folder_beside(path)
        try:
            written = os.path.join(folder, "book" + os.path.splitext(path)[1])
            save_workbook(doc, written, req)
            put_in_place(written, path)
        finally:
            remove_private_folder(folder)
    finally:
        close_doc(doc)
    return {}


# ---- Workbook to CSV

def load_workbook(office, path, password):
    args = {"Hidden": True, "ReadOnly": True}
    if password:
        args["Password"] = password
    try:
        doc = office.desktop.loadComponentFromURL(file_url(path), "_blank", 0, props(**args))
    except Exception as e:
        raise Failure("open", "%s cannot be opened: %s" % (path, e.__class__.__name__))
    if doc is None:
        raise Failure("open", "%s cannot be opened (no workbook or a wrong password)" % path)
    if not doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
        close_doc(doc)
        raise Failure("open", "%s is no workbook" % path)
    return doc


def pick_sheet(doc, name, number):
    sheets = doc.getSheets()
    count = sheets.getCount()
    if name:
        index = count - 1
        for i in range(count):
            if sheets.getByIndex(i).getName().casefold() == name.casefold():
                index = i
                break
        return index
    if number < 1:
        try:
            return doc.getCurrentController().getActiveSheet().getRangeAddress().Sheet
        except Exception:
            return 0
    if number > count:
        raise Failure("sheet", "the workbook has no sheet %d" % number)
    return number - 1


def export_sheet(doc, index, path, ansi_when_possible=False):
    """Writes one sheet as a UTF-8 CSV file with a byte order mark; with ansi_when_possible
    as Windows-1250 when every character has a byte there. The file is written beside path and
    renamed over it when complete; with ansi_when_possible (the write-back of an edited file) a
    link is followed and the file keeps its mode, as a file written in place does."""
    mode = None
    if ansi_when_possible:
        path = os.path.realpath(path)
        try:
            mode = os.stat(path).st_mode & 0o7777
        except FileNotFoundError:
            pass
    # LibreOffice names the file of a chosen sheet itself: it is written in a folder of its own
    folder = private_folder_beside(path)
    try:
        # separator, qualifier, UTF-8, first line, -, -, quoted text only when needed, -,
        # cells as shown, no formulas, -, the sheet (1-based)
        options = ",".join(["59", "34", ENC_UTF8, "1", "", "1033", "false", "false", "true",
                            "false", "false", str(index + 1)])
        doc.storeToURL(file_url(os.path.join(folder, "sheet.csv")),
                       props(FilterName=CSV_FILTER, FilterOptions=options))
        written = os.listdir(folder)
        if len(written) != 1:
            raise Failure("office", "LibreOffice wrote no CSV file")
        with open(os.path.join(folder, written[0]), "rb") as f:
            data = f.read()
        if data.startswith(b"\xef\xbb\xbf"):
            data = data[3:]
        try:
            if not ansi_when_possible:
                raise UnicodeError()
            data = data.decode("utf-8").encode("cp1250")
        except UnicodeError:
            data = b"\xef\xbb\xbf" + data
        out = os.path.join(folder, "out.csv")
        with open(out, "wb") as f:
            f.write(data)
        put_in_place(out, path, mode)
    finally:
        remove_private_folder(folder)


def op_workbook_to_csv(office, req):
    doc = load_workbook(office, req["workbook"], req.get("password"))
    try:
        index = pick_sheet(doc, req.get("sheet", ""), req.get("sheetNumber", 0))
        export_sheet(doc, index, req["csv"])
    finally:
        close_doc(doc)
    return {}


# ---- Editing

class EditSession(unohelper.Base, XDocumentEventListener, XModifyListener):
    """Reports the document's events; a save waits for the caller's write-back order."""

    def __init__(self, doc, csv_path):
        self.doc = doc
        self.csv_path = csv_path
        self.replies = queue.Queue()
        self.done = threading.Event()

    def documentEventOccured(self, event):
        name = event.EventName
        if name == "OnUnfocus":
            emit({"event": "MyWBOnDeact"})
        elif name in ("OnSaveDone", "OnSaveAsDone"):
            # after the workbook is saved, so that the office keeps working on it
            emit({"event": "MyWBOnBeforeSave"})
            self.write_back(self.replies.get())
        elif name == "OnPrepareUnload":
            emit({"event": "MyWBOnBeforeClose"})
        elif name == "OnUnload":
            emit({"event": "closed"})
            self.done.set()

    def modified(self, event):
        if self.doc.isModified():
            emit({"event": "MyWBOnSheetChange"})

    def disposing(self, event):
        self.done.set()

    def write_back(self, reply):
        action = reply.get("action")
        if action == "savecsv":
            try:
                export_sheet(self.doc, 0, reply.get("csv") or self.csv_path, True)
                emit({"saved": True})
            except Exception as e:
                emit({"saved": False, "error": str(e)})
        elif action == "cells":
            sheet = self.doc.getSheets().getByIndex(0)
            last_col, last_row = used_area(sheet)
            data = sheet.getCellRangeByPosition(0, 0, last_col, last_row).getDataArray()
            emit({"cells": [[int(v) if isinstance(v, float) and v.is_integer() else v
                             for v in row] for row in data]})

    def read_orders(self):
        for line in sys.stdin:
            try:
                order = json.loads(line)
            except ValueError:
                continue
            if order.get("action") == "quit":
                break
            self.replies.put(order)
        self.replies.put({"action": "none"})
        self.done.set()


def op_edit(office, req):
    doc, rows, types = load_csv(office, req, hidden=not office.visible)
    sheet = doc.getSheets().getByIndex(0)
    keep_formula_texts(sheet, rows, types)
    format_sheet(doc, sheet, req)
    try:
        save_workbook(doc, req["workbook"], req, store_as=True)
    except Exception:
        close_doc(doc)
        raise
    if req.get("keepOpen"):
        emit({"event": "opened"})
        office.keep = True
        return {}
    # listening before the caller hears "opened": a save right after it is not lost
    session = EditSession(doc, req["csv"])
    doc.addDocumentEventListener(session)
    doc.addModifyListener(session)
    threading.Thread(target=session.read_orders, daemon=True).start()
    emit({"event": "opened"})
    session.done.wait()
    try:
        doc.removeDocumentEventListener(session)
        doc.removeModifyListener(session)
    except Exception:
        pass
    close_doc(doc)
    return {}


OPERATIONS = {"csv2wb": op_csv_to_workbook, "wb2csv": op_workbook_to_csv, "edit": op_edit}


def main():
    line = sys.stdin.readline()
    try:
        req = json.loads(line)
        op = OPERATIONS[req["op"]]
    except (ValueError, KeyError, TypeError):
        emit({"ok": False, "kind": "request", "error": "bad request"})
        return 2
    office = None
    try:
        office = Office(req.get("pipe", ""), req.get("startTimeout", 60), req.get("visible"))
        answer = op(office, req)
        answer["ok"] = True
        emit(answer)
        return 0
    except Failure as e:
        emit({"ok": False, "kind": e.kind, "error": str(e)})
    except Exception as e:
        emit({"ok": False, "kind": "office", "error": "%s: %s" % (e.__class__.__name__, e)})
    finally:
        if office:
            office.close()
    return 1


if __name__ == "__main__":
    sys.exit(main())
