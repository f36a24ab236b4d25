/*
 * Converts between bytes and 16-bit text through encoding objects that share one interface, and
 * re-encodes buffers by decoding them to a QString and encoding that again. A buffer conversion
 * first picks its source and target, by name or by the byte-order mark, then strips the source
 * mark, converts, and may put the target mark in front. The shared encodings are function-local
 * statics, so their addresses are stable and can be compared; an encoding made from a code page
 * number is a new object that the code asking for it has to delete. The 8-bit helpers towards the
 * end mostly skip the encoding objects and go straight to the process-wide ANSI and OEM code
 * pages.
 */
#include "encodings.h"

#include "charclasses.h"

#include "platform/codepage.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

// Writes the 16-bit code units as they are, in either byte order. Surrogates are neither checked
// nor combined, so even a lone one survives a round trip.
class TUTF16Encoding : public TEncoding
{
public:
    explicit TUTF16Encoding(bool bigEndian) : m_bigEndian(bigEndian) {}

    QByteArray GetBytes(QStringView Text) const override
    {
        // The buffer starts uninitialized, which is fine because the loop writes exactly two bytes
        // for each code unit.
        QByteArray out(Text.size() * 2, Qt::Uninitialized);
        char *d = out.data();
        for (QChar c : Text) {
            const char16_t u = c.unicode();
            const char hi = char(u >> 8);
            const char lo = char(u & 0xFF);
            *d++ = m_bigEndian ? hi : lo;
            *d++ = m_bigEndian ? lo : hi;
        }
        return out;
    }

    // An odd last byte is no character and is left out.
    QString GetString(QByteArrayView Bytes) const override
    {
        const qsizetype n = Bytes.size() / 2;
        QString out(n, Qt::Uninitialized);
        QChar *d = out.data();
        for (qsizetype i = 0; i < n; ++i) {
            const uchar a = uchar(Bytes[2 * i]);
            const uchar b = uchar(Bytes[2 * i + 1]);
            // The bytes 20 AC give U+20AC in big-endian order; little-endian text stores the same
            // character as AC 20.
            d[i] = QChar(m_bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
        }
        return out;
    }

    QByteArray GetPreamble() const override
    {
        return m_bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    }
    int CodePage() const override { return m_bigEndian ? 1201 : 1200; }

private:
    bool m_bigEndian;
};

class TUTF8Encoding : public TEncoding
{
public:
    // A lone surrogate has no UTF-8 form and is written as U+FFFD.
    QByteArray GetBytes(QStringView Text) const override
    {
        const qsizetype n = Text.size();
        // Three bytes per code unit is the upper limit: a unit below U+10000 needs at most three,
        // and a surrogate pair needs four for its two units. The writes below rely on this room,
        // as they make no bounds check.
        QByteArray out(n * 3, Qt::Uninitialized);
        char *d = out.data();
        const char16_t *s = Text.utf16();
        // Writes the two-, three- or four-byte form. It has no one-byte branch, so cp must be at
        // least 0x80; the loop handles ASCII itself.
        auto put = [&d](char32_t cp) {
            if (cp < 0x800) {
                *d++ = char(0xC0 | (cp >> 6));
                *d++ = char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *d++ = char(0xE0 | (cp >> 12));
                *d++ = char(0x80 | ((cp >> 6) & 0x3F));
                *d++ = char(0x80 | (cp & 0x3F));
            } else {
                *d++ = char(0xF0 | (cp >> 18));
                *d++ = char(0x80 | ((cp >> 12) & 0x3F));
                *d++ = char(0x80 | ((cp >> 6) & 0x3F));
                *d++ = char(0x80 | (cp & 0x3F));
            }
        };
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = s[i];
            if (u < 0x80) {
                *d++ = char(u);
            } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                // The pair becomes one code point and its second unit is skipped. D83D DE00 is
                // U+1F600 and gives F0 9F 98 80.
                put(QChar::surrogateToUcs4(u, s[i + 1]));
                ++i;
            } else if (QChar::isSurrogate(u)) {
                put(0xFFFD);
            } else {
                put(u);
            }
        }
        // Cuts off the unused rest of the worst-case buffer, which holds uninitialized data.
        out.truncate(d - out.constData());
        return out;
    }

    // A byte-order mark is kept as U+FEFF; every maximal invalid subsequence becomes one U+FFFD.
    QString GetString(QByteArrayView Bytes) const override
    {
        // One code unit per input byte is enough: no byte yields more than one unit, and a
        // four-byte sequence yields just two.
        QString out(Bytes.size(), Qt::Uninitialized);
        char16_t *d = reinterpret_cast<char16_t *>(out.data());
        const uchar *p = reinterpret_cast<const uchar *>(Bytes.data());
        const qsizetype n = Bytes.size();
        qsizetype i = 0;
        while (i < n) {
            const uchar b = p[i];
            if (b < 0x80) {
                *d++ = b;
                ++i;
                continue;
            }
            int need = 0;
            // lo and hi limit only the first continuation byte; the later ones may be anything
            // from 0x80 to 0xBF. The lead bytes C0, C1 and F5 to FF match no branch below and
            // become U+FFFD on their own.
            uchar lo = 0x80;
            uchar hi = 0xBF;
            char32_t cp = 0;
            if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                cp = b & 0x0F;
                // After E0 a second byte below A0 would be an overlong form of a shorter sequence;
                // after ED one above 9F would encode a surrogate. Both are rejected here, so cp
                // needs no range check afterwards.
                lo = b == 0xE0 ? 0xA0 : 0x80;
                hi = b == 0xED ? 0x9F : 0xBF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                cp = b & 0x07;
                // After F0 a second byte below 90 would be overlong, and after F4 one above 8F
                // would go past U+10FFFF.
                lo = b == 0xF0 ? 0x90 : 0x80;
                hi = b == 0xF4 ? 0x8F : 0xBF;
            } else {
                *d++ = 0xFFFD;
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            int got = 0;
            // Stops at the first byte that does not fit, without consuming it, or at the end of
            // the input.
            while (got < need && j < n) {
                const uchar c = p[j];
                if (c < (got == 0 ? lo : 0x80) || c > (got == 0 ? hi : 0xBF))
                    break;
                cp = (cp << 6) | (c & 0x3F);
                ++j;
                ++got;
            }
            // Continues at the byte that broke the sequence, so that it is read again as a
            // possible lead byte. E2 82 41 gives U+FFFD and then "A"; skipping the 41 would lose a
            // valid character.
            i = j;
            if (got < need) {
                *d++ = 0xFFFD;
            } else if (cp >= 0x10000) {
                *d++ = QChar::highSurrogate(cp);
                *d++ = QChar::lowSurrogate(cp);
            } else {
                *d++ = char16_t(cp);
            }
        }
        out.truncate(d - reinterpret_cast<char16_t *>(out.data()));
        return out;
    }
    QByteArray GetPreamble() const override { return QByteArray("\xEF\xBB\xBF", 3); }
    int CodePage() const override { return 65001; }
};

