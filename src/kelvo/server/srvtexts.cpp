/*
 * Builds and reads the texts a server session sends, logs and gets back. The builders collect
 * views of their pieces in TextParts, which sums the lengths and then fills the target in one
 * pass, so a viewed string or number must stay alive and unchanged until the join. Functions
 * ending in Into write to a caller's string, whose storage can be reused over many lines, and the
 * forms returning a QString wrap them. On the error side, replies are composed from a mark, a
 * bracketed code and a message, and ReplyErrorTexts takes replies apart again by trying three
 * layouts in turn.
 */
#include "kelvo/server/srvtexts.h"

#include "kelvo/server/kelvoerrorcodes.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/shortcopy.h"
#include "kelvo/server/srvcombase.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
// Records are split first and fields second: in "1\x1fBad\x1e2\x1fWorse" the second fields are
// "Bad" and "Worse".
constexpr QStringView cRecordSep = u"\x1e";
constexpr QStringView cFieldSep = u"\x1f";
} // namespace

namespace {

// A false result lets callers skip both the XML parse and the encoding, so every character that
// needs encoding has to be in this test.
bool hasMarkup(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'<' || u == u'>' || u == u'&' || u == u'"' || u == u'\'';
    });
}

// A literal as a view, its length taken from its type.
template <size_t N> constexpr QStringView lit(const char16_t (&Text)[N])
{
    // N counts the terminating zero: u"<TAB>" has N = 6 and gives a view of 5 characters.
    return QStringView(Text, qsizetype(N - 1));
}

// The parts of a text, joined with one allocation and one copy each.
class TextParts
{
public:
    // A literal's length is known here: no search for its end.
    template <size_t N> TextParts &operator<<(const char16_t (&Literal)[N])
    {
        // This overload takes any char16_t array and drops its last element, so pass a buffer that
        // is not a literal as a QStringView.
        return *this << QStringView(Literal, qsizetype(N - 1));
    }
    TextParts &operator<<(QStringView part)
    {
        // The assert is gone in release builds, so a longer text must be checked against cMaxParts
        // by hand. The longest one here, ExchangeDoneLogTextInto with all its options, uses 13
        // parts.
        Q_ASSERT(m_count < cMaxParts);
        m_parts[m_count++] = part;
        m_size += part.size();
        return *this;
    }
    QString joined() const
    {
        QString out;
        joinInto(out);
        return out;
    }
    // Into Out, whose storage is reused when it is its own and large enough.
    void joinInto(QString &Out) const
    {
        // Out is resized before the parts are copied, so no part may be a view into Out itself.
        Out.resize(m_size);
        QChar *at = Out.data();
        for (int i = 0; i < m_count; ++i) {
            // The copy length is in bytes, while the sizes and the step of the write position
            // count characters.
            ShortCopy(at, m_parts[i].data(), size_t(m_parts[i].size()) * sizeof(QChar));
            at += m_parts[i].size();
        }
    }

private:
    static constexpr int cMaxParts = 16;
    QStringView m_parts[cMaxParts];
    int m_count = 0;
    qsizetype m_size = 0;
};

// A number's decimal digits, held for as long as the object lives.
class Decimal
{
public:
    explicit Decimal(uint32_t value)
    {
        // Digits are written from the end of the buffer backwards: 305 fills positions 9, 8 and 7,
        // and the view starts at 7. The do-while makes 0 come out as "0", and the largest value,
        // 4294967295, fills all ten places.
        do {
            m_digits[--m_at] = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
    }
    QStringView view() const { return QStringView(m_digits + m_at, cWidth - m_at); }

private:
    static constexpr int cWidth = 10;
    char16_t m_digits[cWidth];
    int m_at = cWidth;
};

// Bits 16-31, ":", bits 8-15, ".", bits 0-7; the parts it adds point into the object.
class PacketIdText
{
public:
    // 0x00010203 splits into 1, 2 and 3 and reads "1:2.3".
    explicit PacketIdText(uint32_t PacketId)
        : m_high(PacketId >> 16), m_middle((PacketId >> 8) & 0xFF), m_low(PacketId & 0xFF)
    {}
    TextParts &addTo(TextParts &parts) const
    {
        return parts << m_high.view() << u":" << m_middle.view() << u"." << m_low.view();
    }

private:
    Decimal m_high;
    Decimal m_middle;
    Decimal m_low;
};

// <name>value</name> (<name/> when empty) with the markup characters encoded; a value without
// them is its own encoded form and goes in as it is. Encoded keeps an encoded form alive.
void addEncodedElement(TextParts &parts, QString &encoded, QStringView open, QStringView close,
                       QStringView empty, QStringView name, QStringView value)
{
    // Encoded is filled before its view is taken and must not change until the join. Each element
    // of one text therefore needs a string of its own.
    if (hasMarkup(value)) {
        encoded = XMLTagEncodedShort(name, value);
        parts << encoded;
    } else if (value.isEmpty()) {
        parts << empty;
    } else {
        parts << open << value << close;
    }
}

} // namespace

