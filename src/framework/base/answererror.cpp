/*
 * Turns a reply into a reported error. A code and message inside an error reply win; otherwise the
 * caller's positive default code goes out with the fallback's text, and without such a code
 * nothing is reported.
 */
#include "framework/base/answererror.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/errorreport.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"

using namespace Qt::StringLiterals;

namespace {

// "[code]:message" with a code that parses; False otherwise.
bool codedPiece(QStringView Piece, int32_t &Code, QString &Message)
{
    if (!Piece.startsWith(u'['))
        return false;
    const qsizetype mark = Piece.indexOf(u"]:");
    if (mark < 0)
        return false;
    // For "[104]:Stop" mark is 4, so the three characters from index 1 give "104" and the message
    // starts at index 6.
    Code = ParseErrCode(Piece.mid(1, mark - 1).trimmed(), -1);
    if (Code < 0)
        return false;
    Message = Piece.mid(mark + 2).toString();
    return true;
}

} // namespace

void ReportAnswerErrorByMode(int32_t Mode, QStringView Answer, TErr *Err,
                             QStringView FallbackAnswer, int32_t DefaultCode)
{
    if (IsErrReply(Answer)) {
        int32_t code = 0;
        QString message;
        // The field is cut out before decoding, so a # that decoding yields cannot split the
        // message.
        if (codedPiece(DecodeDollarText(PieceGet(Answer, u"#", 2)), code, message)) {
            ReportErrorByMode(Mode, message, code, Err);
            return;
        }
    }
    if (DefaultCode <= 0)
        return;
    // A fallback that is no error reply becomes the message whole.
    const QString text = IsErrReply(FallbackAnswer)
                             ? ReplyErrorTextDef(FallbackAnswer, u"Chybná odpověď")
                             : FallbackAnswer.toString();
    ReportErrorByMode(Mode, text, DefaultCode, Err);
}

void ReportAnswerError(TErr *Err, QStringView Answer, int32_t DefaultCode,
                       QStringView FallbackAnswer)
{
    ReportAnswerErrorByMode(rptAddError, Answer, Err, FallbackAnswer, DefaultCode);
}
