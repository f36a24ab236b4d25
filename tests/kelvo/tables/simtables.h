// Reload texts built by the server simulator's own encoder (tests/sim/tables.py), so the
// tables read what an independent implementation writes.
#pragma once

#include "support/python.h"
#include "support/simserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

// tables.<function>(*args) as a string.
inline QString simTableText(const QString &function, const QJsonArray &args)
{
    const QString script =
        QStringLiteral("import json, sys\nsys.path.insert(0, sys.argv[1])\nimport tables\n"
                       "args = json.loads(sys.stdin.read())\n"
                       "print(json.dumps(getattr(tables, sys.argv[2])(*args)))\n");
    const QByteArray out =
        pythonOutput(script, {SimServer::sourceDir() + QStringLiteral("/tests/sim"), function},
                     QJsonDocument(args).toJson(QJsonDocument::Compact));
    return QJsonDocument::fromJson("[" + out + "]").array().at(0).toString();
}
