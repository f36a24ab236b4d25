#include "python.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

PythonResult runPython(const QString &script, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(u"python3"_s, QStringList{u"-c"_s, script} + args);
    PythonResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray pythonOutput(const QString &script, const QStringList &args, const QByteArray &input)
{
    const PythonResult r = runPython(script, args, input);
    EXPECT_EQ(r.exitCode, 0) << "python3 failed: " << r.err.toStdString();
    return r.out;
}

QJsonArray pythonOverPairs(const QString &setup, const QString &expr,
                           const QList<std::pair<QString, QString>> &pairs)
{
    QJsonArray input;
    for (const auto &[a, b] : pairs)
        input.append(QJsonArray{a, b});
    const QString script = QStringLiteral("import json,sys\n") + setup +
                           QStringLiteral("\nprint(json.dumps([(") + expr +
                           QStringLiteral(") for a, b in json.load(sys.stdin)]))");
    return QJsonDocument::fromJson(pythonOutput(script, {}, QJsonDocument(input).toJson())).array();
}
