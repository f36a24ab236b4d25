// Command files: how their bytes become text, and the login fields that LOGINENCODE turns
// into login hashes in the file itself.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The file's bytes as ANSI (Windows-1250) text; a file that begins with the UTF-8 byte order
// mark is UTF-8 (the mark is not part of the text).
QString CommandFileText(const QByteArray &Bytes);
bool HasUtf8Bom(const QByteArray &Bytes);

// When the last line named LOGINENCODE has a true word as its value: every LOGINPASS line with
// a value becomes a LOGINHASH line with the login hash of that value, and every LOGINHASH
// value that begins with "@" becomes the login hash of the rest. Lines are read as name=value
// (comment lines skipped, sections ignored); other lines and all line ends stay as they are.
// Answers the number of replaced lines.
int EncodeLoginFields(QString &Text);

// Text becomes the command file's text (Bytes, as read from FileName) with its login fields
// encoded; when something changed, the file is replaced atomically (temporary file and
// rename) with the new text in its own encoding. Answers the number of replaced lines, -1 when
// the file could not be written.
int EncodeLoginFieldsInFile(const QString &FileName, const QByteArray &Bytes, QString &Text);
