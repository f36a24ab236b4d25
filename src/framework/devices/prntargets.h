// The device layer's targets that reach no device: EML mails the print data, FIL appends it to
// the day's text file, FTP appends it to a file on an FTP server. Their connect and disconnect
// succeed at once; a send answers Sent and the text for the job's result.
#pragma once

#include <QByteArray>
#include <QString>

class TPrnDeviceBase;
struct TPrnDevSet;

// Pieces of dvConPars, each "$"-decoded: recipient, sender, server[:port], subject, user ("*":
// the sender), stored password, options ("1": the data also as an attached text file).
bool PrnDevSendMail(TPrnDeviceBase &Layer, const TPrnDevSet &Set, const QByteArray &Data,
                    QString &TextResult);
// dvConPars undecoded is the folder (FilDefWriteDir when empty); the file is yyyymmdd.txt.
// A failed write is logged only: the job still counts as printed.
bool PrnDevWriteFile(TPrnDeviceBase &Layer, const TPrnDevSet &Set, const QByteArray &Data,
                     QString &TextResult);
// Pieces, each "$"-decoded: server, folder (empty: the server's root), user, stored password,
// file name ("%DATEDB2%.txt" when empty; a blank one is refused), option letters separated by
// ";". Every job is appended to the remote file.
bool PrnDevSendFTP(TPrnDeviceBase &Layer, const TPrnDevSet &Set, const QByteArray &Data,
                   QString &TextResult);
