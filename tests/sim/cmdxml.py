"""Reading the command element of a type-1 request: <cmd><INAL/><TAB/><PAR/></cmd>.

The payload need not be well-formed XML (PAR may carry control characters
or text that was sent as it is), so the elements are cut out by their tags.
"""

import re

import escapes


def _element(text: str, name: str, last_close=False):
    """Inner text of the element name, "" for its short form, None when absent."""
    m = re.search(r"<%s(\s[^>]*)?(/?)>" % name, text)
    if not m:
        return None
    if m.group(2) == "/":
        return ""
    start = m.end()
    close = "</%s>" % name
    end = text.rfind(close) if last_close else text.find(close, start)
    if end < start:
        return text[start:]
    return text[start:end]


_HAS_ELEMENT = re.compile(r"<[A-Za-z_]")


class Command:
    """INAL, TAB and PAR of one request; par_raw is PAR's inner text as sent."""

    __slots__ = ("inal", "tab", "par", "par_raw", "well_formed")

    def __init__(self, inal, tab, par, par_raw, well_formed):
        self.inal = inal
        self.tab = tab
        self.par = par
        self.par_raw = par_raw
        self.well_formed = well_formed

    def element(self, name: str):
        """Inner text of an element inside PAR (raw), None when absent."""
        return _element(self.par_raw, name)

    def element_text(self, name: str):
        """Text of an element inside PAR, None when absent.

        A PAR that does not parse as XML (a control character such as 0x1F in it, a lone
        "<" or "&") is sent with its markup characters encoded as a whole: its elements are
        then read from the decoded text, where their content is plain already.
        """
        if _HAS_ELEMENT.search(self.par_raw):
            inner = _element(self.par_raw, name)
            return None if inner is None else escapes.xml_unescape(inner)
        return _element(self.par, name)


def parse(text: str) -> Command:
    inal = _element(text, "INAL")
    tab = _element(text, "TAB")
    par_raw = _element(text, "PAR", last_close=True)
    well_formed = "<cmd" in text and inal is not None
    inal = escapes.xml_unescape(inal or "")
    tab = escapes.xml_unescape(tab or "")
    par_raw = par_raw or ""
    # PAR holding elements is kept as it is; plain text is unescaped.
    par = par_raw if _HAS_ELEMENT.search(par_raw) else escapes.xml_unescape(par_raw)
    return Command(inal, tab, par, par_raw, well_formed)
