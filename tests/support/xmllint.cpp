#include "xmllint.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

XmllintResult runXmllint(const QByteArray &xml, const QStringList &args)
{
    XmllintResult r;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.xml"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return r;
    file.write(xml);
    file.close();
    QProcess lint;
    lint.start(u"xmllint"_s, args + QStringList{path});
    if (!lint.waitForFinished(60000))
        return r;
    r.exitCode = lint.exitStatus() == QProcess::NormalExit ? lint.exitCode() : -1;
    r.out = lint.readAllStandardOutput();
    r.err = lint.readAllStandardError();
    return r;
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
    return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
}
