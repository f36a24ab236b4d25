"""Decodes ESC/POS printer bytes (stdin) into a JSON list of commands, written from the public
ESC/POS command reference and independent of the program's code. Each item is a list: the
command's name and its arguments; text runs are ["text", str], decoded through the code page
that ESC t selected, else the one named by the first argument (default latin-1)."""
import json
import sys

CODE_PAGES = {0: "cp437", 2: "cp850", 16: "cp1252", 17: "cp866", 18: "cp852"}
BARCODES = {65: "UPC-A", 66: "UPC-E", 67: "EAN13", 68: "EAN8", 69: "CODE39", 70: "ITF",
            71: "CODABAR", 72: "CODE93", 73: "CODE128"}
BARCODE_LENGTHS = {"EAN13": (12, 13), "EAN8": (7, 8)}


class Bad(Exception):
    pass


def decode(data, default_cp):
    out = []
    cp = default_cp
    text = bytearray()
    i = 0
    n = len(data)

    def need(k):
        if i + k > n:
            raise Bad("truncated command at %d" % i)

    def flush():
        if text:
            out.append(["text", bytes(text).decode(cp, errors="replace")])
            text.clear()

    while i < n:
        b = data[i]
        if b >= 0x20:
            text.append(b)
            i += 1
            continue
        flush()
        if b == 0x0A:
            out.append(["LF"]); i += 1
        elif b == 0x0D:
            out.append(["CR"]); i += 1
        elif b == 0x1B:
            need(2)
            c = data[i + 1]
            if c == 0x40:
                out.append(["init"]); i += 2
            elif c in (0x45, 0x47):
                need(3); out.append(["bold", data[i + 2] & 1]); i += 3
            elif c == 0x2D:
                need(3); out.append(["underline", data[i + 2]]); i += 3
            elif c == 0x21:
                need(3)
                m = data[i + 2]
                out.append(["mode", {"bold": m >> 3 & 1, "dh": m >> 4 & 1, "dw": m >> 5 & 1,
                                     "font": m & 1}])
                i += 3
            elif c == 0x74:
                need(3)
                cp = CODE_PAGES.get(data[i + 2], default_cp)
                out.append(["codepage", data[i + 2]]); i += 3
            elif c == 0x61:
                need(3); out.append(["align", data[i + 2] & 3 if data[i + 2] < 48 else data[i + 2] - 48]); i += 3
            elif c == 0x64:
                need(3); out.append(["feed", data[i + 2]]); i += 3
            elif c == 0x70:
                need(5); out.append(["drawer", data[i + 2] & 1]); i += 5
            else:
                out.append(["esc", c]); i += 2
        elif b == 0x1D:
            need(2)
            c = data[i + 1]
            if c == 0x21:
                need(3)
                m = data[i + 2]
                out.append(["size", (m >> 4) + 1, (m & 15) + 1]); i += 3
            elif c == 0x56:
                need(3)
                m = data[i + 2]
                if m in (65, 66, 97, 98):
                    need(4); out.append(["cut", "partial" if m in (66, 98) else "full", data[i + 3]]); i += 4
                else:
                    out.append(["cut", "partial" if m in (1, 49) else "full"]); i += 3
            elif c in (0x66, 0x77, 0x68, 0x48):
                need(3)
                name = {0x66: "hri_font", 0x77: "module_width", 0x68: "bar_height", 0x48: "hri_pos"}[c]
                out.append([name, data[i + 2]]); i += 3
            elif c == 0x6B:
                need(3)
                m = data[i + 2]
                if m <= 6:
                    end = data.find(b"\x00", i + 3)
                    if end < 0:
                        raise Bad("barcode without NUL")
                    out.append(["barcode", m, data[i + 3:end].decode("latin-1")]); i = end + 1
                else:
                    need(4)
                    k = data[i + 3]
                    need(4 + k)
                    system = BARCODES.get(m, str(m))
                    digits = data[i + 4:i + 4 + k].decode("latin-1")
                    if system in BARCODE_LENGTHS and (k not in BARCODE_LENGTHS[system] or not digits.isdigit()):
                        raise Bad("bad %s data %r" % (system, digits))
                    out.append(["barcode", system, digits]); i += 4 + k
            elif c == 0x28 and i + 2 < n and data[i + 2] == 0x6B:
                need(7)
                length = data[i + 3] + 256 * data[i + 4]
                need(5 + length)
                body = data[i + 5:i + 5 + length]
                if length < 2 or body[0] != 49:
                    raise Bad("not a QR function")
                fn = body[1]
                if fn == 65:
                    out.append(["qr_model", body[2] - 48])
                elif fn == 67:
                    if not 1 <= body[2] <= 16:
                        raise Bad("QR module size %d" % body[2])
                    out.append(["qr_size", body[2]])
                elif fn == 69:
                    out.append(["qr_ecc", body[2] - 48])
                elif fn == 80:
                    if body[2] != 48:
                        raise Bad("QR store m")
                    out.append(["qr_store", body[3:].decode("latin-1")])
                elif fn == 81:
                    out.append(["qr_print"])
                else:
                    raise Bad("QR function %d" % fn)
                i += 5 + length
            else:
                out.append(["gs", c]); i += 2
        elif b == 0x10 and i + 1 < n and data[i + 1] == 0x04:
            need(3); out.append(["status", data[i + 2]]); i += 3
        else:
            out.append(["ctl", b]); i += 1
    flush()
    return out


def main():
    default_cp = sys.argv[1] if len(sys.argv) > 1 else "latin-1"
    data = sys.stdin.buffer.read()
    try:
        result = decode(data, default_cp)
    except Bad as e:
        result = [["error", str(e)]]
    json.dump(result, sys.stdout, ensure_ascii=True)


main()
