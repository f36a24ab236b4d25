// Reply texts: "#"-pieces whose first piece is OK or ERR, or a system error that begins with
// " SYSTEM ERROR! ". PieceNo counts "#"-pieces from 1; a negative one counts from the end.
#pragma once

#include <QString>
#include <QStringView>

bool IsReplyOK(QStringView Reply);
bool IsErrReply(QStringView Reply);
bool IsSystemErrorReply(QStringView Reply);
bool IsErrorReply(QStringView Reply);
bool IsReplyOKFor(QStringView Reply, QStringView Ident);
// Not OK: Data empty, False. PieceNo 0: everything after "OK#", not decoded; otherwise the
// decoded piece PieceNo of the whole reply (piece 1 is "OK").
[[nodiscard]] bool GetReplyOKData(QStringView Reply, QString &Data, int PieceNo = 0);
QString ReplyOKPiece(QStringView Reply, int PieceNo);
// The text after "OK#" or "ERR#", "[code]:message" of a system error, else Reply; with PieceNo
// its own decoded piece. True only for an OK reply.
[[nodiscard]] bool GetReplyText(QStringView Reply, QString &Text, int PieceNo = 0);
void GetReplyDataPiece(QStringView Reply, bool DoTrim, QString &Text);
QString ReplyErrorTextDef(QStringView Reply, QStringView DefaultError,
                          QStringView NotErrorText = {});
int ReplyErrorCode(QStringView Reply, int DefaultCode, int NotErrorValue = 0);
[[nodiscard]] bool ParseSystemErrorReply(QStringView Reply, QString &Code, QString &Message);
[[nodiscard]] bool ParseErrorReply(QStringView Reply, QString &Code, QString &Message);
QString MakeOKReply(QStringView A = {}, QStringView B = {});