// UTF-7 (RFC 2152) as Windows writes it: only the characters of set D and blank, TAB, CR, LF
// are written directly, "+" as "+-", everything else in base64 runs; a run ends with "-" when
// the next character could be read as part of it, and always at the end of the text.
class TUTF7Encoding : public TEncoding
{
public:
    QByteArray GetBytes(QStringView Text) const override
    {
        // Indexed by the 6-bit value. base64Value is the inverse of this table, so the two have to
        // change together.
        static constexpr char kB64[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        QByteArray out;
        out.reserve(Text.size() * 3);
        bool inRun = false;
        uint32_t bits = 0;
        int bitCount = 0;
        // Ends a run by padding the remaining 2 or 4 bits with zeros on the right to a full base64
        // digit. It writes no "-", since whether one is needed depends on what follows. U+00E9
        // gives "A" and "O" and leaves the bits 1001, which become 100100 = 36, "k"; at the end of
        // the text the whole output is "+AOk-".
        auto endRun = [&]() {
            if (bitCount > 0)
                out += kB64[(bits << (6 - bitCount)) & 0x3F];
            bits = 0;
            bitCount = 0;
            inRun = false;
        };
        for (QChar qc : Text) {
            const char16_t c = qc.unicode();
            if (isDirect(c)) {
                if (inRun) {
                    endRun();
                    // A "-" in the text needs the extra "-" too, because a decoder takes the first
                    // one after a run as its end mark. U+00E9 followed by "-" is written as
                    // "+AOk--".
                    if (isBase64Char(c) || c == u'-')
                        out += '-';
                }
                out += char(c);
                continue;
            }
            if (!inRun) {
                // The short form applies only outside a run. Inside one, "+" is encoded in base64
                // like any other character that is not direct.
                if (c == u'+') {
                    out += "+-";
                    continue;
                }
                out += '+';
                inRun = true;
            }
            // At most 4 bits are left from the previous character, so no more than 20 bits are in
            // use here.
            bits = (bits << 16) | c;
            bitCount += 16;
            while (bitCount >= 6) {
                bitCount -= 6;
                out += kB64[(bits >> bitCount) & 0x3F];
            }
            // Drops the bits already written, so that old ones do not pile up in the accumulator.
            bits &= (1u << bitCount) - 1;
        }
        if (inRun) {
            endRun();
            out += '-';
        }
        return out;
    }

    // Lenient like the platform's decoder: bits left over at the end of a run are dropped, a
    // "-" that ends a run is absorbed, and bytes above 127 are taken as they are.
    QString GetString(QByteArrayView Bytes) const override
    {
        QString out;
        out.reserve(Bytes.size());
        const qsizetype n = Bytes.size();
        qsizetype i = 0;
        while (i < n) {
            const uchar b = uchar(Bytes[i]);
            if (b != '+') {
                out += QChar(char16_t(b));
                ++i;
                continue;
            }
            ++i;
            if (i < n && Bytes[i] == '-') {
                out += u'+';
                ++i;
                continue;
            }
            // Each run starts with an empty accumulator, so leftover bits of one run never reach
            // the next.
            uint32_t bits = 0;
            int bitCount = 0;
            while (i < n) {
                const int v = base64Value(uchar(Bytes[i]));
                if (v < 0)
                    break;
                bits = (bits << 6) | uint32_t(v);
                bitCount += 6;
                // A code unit is complete after 16 bits, which usually falls inside a base64
                // digit; the remaining bits of that digit start the next unit. In "AOk" the digits
                // 0, 14 and 36 make 18 bits: the upper 16 are U+00E9 and the last 2 are padding.
                if (bitCount >= 16) {
                    bitCount -= 16;
                    out += QChar(char16_t((bits >> bitCount) & 0xFFFF));
                }
                bits &= (1u << bitCount) - 1;
                ++i;
            }
            // A byte that ends the run but is not "-" stays in the input and is read as ordinary
            // text by the outer loop. A "+" with no base64 digit after it therefore produces
            // nothing itself.
            if (i < n && Bytes[i] == '-')
                ++i;
        }
        return out;
    }

    int CodePage() const override { return 65000; }

private:
    // The characters that may stand outside base64. "+" must not be among them, because it opens a
    // run; others such as "!" are left to base64 too, so "!" is written as "+ACE-".
    static bool isDirect(char16_t c)
    {
        if (IsAsciiAlnumChar(c))
            return true;
        switch (c) {
        case u'\'':
        case u'(':
        case u')':
        case u',':
        case u'-':
        case u'.':
        case u'/':
        case u':':
        case u'?':
        case u' ':
        case u'\t':
        case u'\r':
        case u'\n':
            return true;
        default:
            return false;
        }
    }
    // The range test has to come before the cast to uchar: U+0141 would otherwise be cut down to
    // 0x41 and pass for "A".
    static bool isBase64Char(char16_t c) { return c < 128 && base64Value(uchar(c)) >= 0; }
    static int base64Value(uchar c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }
};

class TASCIIEncoding : public TEncoding
{
public:
    QByteArray GetBytes(QStringView Text) const override
    {
        QByteArray out(Text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < Text.size(); ++i) {
            const char16_t c = Text[i].unicode();
            out[i] = c < 128 ? char(c) : '?';
        }
        return out;
    }
    QString GetString(QByteArrayView Bytes) const override
    {
        QString out(Bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < Bytes.size(); ++i) {
            const uchar b = uchar(Bytes[i]);
            out[i] = QChar(b < 128 ? char16_t(b) : u'?');
        }
        return out;
    }
    int CodePage() const override { return 20127; }
};

// The ANSI encoding follows the process-wide ANSI code page, also when it changes.
class TAnsiEncoding : public TEncoding
{
public:
    QByteArray GetBytes(QStringView Text) const override { return ansiCodePage().encode(Text); }
    QString GetString(QByteArrayView Bytes) const override { return ansiCodePage().decode(Bytes); }
    int CodePage() const override { return ansiCodePage().number(); }
};

// A new encoding for a code page number, or nullptr when none is known.
TEncoding *newCodePageEncoding(int number)
{
    switch (number) {
    case 1200:
        return new TUTF16Encoding(false);
    case 1201:
        return new TUTF16Encoding(true);
    case 65000:
        return new TUTF7Encoding;
    case 65001:
        return new TUTF8Encoding;
    case 20127:
        return new TASCIIEncoding;
    default:
        break;
    }
    // TCodePageEncoding keeps a reference to this page and not a copy, so the page has to outlive
    // the encoding.
    const ::CodePage *cp = CodePage::byNumber(number);
    return cp ? new TCodePageEncoding(*cp) : nullptr;
}

// An empty prefix counts as no match. Encodings without a byte-order mark return an empty
// preamble, which would otherwise match every buffer.
bool startsWith(QByteArrayView bytes, const QByteArray &prefix)
{
    return !prefix.isEmpty() && bytes.startsWith(prefix);
}

} // namespace

