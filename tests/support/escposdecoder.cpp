/*
 * Pipes printer bytes through a Python decoder script and parses the JSON it prints.
 */
#include "escposdecoder.h"

#include "python.h"
#include "simserver.h"
#include "testfiles.h"

#include <QDir>
#include <QJsonDocument>

QJsonArray decodeEscPos(const QByteArray &Bytes, const QString &CodePage)
{
    // Read once per test program, at the first call.
    static const QString script = QString::fromUtf8(
        readFile(QDir(SimServer::sourceDir())
                     .absoluteFilePath(QStringLiteral("tests/support/escposdecode.py"))));
    // Output that is not a JSON array yields an empty array, just as an empty list does.
    return QJsonDocument::fromJson(pythonOutput(script, {CodePage}, Bytes)).array();
}

QString decodeEscPosText(const QByteArray &Bytes, const QString &CodePage)
{
    return QString::fromUtf8(
        QJsonDocument(decodeEscPos(Bytes, CodePage)).toJson(QJsonDocument::Compact));
}
