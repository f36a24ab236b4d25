/*
 * Checks the conversions between text and bytes: finding an encoding by name, encoding and
 * decoding, byte order marks and the helpers for 8-bit ANSI and OEM texts. The same sample texts
 * go to Python as JSON and come back as hex, one row per text and one cell per codec, and are
 * compared with what the TEncoding objects produce. Encodings come from EncodingByName either
 * shared or owned by the caller, which OwnedEncoding tells apart when it cleans up. Where Python
 * and the code differ on purpose, the comparison is skipped or replaced by a round trip.
 */
#include "framework/text/encodings.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The order of the list matters: Python's rows are matched to the texts by position. The static
// list is built on the first call and the reference stays valid after it. The entries with plus,
// minus and ☺ aim at the shift characters of UTF-7, and the emoji at surrogate pairs.
const QStringList &sampleTexts()
{
    static const QStringList texts = {
        u""_s,
        u"Hello, World"_s,
        u"Příliš žluťoučký kůň úpěl ďábelské ódy"_s,
        u"€ 100 + 5% = ~ \\ ! # @ [x] {y} |z|"_s,
        u"tab\tcr\rlf\n"_s,
        u"ñ ß 中文 😀 ☺"_s,
        u"a+b-c +++ +-"_s,
        u"é-a éa é. é"_s,
        u"A≢Α."_s,
        u"日本語"_s,
        u"Hi Mom -☺-!"_s,
        u"ěščřžýáíé ĚŠČŘŽÝÁÍÉ ůú ŮÚ ťď ŤĎ ň Ň"_s,
    };
    return texts;
}

// JSON takes line breaks, tabs and the empty text through standard input as they are, which plain
// lines could not.
QByteArray textsAsJson(const QStringList &texts)
{
    QJsonArray a;
    for (const QString &t : texts)
        a.append(t);
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// For every text, one line per codec: the hex of Python's encoding ("-" when it cannot encode).
QList<QList<QByteArray>> pythonEncodings(const QStringList &codecs)
{
    // The UTF codecs run strict, the code pages with replacement, as a missing character gives a
    // question mark there. An empty encoding is printed as a dot: with a single codec its line
    // would otherwise be blank, and the first one would be lost in trimmed(), shifting the rows.
    const QByteArray out =
        pythonOutput(u"import sys, json\n"
                     "codecs = sys.argv[1:]\n"
                     "for t in json.loads(sys.stdin.read()):\n"
                     "    row = []\n"
                     "    for c in codecs:\n"
                     "        errors = 'strict' if c.startswith('utf') else 'replace'\n"
                     "        try: row.append(t.encode(c, errors).hex())\n"
                     "        except UnicodeError: row.append('-')\n"
                     "    print(' '.join(x if x else '.' for x in row))"_s,
                     codecs, textsAsJson(sampleTexts()));
    QList<QList<QByteArray>> rows;
    for (const QByteArray &line : out.trimmed().split('\n')) {
        QList<QByteArray> cells = line.split(' ');
        for (QByteArray &c : cells)
            c = c == "." ? QByteArray() : QByteArray::fromHex(c);
        rows.append(cells);
    }
    return rows;
}

// Holds the result of one EncodingByName call and deletes it at the end of the scope if the call
// handed over ownership. A shared encoding is left alone, as others go on using it.
struct OwnedEncoding
{
    const TEncoding *encoding = nullptr;
    bool owned = false;
    // The call sits in the body on purpose. In an initialiser of encoding it would run before
    // owned gets its default, and that false would wipe out the flag just set.
    explicit OwnedEncoding(QStringView name) { encoding = EncodingByName(name, owned); }
    ~OwnedEncoding()
    {
        if (owned)
            delete encoding;
    }
};

} // namespace