// With inal "X", an empty tab and a par "<a/>" that parses, the result is
// <cmd><INAL>X</INAL><TAB/><PAR><a/></PAR></cmd>. An empty par has no markup, so it takes the
// encoded path and becomes <PAR/>.
void SrvCmdElementInto(QString &Out, QStringView inal, QStringView tab, QStringView par)
{
    // A text without a markup character cannot be XML: it needs no parse. PAR may be
    // megabytes: it is copied once, straight into the element.
    const bool rawPar = hasMarkup(par) && IsParsableXML(par, true);
    QString encoded[3];
    TextParts parts;
    parts << u"<cmd>";
    addEncodedElement(parts, encoded[0], lit(u"<INAL>"), lit(u"</INAL>"), lit(u"<INAL/>"),
                      lit(u"INAL"), inal);
    addEncodedElement(parts, encoded[1], lit(u"<TAB>"), lit(u"</TAB>"), lit(u"<TAB/>"), lit(u"TAB"),
                      tab);
    if (rawPar)
        parts << u"<PAR>" << par << u"</PAR>";
    else
        addEncodedElement(parts, encoded[2], lit(u"<PAR>"), lit(u"</PAR>"), lit(u"<PAR/>"),
                          lit(u"PAR"), par);
    parts << u"</cmd>";
    parts.joinInto(Out);
}

QString SrvCmdElement(QStringView inal, QStringView tab, QStringView par)
{
    QString out;
    SrvCmdElementInto(out, inal, tab, par);
    return out;
}

QString PacketIdLogText(uint32_t PacketId)
{
    const PacketIdText id(PacketId);
    TextParts parts;
    return id.addTo(parts).joined();
}

// The three parts go in at full length, unlike the previews of sent and received packets, which
// are cut.
void SendCmdResLogTextInto(QString &Out, QStringView inal, QStringView tab, QStringView par)
{
    TextParts parts;
    (parts << u"SendCMDRes " << inal << u"," << tab << u"," << par).joinInto(Out);
}

QString SendCmdResLogText(QStringView inal, QStringView tab, QStringView par)
{
    QString out;
    SendCmdResLogTextInto(out, inal, tab, par);
    return out;
}

void SendLogTextInto(QString &Out, QStringView Text, uint8_t PacketType, uint32_t PacketId)
{
    const Decimal length{uint32_t(Text.size())};
    const Decimal type(PacketType);
    const PacketIdText id(PacketId);
    // Declared outside the branches because parts only views it, and the join comes after them.
    QString preview;
    TextParts parts;
    parts << u"Send L=" << length.view() << u" PID[";
    id.addTo(parts) << u"]" << type.view() << u":";
    if (PacketType != cSrvPktFile) {
        // left(100) returns the whole text when it is shorter, while L= still gives the full
        // length.
        parts << Text.left(100);
    } else if (Text.size() >= 5 && Text.first(4).compare(u"DATA", Qt::CaseInsensitive) == 0 &&
               Text[4] == u'\x1e') {
        // The 5 characters taken off are "DATA" and its separator, so a text of 1029 characters
        // logs as "BIN DATA 1024".
        preview = u"BIN DATA "_s + QString::number(Text.size() - 5);
        parts << preview;
    } else {
        preview = u"BIN "_s + Text.toString().replace(u'\x1e', u'=');
        parts << preview;
    }
    parts.joinInto(Out);
}

QString SendLogText(QStringView Text, uint8_t PacketType, uint32_t PacketId)
{
    QString out;
    SendLogTextInto(out, Text, PacketType, PacketId);
    return out;
}

QString SendFileDataLogText(qsizetype Length, uint32_t PacketId)
{
    const Decimal length{uint32_t(Length)};
    const PacketIdText id(PacketId);
    // Length includes the same 5 leading bytes that SendLogTextInto takes off. The clamp shows 0
    // instead of a negative size for anything shorter.
    const QString preview = u"BIN DATA "_s + QString::number(std::max<qsizetype>(Length - 5, 0));
    TextParts parts;
    parts << u"Send L=" << length.view() << u" PID[";
    id.addTo(parts) << u"]9:" << preview;
    return parts.joined();
}

void ReceiveLogTextInto(QString &Out, QStringView Payload, uint32_t PacketId)
{
    const Decimal length{uint32_t(Payload.size())};
    const PacketIdText id(PacketId);
    TextParts parts;
    parts << u"AppTCP Data L=" << length.view() << u" PID[";
    id.addTo(parts) << u"] " << Payload.left(100);
    parts.joinInto(Out);
}

