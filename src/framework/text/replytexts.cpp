/*
 * Sorts reply texts into OK, ERR and system error, takes their data apart and builds OK replies.
 * The tests look only at the leading pieces or the leading mark; the functions that extract data,
 * codes or messages mostly run such a test first and then cut pieces or brackets out of the text.
 * Pieces are cut from the raw text and decoded afterwards, so a "#" that decoding brings out is
 * not counted as a separator.
 */
#include "replytexts.h"

#include "compatcodes.h"
#include "dollarescapes.h"
#include "pieces.h"

#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kSystemErrorMark = u" SYSTEM ERROR! ";

QStringView firstPiece(QStringView reply)
{
    const qsizetype hash = reply.indexOf(u'#');
    return hash < 0 ? reply : reply.first(hash);
}

QString signedPiece(QStringView text, int pieceNo)
{
    return DecodeDollarText(PiecesSigned(text, u"#", pieceNo, 1));
}

// The text between the first "[" and the next "]"; empty when either is missing.
QStringView bracketed(QStringView text)
{
    const qsizetype open = text.indexOf(u'[');
    if (open < 0)
        return {};
    const qsizetype close = text.indexOf(u']', open + 1);
    return close < 0 ? QStringView() : text.sliced(open + 1, close - open - 1);
}

} // namespace

bool IsReplyOK(QStringView Reply)
{
    return SameText(TrimView(firstPiece(Reply)), u"OK");
}

bool IsErrReply(QStringView Reply)
{
    return SameText(TrimView(firstPiece(Reply)), u"ERR");
}

bool IsSystemErrorReply(QStringView Reply)
{
    return Reply.size() >= kSystemErrorMark.size() &&
           SameText(Reply.first(kSystemErrorMark.size()), kSystemErrorMark);
}

bool IsErrorReply(QStringView Reply)
{
    return IsErrReply(Reply) || IsSystemErrorReply(Reply);
}

bool IsReplyOKFor(QStringView Reply, QStringView Ident)
{
    QString expected = u"OK#"_s;
    expected += Ident;
    // Two pieces are compared as one text, so "OK#abc#data" matches Ident "abc"; Ident is held
    // against the undecoded piece.
    return SameText(Trim(PieceGet(Reply, u"#", 1, 2)), expected);
}

bool GetReplyOKData(QStringView Reply, QString &Data, int PieceNo)
{
    Data.clear();
    if (!IsReplyOK(Reply))
        return false;
    Data = PieceNo == 0 ? Reply.mid(3).toString() : signedPiece(Reply, PieceNo);
    return true;
}

QString ReplyOKPiece(QStringView Reply, int PieceNo)
{
    QString data;
    return GetReplyOKData(Reply, data, PieceNo) ? data : QString();
}

bool GetReplyText(QStringView Reply, QString &Text, int PieceNo)
{
    const bool ok = IsReplyOK(Reply);
    bool known = true;
    QString code;
    QString message;
    if (ok)
        Text = Reply.mid(3).toString();
    else if (IsErrReply(Reply))
        Text = Reply.mid(4).toString();
    else if (ParseSystemErrorReply(Reply, code, message))
        Text = u"["_s + code + u"]:"_s + message;
    else {
        Text = Reply.toString();
        known = false;
    }
    // The prefix is already gone, so numbering differs from GetReplyOKData: in "OK#a#b" piece 1 is
    // "a" here and "OK" there. An unrecognised reply is returned whole, whatever PieceNo says.
    if (known && PieceNo != 0)
        Text = signedPiece(Text, PieceNo);
    return ok;
}

void GetReplyDataPiece(QStringView Reply, bool DoTrim, QString &Text)
{
    QString piece = PieceGet(Reply, u"#", 2);
    // Trimmed before decoding, so blanks that come out of the decoding stay.
    if (DoTrim)
        piece = Trim(piece);
    Text = DecodeDollarText(piece);
}

QString ReplyErrorTextDef(QStringView Reply, QStringView DefaultError, QStringView NotErrorText)
{
    if (!IsErrReply(Reply))
        return NotErrorText.toString();
    QString text;
    GetReplyDataPiece(Reply, true, text);
    return text.isEmpty() ? DefaultError.toString() : text;
}

int ReplyErrorCode(QStringView Reply, int DefaultCode, int NotErrorValue)
{
    if (!IsErrReply(Reply))
        return NotErrorValue;
    int32_t code = 0;
    // The number is looked for in the first brackets anywhere in the reply: "ERR#[12]:disk" gives
    // 12.
    const QStringView inner = bracketed(Reply);
    return !inner.isEmpty() && TryStrToInt(inner, code) ? code : DefaultCode;
}

bool ParseSystemErrorReply(QStringView Reply, QString &Code, QString &Message)
{
    Code.clear();
    Message.clear();
    if (!IsSystemErrorReply(Reply))
        return false;
    const QStringView rest = Reply.mid(kSystemErrorMark.size());
    Code = bracketed(rest).toString();
    const qsizetype close = rest.indexOf(u']');
    // Without a "]" the code is empty and the whole rest is the message.
    Message = (close < 0 ? rest : rest.mid(close + 1)).toString();
    return true;
}

bool ParseErrorReply(QStringView Reply, QString &Code, QString &Message)
{
    Code.clear();
    Message.clear();
    if (IsErrReply(Reply)) {
        const QString piece = DecodeDollarText(PieceGet(Reply, u"#", 2));
        const qsizetype mark = piece.indexOf(u"]:");
        // A piece without "]:" is all message, unless the switch cc_2g is on; then it is read as a
        // code and Message stays empty.
        if (!CompatSwitch(cc_2g) && mark < 0) {
            Message = piece;
            return true;
        }
        const QStringView before = mark < 0 ? QStringView(piece) : QStringView(piece).first(mark);
        const qsizetype open = before.indexOf(u'[');
        Code = (open < 0 ? before : before.mid(open + 1)).toString();
        if (mark >= 0) {
            const QStringView after = QStringView(piece).mid(mark + 2);
            const qsizetype next = after.indexOf(u"]:");
            // A second "]:" ends the message: "[12]:disk full]:more" gives code "12" and message
            // "disk full".
            Message = (next < 0 ? after : after.first(next)).toString();
        }
        return true;
    }
    return ParseSystemErrorReply(Reply, Code, Message);
}

QString MakeOKReply(QStringView A, QStringView B)
{
    QString reply = u"OK"_s;
    // With A empty and B given the reply is "OK##" and B, which keeps B at piece 3.
    if (!A.isEmpty() || !B.isEmpty())
        reply += u'#' + EncodeDollarHexHash(A);
    if (!B.isEmpty())
        reply += u'#' + EncodeDollarHexHash(B);
    return reply;
}