TEST(Encodings, EncodingByNameGivesSharedOrOwnedEncodings)
{
    struct Case
    {
        QString name;
        // Null marks the names for which a new object is expected, owned by the caller.
        const TEncoding *shared;
        int codePage;
    };
    // Names are read without regard to case. Plain utf8 is not one of them and falls back to ANSI,
    // as does the unknown page 99999. The number 1250 gives a new object even though the shared
    // ANSI encoding has the same code page.
    const Case cases[] = {
        {u""_s, TEncoding::ANSI(), 1250},
        {u"default"_s, TEncoding::ANSI(), 1250},
        {u"unicode"_s, TEncoding::Unicode(), 1200},
        {u"BEUNICODE"_s, TEncoding::BigEndianUnicode(), 1201},
        {u"Ansi"_s, TEncoding::ANSI(), 1250},
        {u"ASCII"_s, TEncoding::ASCII(), 20127},
        {u"utf-8"_s, TEncoding::UTF8(), 65001},
        {u"UTF-7"_s, TEncoding::UTF7(), 65000},
        {u"utf8"_s, TEncoding::ANSI(), 1250},
        {u"OEM"_s, nullptr, 852},
        {u"iso8859-1"_s, nullptr, 28591},
        {u"ISO8859-2"_s, nullptr, 28592},
        {u"1250"_s, nullptr, 1250},
        {u"65001"_s, nullptr, 65001},
        {u"99999"_s, TEncoding::ANSI(), 1250},
    };
    for (const Case &c : cases) {
        OwnedEncoding e(c.name);
        ASSERT_NE(e.encoding, nullptr) << c.name.toStdString();
        EXPECT_EQ(e.owned, c.shared == nullptr) << c.name.toStdString();
        if (c.shared) {
            EXPECT_EQ(e.encoding, c.shared) << c.name.toStdString();
        }
        EXPECT_EQ(e.encoding->CodePage(), c.codePage) << c.name.toStdString();
    }
    // Starts as true, so the false checked below must have been written by the call.
    bool owned = true;
    EXPECT_EQ(EncodingByName(u"nonsense", owned, TEncoding::UTF8()), TEncoding::UTF8());
    EXPECT_FALSE(owned);
}

TEST(Encodings, EncodeAndDecodeAsPythonCodecs)
{
    struct Codec
    {
        QString name;
        QString python;
        // True where the codec can carry each sample text; then decoding is checked as well.
        bool lossless;
    };
    const Codec codecs[] = {
        {u"ANSI"_s, u"cp1250"_s, false},         {u"OEM"_s, u"cp852"_s, false},
        {u"ISO8859-2"_s, u"iso8859_2"_s, false}, {u"UTF-8"_s, u"utf_8"_s, true},
        {u"UNICODE"_s, u"utf_16_le"_s, true},    {u"BEUNICODE"_s, u"utf_16_be"_s, true},
    };
    QStringList pythonNames;
    // The order of the names sets the column of each codec in the rows, read below as rows[t][i].
    for (const Codec &c : codecs)
        pythonNames << c.python;
    const QList<QList<QByteArray>> rows = pythonEncodings(pythonNames);
    const QStringList &texts = sampleTexts();
    ASSERT_EQ(rows.size(), texts.size());
    for (size_t i = 0; i < std::size(codecs); ++i) {
        OwnedEncoding e(codecs[i].name);
        for (qsizetype t = 0; t < texts.size(); ++t) {
            const QByteArray expected = rows[t][i];
            // A code page takes one UTF-16 unit per byte, so a surrogate pair gives "??" where
            // Python writes one "?" per code point.
            const bool hasPair = std::any_of(texts[t].begin(), texts[t].end(),
                                             [](QChar c) { return c.isSurrogate(); });
            if (hasPair && !codecs[i].lossless)
                continue;
            EXPECT_EQ(e.encoding->GetBytes(texts[t]), expected)
                << codecs[i].python.toStdString() << ": " << texts[t].toStdString();
            if (codecs[i].lossless) {
                EXPECT_EQ(e.encoding->GetString(expected), texts[t]) << texts[t].toStdString();
            }
        }
    }
}

