#include "kelvo/server/srvtexts.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int32_t cErrConnectionLost = 11025;
constexpr QStringView cRecordSep = u"\x1e";
constexpr QStringView cFieldSep = u"\x1f";
} // namespace

QString SrvCmdElement(QStringView inal, QStringView tab, QStringView par)
{
    const QString inalTag = XMLTagEncodedShort(u"INAL", inal);
    const QString tabTag = XMLTagEncodedShort(u"TAB", tab);
    // Without a markup character the encoded and the raw forms are the same text: no parse.
    const bool plain = std::none_of(par.begin(), par.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'<' || u == u'>' || u == u'&' || u == u'"' || u == u'\'';
    });
    const bool rawPar = !plain && IsParsableXML(par, true);
    // PAR may be megabytes: a parsable one is copied once, straight into the element.
    const QString encodedPar = rawPar ? QString() : XMLTagEncodedShort(u"PAR", par);
    QString out;
    out.reserve(inalTag.size() + tabTag.size() + par.size() + encodedPar.size() + 24);
    out += u"<cmd>"_s;
    out += inalTag;
    out += tabTag;
    if (!rawPar) {
        out += encodedPar;
    } else if (par.isEmpty()) {
        out += u"<PAR/>"_s;
    } else {
        out += u"<PAR>"_s;
        out += par;
        out += u"</PAR>"_s;
    }
    out += u"</cmd>"_s;
    return out;
}

QString PacketIdLogText(uint32_t PacketId)
{
    return QString::number(PacketId >> 16) + u':' + QString::number((PacketId >> 8) & 0xFF) + u'.' +
           QString::number(PacketId & 0xFF);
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
