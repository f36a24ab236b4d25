// Texts of the server session: the command element of a request, the log form of packet ids,
// and the system-error replies the client makes itself and reads back from replies.
#pragma once

#include "framework/base/appobjects.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TErr;

// The mark a client-made (or server-sent) system-error reply begins with.
inline constexpr QStringView cSystemErrorReplyMark = u" SYSTEM ERROR! ";

// <cmd><INAL>..</INAL><TAB>..</TAB><PAR>..</PAR></cmd>: INAL and TAB with the markup characters
// encoded; PAR as it is when it parses as XML inside a <rec> element, else encoded; an empty
// element in its short form.
QString SrvCmdElement(QStringView inal, QStringView tab, QStringView par);
void SrvCmdElementInto(QString &Out, QStringView inal, QStringView tab, QStringView par);

// Bits 16-31, ":", bits 8-15, ".", bits 0-7, each in decimal.
QString PacketIdLogText(uint32_t PacketId);

// Log lines of the exchange: a request ("SendCMDRes " and its three parts), a packet sent ("Send
// L=.. PID[..]type:" and the first 100 characters, or for a file step "BIN DATA " and the data
// size, else "BIN " and the text with its record separators as "="), a packet received, an exchange
// done.
QString SendCmdResLogText(QStringView inal, QStringView tab, QStringView par);
void SendCmdResLogTextInto(QString &Out, QStringView inal, QStringView tab, QStringView par);
QString SendLogText(QStringView Text, uint8_t PacketType, uint32_t PacketId);
void SendLogTextInto(QString &Out, QStringView Text, uint8_t PacketType, uint32_t PacketId);
// A file step of Length bytes sent as bytes (its DATA is never turned into text).
QString SendFileDataLogText(qsizetype Length, uint32_t PacketId);
QString ReceiveLogText(QStringView Payload, uint32_t PacketId);
void ReceiveLogTextInto(QString &Out, QStringView Payload, uint32_t PacketId);
QString ExchangeDoneLogText(uint32_t PacketId, int Left, qsizetype ResultLength, QStringView Note);
void ExchangeDoneLogTextInto(QString &Out, uint32_t PacketId, int Left, qsizetype ResultLength,
                             QStringView Note);

// " SYSTEM ERROR! [" + code + "]" + the composed error text; with fAdd the error (code, detail,
// logged, Sender) is added to Err as well.
QString SystemErrorReply(TErr *Err, ObjectRef Sender, int32_t Code, QStringView Detail, bool fAdd);
// The system-error reply of a lost connection (11025) with the detail, not added.
QString ConnectionLostReply(TErr *Err, ObjectRef Sender, QStringView Detail);
// An exchange that got no reply leaves some of its failures only in its reply text: adds the
// error of its WaitCode (SendAndWait's ErrorCode), 11013 with Address for a lost connection or
// 11026 for a wait that timed out, unless it is the last error already.
void AddNoReplyError(TErr *Err, ObjectRef Sender, int32_t WaitCode, QStringView Address);

// The error texts of a reply: field 2 of the records of the decoded field 5, joined with Sep;
// else the code and message of a system-error reply; else field 2 of an "ERR" reply.
void ReplyErrorTexts(QStringView Reply, int32_t &Code, QString &Text, QStringView Sep);
QString ReplyErrorText(QStringView Reply, QStringView Sep);
// Adds the reply's error texts (joined with CR LF) with its code, or DefaultCode when it has
// none; nothing when the text is empty or both codes are 0.
void AddReplyErrors(TErr *Err, QStringView Reply, int32_t DefaultCode);
