// Runs a Python expression over (a, b) text pairs, for tests that compare with Python's modules.
#pragma once

#include "support/python.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <utility>

// Results of a Python expression over (a, b) pairs, as one JSON list.
inline QJsonArray pythonOverPairs(const QString &setup, const QString &expr,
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
