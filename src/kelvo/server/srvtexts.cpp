#include "kelvo/server/srvtexts.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/srvcombase.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int32_t cErrConnectionLost = 11025;
constexpr QStringView cRecordSep = u"\x1e";
constexpr QStringView cFieldSep = u"\x1f";
} // namespace

namespace {

bool hasMarkup(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'<' || u == u'>' || u == u'&' || u == u'"' || u == u'\'';
    });
}

// <name>value</name> (<name/> when empty) with the markup characters encoded; a value without
// them is its own encoded form and goes in as it is.
void appendEncodedElement(QString &out, QStringView name, QStringView value)
{
    if (hasMarkup(value)) {
        out += XMLTagEncodedShort(name, value);
        return;
    }
    out += u'<';
    out += name;
    if (value.isEmpty()) {
        out += u"/>";
        return;
    }
    out += u'>';
    out += value;
    out += u"</";
    out += name;
    out += u'>';
}

void appendDecimal(QString &out, uint32_t value)
{
    char16_t digits[10];
    int at = 10;
    do {
        digits[--at] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(QStringView(digits + at, 10 - at));
}

} // namespace

QString SrvCmdElement(QStringView inal, QStringView tab, QStringView par)
{
    // A text without a markup character cannot be XML: it needs no parse.
    const bool rawPar = hasMarkup(par) && IsParsableXML(par, true);
    QString out;
    // PAR may be megabytes: it is copied once, straight into the element.
    out.reserve(inal.size() + tab.size() + par.size() + par.size() / 8 + 48);
    out += u"<cmd>";
    appendEncodedElement(out, u"INAL", inal);
    appendEncodedElement(out, u"TAB", tab);
    if (!rawPar) {
        appendEncodedElement(out, u"PAR", par);
    } else {
        out += u"<PAR>";
        out += par;
        out += u"</PAR>";
    }
    out += u"</cmd>";
    return out;
}

void AppendPacketIdLogText(QString &Out, uint32_t PacketId)
{
    appendDecimal(Out, PacketId >> 16);
    Out += u':';
    appendDecimal(Out, (PacketId >> 8) & 0xFF);
    Out += u'.';
    appendDecimal(Out, PacketId & 0xFF);
}

QString PacketIdLogText(uint32_t PacketId)
{
    QString out;
    AppendPacketIdLogText(out, PacketId);
    return out;
}

QString SendLogText(QStringView Text, uint8_t PacketType, uint32_t PacketId)
{
    QString out;
    out.reserve(140);
    out += u"Send L=";
    appendDecimal(out, uint32_t(Text.size()));
    out += u" PID[";
    AppendPacketIdLogText(out, PacketId);
    out += u']';
    appendDecimal(out, PacketType);
    out += u':';
    if (PacketType != cSrvPktFile) {
        out += Text.left(100);
    } else if (Text.size() >= 5 && Text.first(4).compare(u"DATA", Qt::CaseInsensitive) == 0 &&
               Text[4] == u'\x1e') {
        out += u"BIN DATA ";
        appendDecimal(out, uint32_t(Text.size() - 5));
    } else {
        out += u"BIN ";
        const qsizetype from = out.size();
        out += Text;
        std::replace(out.begin() + from, out.end(), QChar(u'\x1e'), QChar(u'='));
    }
    return out;
}

QString ReceiveLogText(QStringView Payload, uint32_t PacketId)
{
    QString out;
    out.reserve(140);
    out += u"AppTCP Data L=";
    appendDecimal(out, uint32_t(Payload.size()));
    out += u" PID[";
    AppendPacketIdLogText(out, PacketId);
    out += u"] ";
    out += Payload.left(100);
    return out;
}

QString ExchangeDoneLogText(uint32_t PacketId, int Left, qsizetype ResultLength, QStringView Note)
{
    QString out;
    out.reserve(64 + Note.size());
    out += u"PID[";
    AppendPacketIdLogText(out, PacketId);
    out += u"] done ";
    if (Left != 0) {
        out += u" PktCntAfter: ";
        out += QString::number(Left);
    }
    out += u" reslen:";
    appendDecimal(out, uint32_t(ResultLength));
    if (!Note.isEmpty()) {
        out += u" Error:";
        out += Note;
    }
    return out;
}

QString SystemErrorReply(TErr *Err, ObjectRef Sender, int32_t Code, QStringView Detail, bool fAdd)
{
    const QString codeText = FormatErrCode(Code, false, false);
    const QString text = ComposeErrorText(Code, Detail);
    if (fAdd && Err)
        Err->AddError(Sender, codeText, Detail, false, true);
    return cSystemErrorReplyMark.toString() + u'[' + codeText + u']' + text;
}

QString ConnectionLostReply(TErr *Err, ObjectRef Sender, QStringView Detail)
{
    return SystemErrorReply(Err, Sender, cErrConnectionLost, Detail, false);
}

void ReplyErrorTexts(QStringView Reply, int32_t &Code, QString &Text, QStringView Sep)
{
    Code = 0;
    Text.clear();
    const QString records = DecodeDollarText(PieceGet(Reply, u"#", 5));
    const int32_t count = PieceCount(records, cRecordSep);
    for (int32_t i = 1; i <= count; ++i) {
        const QString message = PieceGet(PieceGet(records, cRecordSep, i), cFieldSep, 2);
        if (message.isEmpty())
            continue;
        if (!Text.isEmpty())
            Text += Sep;
        Text += message;
    }
    if (Text.isEmpty()) {
        QString codeText;
        if (ParseSystemErrorReply(Reply, codeText, Text))
            Code = ParseErrCode(codeText, 0);
    }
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
    if (code == 0)
        code = DefaultCode;
    if (!Err || text.isEmpty() || code == 0)
        return;
    Err->AddError(code, text, false, true);
}