TEST(Encodings, Utf7AsPythonDecodesAndRoundTrips)
{
    const TEncoding *utf7 = TEncoding::UTF7();
    const QList<QList<QByteArray>> rows = pythonEncodings({u"utf_7"_s});
    const QStringList &texts = sampleTexts();
    ASSERT_EQ(rows.size(), texts.size());
    // Characters that UTF-7 lets a writer put down directly or in base64. Both forms decode alike,
    // so a text containing one is compared through decoding and not byte by byte.
    const QString optionalDirect = u"!\"#$%&*;<=>@[]^_`{|}"_s;
    for (qsizetype t = 0; t < texts.size(); ++t) {
        const QString &text = texts[t];
        // Python's bytes are decoded for each text, including those where the two encoders write
        // differently.
        EXPECT_EQ(utf7->GetString(rows[t][0]), text) << "python's bytes of " << text.toStdString();
        const QByteArray ours = utf7->GetBytes(text);
        EXPECT_EQ(utf7->GetString(ours), text) << text.toStdString();
        // Python writes the optional direct characters as they are; we write them in base64.
        const bool agree = std::none_of(text.begin(), text.end(),
                                        [&](QChar c) { return optionalDirect.contains(c); });
        if (agree) {
            EXPECT_EQ(ours, rows[t][0]) << text.toStdString();
        }
    }
    // Our output read back by Python's decoder.
    QByteArray all;
    // Hex, one text per line, keeps line breaks inside the encoded texts from splitting them.
    for (const QString &text : texts)
        all += utf7->GetBytes(text).toHex() + '\n';
    const QByteArray decoded =
        pythonOutput(u"import sys, json\n"
                     "print(json.dumps([bytes.fromhex(l).decode('utf_7') for l in "
                     "sys.stdin.read().split()]))"_s,
                     {}, all);
    QJsonArray back = QJsonDocument::fromJson(decoded).array();
    QStringList nonEmpty = texts;
    // The script's split() skips the blank line of the empty text, so that text leaves the
    // expected list too. A null QString compares equal to an empty one.
    nonEmpty.removeAll(QString());
    ASSERT_EQ(back.size(), nonEmpty.size());
    for (qsizetype i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i].toString(), nonEmpty[i]);

    // The units 2262 and 0391 become ImIDkQ. The full stop is no base64 character and ends the run
    // by itself, so no closing minus is written.
    EXPECT_EQ(utf7->GetBytes(u"A≢Α."), QByteArray("A+ImIDkQ."));
    // Here the minus after ☺ would be taken for the end mark, so the run is closed first and the
    // text's own minus follows. The exclamation mark goes out as +ACE-.
    EXPECT_EQ(utf7->GetBytes(u"Hi Mom -☺-!"), QByteArray("Hi Mom -+Jjo--+ACE-"));
    EXPECT_EQ(utf7->GetString("Hi Mom -+Jjo--!"), u"Hi Mom -☺-!"_s);
    // +- stands for a plus sign, and a run that reaches the end of the bytes without a closing
    // minus still counts: AGE is U+0061.
    EXPECT_EQ(utf7->GetString("+-+AGE"), u"+a"_s);

    QString every;
    for (int c = 0; c < 0x10000; ++c)
        every += QChar(char16_t(c));
    // UTF-7 carries 16-bit units in its base64, so surrogates outside a pair survive, unlike in
    // UTF-8.
    EXPECT_EQ(utf7->GetString(utf7->GetBytes(every)), every);
}

