// Money and VAT figures worked out by Python's decimal module, and rows loaded into a record
// table through the simulator's reload text.
#pragma once

#include "simtables.h"

#include "kelvo/tables/wobject.h"

#include <QStringList>

#include <gtest/gtest.h>

// Each expression evaluated with D = Decimal and the rounding names of decimal in scope;
// the results as texts, in order.
inline QStringList decimalResults(const QStringList &expressions)
{
    const QString script = QStringLiteral(
        "import json, sys\nfrom decimal import *\nD = Decimal\n"
        "for e in json.loads(sys.stdin.read()):\n    print(format(eval(e).normalize(), \"f\"))\n");
    const QByteArray out =
        pythonOutput(script, {}, QJsonDocument(QJsonArray::fromStringList(expressions)).toJson());
    QStringList lines = QString::fromUtf8(out).split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

inline void loadTableRows(TWObject &t, const QList<std::pair<QString, QString>> &rows)
{
    QJsonArray pairs;
    for (const auto &[id, row] : rows)
        pairs.append(QJsonArray{id, row});
    t.SetReloadData(simTableText(
        QStringLiteral("reload_text"),
        {QStringLiteral("CT"),
         QJsonArray{simTableText(QStringLiteral("keyed_line"), QJsonArray{QJsonValue(pairs)})}}));
    ASSERT_TRUE(t.DataLoaded());
}
