/*
 * Writes XML bytes to a temporary file, has xmllint read it and reduces the result to a verdict or
 * the printed bytes; a non-zero exit code gives no bytes.
 */
#include "xmllint.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

XmllintResult runXmllint(const QByteArray &xml, const QStringList &args)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.xml"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(xml);
    // Closing flushes the buffered bytes; xmllint could otherwise read an incomplete file.
    file.close();
    return runProcess(u"xmllint"_s, args + QStringList{path});
}

bool xmllintAccepts(const QByteArray &xml, QString *message)
{
    const XmllintResult r = runXmllint(xml, {u"--noout"_s, u"--nonet"_s});
    if (message)
        *message = QString::fromUtf8(r.err);
    return r.exitCode == 0;
}

QByteArray xmllintC14N(const QByteArray &xml)
{
    const XmllintResult r = runXmllint(xml, {u"--c14n"_s, u"--nonet"_s});
    return r.exitCode == 0 ? r.out : QByteArray();
}

QByteArray xmllintXPath(const QByteArray &xml, const QString &expression)
{
    const XmllintResult r = runXmllint(xml, {u"--nonet"_s, u"--xpath"_s, expression});
    // Trimmed because xmllint ends its output with a newline.
    return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
}