TEST(Encodings, Utf8ReplacesWhatItCannotCarry)
{
    const TEncoding *utf8 = TEncoding::UTF8();
    // A lone surrogate has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(utf8->GetBytes(u"a\xD800z"_s), QByteArray("a\xEF\xBF\xBDz"));
    // A byte that cannot occur, sequences cut short, an encoded surrogate and an overlong form.
    // The last entry is valid: its leading mark must stay in the decoded text as U+FEFF, as
    // Python's utf_8 keeps it.
    const QByteArray bad[] = {"\xFF",         "a\xC3",    "\xE2\x82",      "\xED\xA0\x80x",
                              "\xF0\x9F\x98", "\xC0\xAF", "\xEF\xBB\xBFok"};
    QByteArray lines;
    for (const QByteArray &b : bad)
        lines += b.toHex() + '\n';
    // The number of replacement characters has to match too: the cut E2 82 gives one, the overlong
    // C0 AF gives two.
    const QByteArray expected =
        pythonOutput(u"import sys, json\n"
                     "print(json.dumps([bytes.fromhex(l).decode('utf_8', 'replace') for l in "
                     "sys.stdin.read().split()]))"_s,
                     {}, lines);
    const QJsonArray texts = QJsonDocument::fromJson(expected).array();
    ASSERT_EQ(texts.size(), qsizetype(std::size(bad)));
    for (qsizetype i = 0; i < qsizetype(std::size(bad)); ++i)
        EXPECT_EQ(utf8->GetString(bad[i]), texts[i].toString()) << bad[i].toHex().toStdString();
}

TEST(Encodings, ConvertBufferEncodingFollowsByteOrderMarks)
{
    struct Case
    {
        QByteArray buffer;
        QString src, dst;
        bool addPreamble;
        QByteArray expected;
    };
    // With an empty source name the mark in the buffer decides, and without a mark the bytes are
    // read as ANSI. ř goes from C5 99 to 59 01 in UNICODE and to F8 in ANSI, which has no mark to
    // add even when asked. Byte F8 read as OEM is the degree sign, B0 in ANSI.
    const Case cases[] = {
        // The source mark is dropped, the target's added.
        {"\xEF\xBB\xBF\xC5\x99", u""_s, u"UNICODE"_s, true, "\xFF\xFE\x59\x01"},
        {"\xEF\xBB\xBF\xC5\x99", u""_s, u"UNICODE"_s, false, "\x59\x01"},
        {"\xFE\xFF\x01\x59", u""_s, u"ANSI"_s, true, "\xF8"},
        {"\xF8", u""_s, u"UTF-8"_s, true, "\xEF\xBB\xBF\xC5\x99"},
        {"\xF8", u"OEM"_s, u"ANSI"_s, false, "\xB0"},
        // The same encoding object on both sides: the buffer unchanged, mark included.
        {"\xEF\xBB\xBFx", u""_s, u""_s, true, "\xEF\xBB\xBFx"},
        {"\xEF\xBB\xBFx", u""_s, u"utf-8"_s, false, "\xEF\xBB\xBFx"},
    };
    for (const Case &c : cases) {
        QByteArray result;
        EXPECT_TRUE(ConvertBufferEncoding(c.buffer, result, c.src, c.addPreamble, nullptr, c.dst));
        EXPECT_EQ(result, c.expected)
            << c.buffer.toHex().toStdString() << " -> " << c.dst.toStdString();
        QByteArray ex;
        // The same arguments in another order, with the result last; both forms must agree.
        ConvertBufferEncodingEx(c.buffer, c.src, c.dst, nullptr, c.addPreamble, ex);
        EXPECT_EQ(ex, result);
    }
    // Without a target name, the default encoding is the target.
    QByteArray result;
    ConvertBufferEncoding(QByteArray("\xE8"), result, u"", u"", TEncoding::UTF8(), false);
    // Byte E8 has no mark and no source name, so it is read as ANSI č and written as UTF-8.
    EXPECT_EQ(result, QByteArray("\xC4\x8D"));
}

TEST(Encodings, ConvertsRawBytesOfEightBitTexts)
{
    QByteArray result;
    EXPECT_TRUE(ConvertAnsiEncoding("\xEF\xBB\xBF\xC4\x8D", TEncoding::UTF8(), TEncoding::ANSI(),
                                    result, false, true));
    EXPECT_EQ(result, QByteArray("\xE8"));
    EXPECT_TRUE(
        ConvertAnsiEncoding("\xE8", TEncoding::ANSI(), TEncoding::Unicode(), result, true, true));
    EXPECT_EQ(result, QByteArray("\xFF\xFE\x0D\x01", 4));

    QString text;
    EXPECT_TRUE(AnsiBytesToUnicodeText("\xEF\xBB\xBF\xC4\x8D", TEncoding::UTF8(), true, text));
    EXPECT_EQ(text, u"č"_s);
    AnsiBytesToUnicodeText("\xEF\xBB\xBF\xC4\x8D", TEncoding::UTF8(), false, text, true);
    // One FEFF is the source's own mark, decoded like any character because dropping it was not
    // asked for; the other is added through the last argument.
    EXPECT_EQ(text, u"\xFEFF\xFEFF"
                    u"č"_s);
}