QByteArray TCodePageEncoding::GetBytes(QStringView Text) const
{
    return m_page.encode(Text);
}

QString TCodePageEncoding::GetString(QByteArrayView Bytes) const
{
    return m_page.decode(Bytes);
}

int TCodePageEncoding::CodePage() const
{
    return m_page.number();
}

const TEncoding *TEncoding::Default()
{
    return ANSI();
}

// Like the other shared encodings, a local static that is built on the first call, in a
// thread-safe way. Each call returns the same address, which ConvertBufferEncoding relies on when
// it compares source and target.
const TEncoding *TEncoding::Unicode()
{
    static const TUTF16Encoding e(false);
    return &e;
}

const TEncoding *TEncoding::BigEndianUnicode()
{
    static const TUTF16Encoding e(true);
    return &e;
}

const TEncoding *TEncoding::ANSI()
{
    static const TAnsiEncoding e;
    return &e;
}

const TEncoding *TEncoding::ASCII()
{
    static const TASCIIEncoding e;
    return &e;
}

const TEncoding *TEncoding::UTF8()
{
    static const TUTF8Encoding e;
    return &e;
}

const TEncoding *TEncoding::UTF7()
{
    static const TUTF7Encoding e;
    return &e;
}

const TEncoding *TEncoding::Detect(QByteArrayView Bytes, const TEncoding *Default,
                                   int &PreambleLength)
{
    // None of the three marks is the beginning of another, so the order of the tests does not
    // affect the result. The bytes FF FE 41 00 give Unicode() and a PreambleLength of 2; the mark
    // itself stays in Bytes for the caller to skip.
    for (const TEncoding *e : {Unicode(), BigEndianUnicode(), UTF8()}) {
        const QByteArray p = e->GetPreamble();
        if (startsWith(Bytes, p)) {
            PreambleLength = int(p.size());
            return e;
        }
    }
    PreambleLength = 0;
    return Default ? Default : ANSI();
}

