#include "python.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

PythonResult runPython(const QString &script, const QStringList &args, const QByteArray &input)
{
    return runProcess(u"python3"_s, QStringList{u"-c"_s, script} + args, input);
}

QByteArray pythonOutput(const QString &script, const QStringList &args, const QByteArray &input)
{
    return processOutput(u"python3"_s, QStringList{u"-c"_s, script} + args, input);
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