TEST(Encodings, EightBitTextsThroughAnsiAndOem)
{
    const QString czech = u"Příliš žluťoučký kůň"_s;
    const QByteArray oem = pythonOutput(u"import sys; sys.stdout.buffer.write(sys.argv[1]"
                                        ".encode('cp852'))"_s,
                                        {czech});
    // A raw OEM text holds one character per OEM byte, namely the one that byte has in the ANSI
    // page. ř is FD in cp852, so it appears as ý, and writing the text out as ANSI gives the OEM
    // bytes.
    const QString raw = UnicodeToOemRaw(czech);
    EXPECT_EQ(TextToLocaleChars(raw), oem);
    EXPECT_EQ(OemRawToUnicode(raw), czech);
    QString inPlace = czech;
    UnicodeToOemRawInPlace(inPlace);
    EXPECT_EQ(inPlace, raw);
    // One mark for 中 and two for the emoji, which takes two UTF-16 units.
    EXPECT_EQ(UnicodeToOemRaw(u"中😀"), u"???"_s);

    EXPECT_EQ(TextToLocaleChars(u"č€中"), QByteArray("\xE8\x80?"));
    EXPECT_EQ(LocaleCharsToText("\xE8\x9A", 2), u"čš"_s);
    EXPECT_EQ(LocaleCharsToText("\xE8", 0), u""_s);
    EXPECT_EQ(UnicodeCharToAnsiByte(u'š'), 0x9A);
    EXPECT_EQ(UnicodeCharToAnsiByte(u'ñ'), '?');
    EXPECT_EQ(AnsiByteToChar(0x9A), QChar(u'š'));
    // The code page leaves byte 81 undefined, and it reads as the character of the same number.
    EXPECT_EQ(AnsiByteToChar(0x81), QChar(u'\x81'));

    EXPECT_EQ(ToAsciiText(u"Kůň 中 ok"), u"K?? ? ok"_s);
    // The UTF-8 bytes of č, C4 and 8D, each shown as their ANSI character. Written out as ANSI
    // again they give the UTF-8 bytes, as the next check shows.
    EXPECT_EQ(TextToUTF8AnsiChars(u"č"), u"ÄŤ"_s);
    EXPECT_EQ(TextToLocaleChars(TextToUTF8AnsiChars(u"č€")), QByteArray("\xC4\x8D\xE2\x82\xAC"));

    // The literal is split because the compiler would take b and c as further digits of the \x
    // escape. The numbers are a start from 0 and a count.
    EXPECT_EQ(AnsiBytesToText("a\xE8"
                              "bc",
                              1, 2),
              u"čb"_s);
    // A count past the end is cut to what is there, and a start at the end gives an empty text.
    EXPECT_EQ(AnsiBytesToText("abc", 2, 10), u"c"_s);
    EXPECT_EQ(AnsiBytesToText("abc", 3, 1), u""_s);
    QByteArray bytes;
    AnsiToBytes("\xE8x", bytes);
    EXPECT_EQ(bytes, QByteArray("\xE8x"));

    EXPECT_EQ(BytesToAnsiCP("\xE8", 852, false), QByteArray("\xE8"));
    // The flag turns the conversion on: č is E8 in ANSI and 9F in page 852. With false the bytes
    // pass through unchanged.
    EXPECT_EQ(BytesToAnsiCP("\xE8", 852, true), QByteArray("\x9F"));
    EXPECT_EQ(BytesToAnsiCP("", 852, true), QByteArray());
}
