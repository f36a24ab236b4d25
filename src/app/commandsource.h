// Command files: how their bytes become text, and the login fields that LOGINENCODE turns
// into login hashes in the file itself.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The file's bytes as ANSI (Windows-1250) text; a file that begins with the UTF-8 byte order
// mark is UTF-8 (the mark is not part of the text).
QString CommandFileText(const QByteArray &Bytes);
// The same text as UTF-8: Bytes themselves when they are ASCII in an ASCII code page.
QByteArray CommandFileUtf8(const QByteArray &Bytes);
bool HasUtf8Bom(const QByteArray &Bytes);
// Whether the ASCII Word occurs in Bytes, letters in either case: a test that spares the
// decoding of a long text that cannot hold a line.
bool ContainsAsciiNoCase(QByteArrayView Bytes, QByteArrayView Word);

// When the last line named LOGINENCODE has a true word as its value: every LOGINPASS line with
// a value becomes a LOGINHASH line with the login hash of that value, and every LOGINHASH
// value that begins with "@" becomes the login hash of the rest. Lines are read as name=value
// (comment lines skipped, sections ignored); other lines and all line ends stay as they are.
// Answers the number of replaced lines.
int EncodeLoginFields(QString &Text);

// Utf8 becomes the command file's text (Bytes, as read from FileName) as UTF-8 with its login
// fields encoded; when something changed, the file is replaced atomically (temporary file and
// rename) with the new text in its own encoding; a file beside an installed copy's executable
// (deploymentFolder) is never replaced (0). Answers the number of replaced lines, -1 when the
// file could not be replaced (Failure says why; the file stays as it was).
int EncodeLoginFieldsInFile(const QString &FileName, const QByteArray &Bytes, QByteArray &Utf8,
                            QString &Failure);