QString ReceiveLogText(QStringView Payload, uint32_t PacketId)
{
    QString out;
    ReceiveLogTextInto(out, Payload, PacketId);
    return out;
}

void ExchangeDoneLogTextInto(QString &Out, uint32_t PacketId, int Left, qsizetype ResultLength,
                             QStringView Note)
{
    // Decimal takes unsigned values, so a negative Left is raised to 0 before the cast.
    const Decimal left(uint32_t(std::max(Left, 0)));
    const Decimal length{uint32_t(ResultLength)};
    const PacketIdText id(PacketId);
    TextParts parts;
    // Packet 0x00010203 with Left 2, a result of 40 and no note gives "PID[1:2.3] done
    // PktCntAfter: 2 reslen:40". The count is left out when Left is 0.
    parts << u"PID[";
    id.addTo(parts) << u"] done ";
    if (Left != 0)
        parts << u" PktCntAfter: " << left.view();
    parts << u" reslen:" << length.view();
    if (!Note.isEmpty())
        parts << u" Error:" << Note;
    parts.joinInto(Out);
}

QString ExchangeDoneLogText(uint32_t PacketId, int Left, qsizetype ResultLength, QStringView Note)
{
    QString out;
    ExchangeDoneLogTextInto(out, PacketId, Left, ResultLength, Note);
    return out;
}

QString SystemErrorReply(TErr *Err, ObjectRef Sender, int32_t Code, QStringView Detail, bool fAdd)
{
    const QString codeText = FormatErrCode(Code, false, false);
    const QString text = ComposeErrorText(Code, Detail);
    // Err gets the bare Detail, while the reply carries the composed text. The reply is returned
    // whether or not anything was added.
    if (fAdd && Err)
        Err->AddError(Sender, codeText, Detail, false, true);
    return cSystemErrorReplyMark.toString() + u'[' + codeText + u']' + text;
}

QString ConnectionLostReply(TErr *Err, ObjectRef Sender, QStringView Detail)
{
    return SystemErrorReply(Err, Sender, cErrConnectionLost, Detail, false);
}

void AddNoReplyError(TErr *Err, ObjectRef Sender, int32_t WaitCode, QStringView Address)
{
    if (!Err)
        return;
    // The check of the last error keeps one failure from being recorded twice. A timeout is
    // recorded under a different code than the wait reports, and other wait codes add nothing.
    if (WaitCode == cErrCodeNotConnected && Err->XLastError() != cErrCodeNotConnected)
        Err->AddError(Sender, cErrCodeNotConnected, Address, false, true);
    else if (WaitCode == cWaitTimedOut && Err->XLastError() != cErrServerTimeout)
        Err->AddError(Sender, cErrServerTimeout, u"", false, true);
}

// Each later source is tried only while Text is still empty, so messages in field 5 win over the
// other two layouts.
void ReplyErrorTexts(QStringView Reply, int32_t &Code, QString &Text, QStringView Sep)
{
    Code = 0;
    Text.clear();
    // The field is cut out before it is decoded, so a "#" produced by the decoding cannot shift
    // the field numbers.
    const QString records = DecodeDollarText(PieceGet(Reply, u"#", 5));
    const int32_t count = PieceCount(records, cRecordSep);
    for (int32_t i = 1; i <= count; ++i) {
        const QString message = PieceGet(PieceGet(records, cRecordSep, i), cFieldSep, 2);
        // Skipped records add no separator either, so Text never has an empty message between two
        // others.
        if (message.isEmpty())
            continue;
        if (!Text.isEmpty())
            Text += Sep;
        Text += message;
    }
    if (Text.isEmpty()) {
        QString codeText;
        // Only this branch can set Code; texts from field 5 or from an "ERR" reply leave it at 0.
        if (ParseSystemErrorReply(Reply, codeText, Text))
            Code = ParseErrCode(codeText, 0);
    }
    // "ERR#Denied" gives the text "Denied".
    if (Text.isEmpty() && PieceGet(Reply, u"#", 1) == u"ERR")
        Text = PieceGet(Reply, u"#", 2);
}

QString ReplyErrorText(QStringView Reply, QStringView Sep)
{
    int32_t code = 0;
    QString text;
    ReplyErrorTexts(Reply, code, text, Sep);
    return text;
}

void AddReplyErrors(TErr *Err, QStringView Reply, int32_t DefaultCode)
{
    int32_t code = 0;
    QString text;
    ReplyErrorTexts(Reply, code, text, u"\r\n");
    // Most layouts carry no code, so DefaultCode usually decides whether the text is recorded:
    // "ERR#Denied" with DefaultCode 0 adds nothing.
    if (code == 0)
        code = DefaultCode;
    if (!Err || text.isEmpty() || code == 0)
        return;
    Err->AddError(code, text, false, true);
}