const TEncoding *EncodingByName(QStringView Name, bool &Owned, const TEncoding *Default)
{
    // Cleared first, so that each return of a shared or fallback encoding tells the caller not to
    // delete it.
    Owned = false;
    const TEncoding *fallback = Default ? Default : TEncoding::ANSI();
    if (Name.isEmpty() || SameText(Name, u"DEFAULT"))
        return fallback;
    struct Shared
    {
        QStringView name;
        const TEncoding *(*get)();
    };
    static const Shared shared[] = {
        {u"UNICODE", &TEncoding::Unicode}, {u"BEUNICODE", &TEncoding::BigEndianUnicode},
        {u"ANSI", &TEncoding::ANSI},       {u"ASCII", &TEncoding::ASCII},
        {u"UTF-8", &TEncoding::UTF8},      {u"UTF-7", &TEncoding::UTF7},
    };
    for (const Shared &s : shared) {
        if (SameText(Name, s.name))
            return s.get();
    }
    int number = 0;
    if (SameText(Name, u"OEM"))
        number = oemCodePage().number();
    else if (SameText(Name, u"ISO8859-1"))
        number = 28591;
    else if (SameText(Name, u"ISO8859-2"))
        number = 28592;
    else if (!Name.isEmpty() &&
             std::all_of(Name.begin(), Name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        number = Name.size() <= 9 ? Name.toInt() : 0;
    // Zero stands for a name that was not recognised and also for a digit string longer than nine
    // characters. The limit of nine keeps toInt within the range of int, as 999999999 still fits.
    if (number <= 0)
        return fallback;
    TEncoding *e = newCodePageEncoding(number);
    if (!e)
        return fallback;
    // A number gives a new object even where a shared encoding exists for that page: "65001" and
    // "UTF-8" behave the same but have different addresses.
    Owned = true;
    return e;
}

bool ConvertBytesEncoding(const TEncoding *SrcEncoding, const TEncoding *DstEncoding,
                          QByteArrayView Bytes, QByteArray &Result, bool AddDstPreamble,
                          bool SkipSrcPreamble)
{
    // Result is emptied before Bytes is read, so Bytes must not be a view of Result's own data.
    Result.clear();
    if (!SrcEncoding || !DstEncoding)
        return false;
    if (SkipSrcPreamble) {
        const QByteArray p = SrcEncoding->GetPreamble();
        if (startsWith(Bytes, p))
            Bytes = Bytes.sliced(p.size());
    }
    if (AddDstPreamble)
        Result = DstEncoding->GetPreamble();
    // The text in between is UTF-16, so a character survives only if the source can decode it and
    // the target can represent it.
    Result += DstEncoding->GetBytes(SrcEncoding->GetString(Bytes));
    return true;
}

bool ConvertBufferEncoding(QByteArrayView Buffer, QByteArray &Result, QStringView SrcName,
                           bool AddPreamble, const TEncoding *DefaultEncoding, QStringView DstName)
{
    // Detect requires this variable, but its value is not used here; ConvertBytesEncoding looks
    // for the mark of the chosen source itself.
    int preambleLength = 0;
    const TEncoding *detected = TEncoding::Detect(Buffer, nullptr, preambleLength);
    bool srcOwned = false;
    bool dstOwned = false;
    // The detected encoding serves only as the fallback, so a recognised SrcName wins over the
    // buffer's mark. With both names empty and no DefaultEncoding, the target is the source object
    // itself.
    const TEncoding *src = EncodingByName(SrcName, srcOwned, detected);
    const TEncoding *dst =
        EncodingByName(DstName, dstOwned, DefaultEncoding ? DefaultEncoding : src);
    // For one and the same object the bytes are copied unchanged: a mark in the buffer stays and
    // AddPreamble has no effect. Otherwise the source mark is dropped first: EF BB BF 41 with an
    // empty SrcName, DstName "UNICODE" and AddPreamble gives FF FE 41 00.
    if (src == dst)
        Result = Buffer.toByteArray();
    else
        ConvertBytesEncoding(src, dst, Buffer, Result, AddPreamble, true);
    // When the target fell back to an owned source, both pointers are equal but dstOwned is False,
    // so the object is deleted just once. The deletes must come after the conversion, which still
    // uses both objects.
    if (srcOwned)
        delete src;
    if (dstOwned)
        delete dst;
    return true;
}

bool ConvertBufferEncoding(QByteArrayView Buffer, QByteArray &Result, QStringView SrcName,
                           QStringView DstName, const TEncoding *DefaultEncoding, bool AddPreamble)
{
    return ConvertBufferEncoding(Buffer, Result, SrcName, AddPreamble, DefaultEncoding, DstName);
}

bool ConvertBufferEncodingEx(QByteArrayView Buffer, QStringView SrcName, QStringView DstName,
                             const TEncoding *DefaultEncoding, bool AddPreamble, QByteArray &Result)
{
    return ConvertBufferEncoding(Buffer, Result, SrcName, AddPreamble, DefaultEncoding, DstName);
}

bool ConvertAnsiEncoding(const QByteArray &AnsiText, const TEncoding *SrcEncoding,
                         const TEncoding *DstEncoding, QByteArray &Result, bool AddDstPreamble,
                         bool SkipSrcPreamble)
{
    // Converting into a local lets the caller pass the same object as AnsiText and Result,
    // although ConvertBytesEncoding clears its output first.
    QByteArray converted;
    const bool ok = ConvertBytesEncoding(SrcEncoding, DstEncoding, AnsiText, converted,
                                         AddDstPreamble, SkipSrcPreamble);
    Result = converted;
    return ok;
}

bool AnsiBytesToUnicodeText(const QByteArray &AnsiText, const TEncoding *SrcEncoding,
                            bool SkipSrcPreamble, QString &Result, bool AddDstPreamble)
{
    Result.clear();
    if (!SrcEncoding)
        return false;
    QByteArrayView bytes = AnsiText;
    // Without this step a mark in the bytes is decoded like any other content; in UTF-8 it would
    // show up as U+FEFF at the start of the text.
    if (SkipSrcPreamble) {
        const QByteArray p = SrcEncoding->GetPreamble();
        if (startsWith(bytes, p))
            bytes = bytes.sliced(p.size());
    }
    if (AddDstPreamble)
        Result += QChar(char16_t(0xFEFF));
    Result += SrcEncoding->GetString(bytes);
    return true;
}

uint8_t UnicodeCharToAnsiByte(QChar C)
{
    // A negative value means that the code page has no byte for the character.
    const int b = ansiCodePage().toByte(C.unicode());
    return b < 0 ? uint8_t('?') : uint8_t(b);
}

QChar AnsiByteToChar(uint8_t B)
{
    return QChar(ansiCodePage().toChar(B));
}

QString LocaleCharsToText(const char *Chars, int Len)
{
    // The length is explicit, so Chars needs no terminating zero; a null pointer or a length below
    // 1 gives an empty text.
    if (!Chars || Len < 1)
        return {};
    return ansiCodePage().decode(QByteArrayView(Chars, Len));
}

QByteArray TextToLocaleChars(QStringView Text)
{
    return ansiCodePage().encode(Text);
}

QByteArray BytesToAnsiCP(QByteArrayView Bytes, int CodePage, bool Convert)
{
    if (Bytes.isEmpty())
        return {};
    // The leading "::" is needed because the parameter CodePage hides the class of the same name.
    const ::CodePage &ansi = ansiCodePage();
    if (!Convert || CodePage == ansi.number())
        return Bytes.toByteArray();
    bool owned = false;
    // The number goes through the name lookup as decimal text. One that is not known there gives
    // the ANSI encoding, not an error. No byte-order mark is added to the output.
    const TEncoding *target = EncodingByName(QString::number(CodePage), owned, nullptr);
    QByteArray out = target->GetBytes(ansi.decode(Bytes));
    if (owned)
        delete target;
    return out;
}

void AnsiToBytes(const QByteArray &AnsiText, QByteArray &Bytes)
{
    Bytes = AnsiText;
}

QString AnsiBytesToText(QByteArrayView Bytes, int ByteIndex, int ByteCount)
{
    // ByteIndex counts from zero. A start outside the bytes gives an empty text, while a count
    // that is too large is cut to what is there: index 3 and count 10 on 5 bytes decode the last
    // 2. Subtracting the index from the size avoids a sum of index and count that could overflow.
    if (ByteIndex < 0 || ByteCount <= 0 || ByteIndex >= Bytes.size())
        return {};
    return ansiCodePage().decode(
        Bytes.sliced(ByteIndex, qMin<qsizetype>(ByteCount, Bytes.size() - ByteIndex)));
}

// The result is meant for output as ANSI bytes, not for display. With OEM page 850 and ANSI page
// 1252, U+00E4 becomes the byte 84 and is read back as U+201E; encoding that as ANSI yields 84
// again.
QString UnicodeToOemRaw(QStringView Text)
{
    return ansiCodePage().decode(oemCodePage().encode(Text));
}

void UnicodeToOemRaw(QStringView Text, QString &Result)
{
    Result = UnicodeToOemRaw(Text);
}

void UnicodeToOemRawInPlace(QString &Text)
{
    Text = UnicodeToOemRaw(Text);
}

// Applies the two code pages in the opposite order: ANSI encoding recovers the raw bytes, which
// are then decoded as OEM.
QString OemRawToUnicode(QStringView Text)
{
    return oemCodePage().decode(ansiCodePage().encode(Text));
}

// Keeps the length, since each code unit is replaced on its own; a surrogate pair turns into two
// question marks.
QString ToAsciiText(QStringView Text)
{
    QString out(Text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Text.size(); ++i)
        out[i] = Text[i].unicode() < 128 ? Text[i] : QChar(u'?');
    return out;
}

void ToAsciiText(QStringView Text, QString &Result)
{
    Result = ToAsciiText(Text);
}

// A character outside ASCII becomes several: with ANSI page 1252, U+00E9 has the UTF-8 bytes C3 A9
// and returns as U+00C3 U+00A9. The result's length is thus not that of Text.
QString TextToUTF8AnsiChars(QStringView Text)
{
    return ansiCodePage().decode(TEncoding::UTF8()->GetBytes(Text));
}
