/*
 * Passes Python source to the interpreter with -c and turns the printed output into Qt values. The
 * two conversion helpers go through pythonOutput(), which fails the test on a bad exit code, and
 * handle a whole batch in one interpreter run.
 */
#include "python.h"

#include <QFileInfo>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

QString pythonProgram()
{
    static const QString program =
        QFileInfo(u"/usr/bin/python3"_s).isExecutable() ? u"/usr/bin/python3"_s : u"python3"_s;
    return program;
}

PythonResult runPython(const QString &script, const QStringList &args, const QByteArray &input)
{
    return runProcess(pythonProgram(), QStringList{u"-c"_s, script} + args, input);
}

QByteArray pythonOutput(const QString &script, const QStringList &args, const QByteArray &input)
{
    return processOutput(pythonProgram(), QStringList{u"-c"_s, script} + args, input);
}

QJsonArray pythonOverPairs(const QString &setup, const QString &expr,
                           const QList<std::pair<QString, QString>> &pairs)
{
    QJsonArray input;
    for (const auto &[a, b] : pairs)
        input.append(QJsonArray{a, b});
    // With expr "a < b" the last line becomes print(json.dumps([(a < b) for a, b in
    // json.load(sys.stdin)])). The result keeps the order of the pairs.
    const QString script = QStringLiteral("import json,sys\n") + setup +
                           QStringLiteral("\nprint(json.dumps([(") + expr +
                           QStringLiteral(") for a, b in json.load(sys.stdin)]))");
    return QJsonDocument::fromJson(pythonOutput(script, {}, QJsonDocument(input).toJson())).array();
}

QList<double> pythonDaysSince1899(const QStringList &exprs)
{
    // Each expression prints one line, an empty one 0, so results line up with exprs.
    // datetime(1900, 1, 1, 12) is 2 days and 43200 s after the base, giving 2 + 43200000 /
    // 86400000 = 2.5.
    const QList<QByteArray> lines =
        pythonOutput(u"import sys\nfrom datetime import datetime, date, timedelta\n"
                     u"today = datetime.combine(date.today(), datetime.min.time())\n"
                     u"for e in sys.argv[1:]:\n"
                     u"    if not e:\n"
                     u"        print(0)\n"
                     u"        continue\n"
                     u"    d = eval(e) - datetime(1899, 12, 30)\n"
                     u"    print(repr(d.days + (d.seconds * 1000 + d.microseconds // 1000) / "
                     u"86400000))"_s,
                     exprs)
            .trimmed()
            .split('\n');
    QList<double> values;
    for (const QByteArray &line : lines)
        values.append(line.toDouble());
    return values;
}
