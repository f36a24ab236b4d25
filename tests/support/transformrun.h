// One whole transform in a scratch folder: a template (text or file) over a data file, the
// output read back, with the result number, the item counters and every error code added.
#pragma once

#include "framework/base/errorobject.h"
#include "framework/formats/transformbase.h"
#include "support/filetree.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

inline QString transformFixtureDir()
{
    return QDir::cleanPath(testFixtureDir(QStringLiteral("data/transform/run")));
}

inline QString transformFixture(const QString &name)
{
    return transformFixtureDir() + u'/' + name;
}

class TransformRun
{
public:
    TransformRun()
    {
        err.SetOnAddError([this](ObjectRef, int32_t code, const QString &text, bool, bool) {
            codes << code;
            texts << text;
        });
    }
    TransformRun(const TransformRun &) = delete;
    TransformRun &operator=(const TransformRun &) = delete;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The template text over data written to dataName (no data file when dataName is empty).
    int runData(const QString &templateText, const QByteArray &data,
                const QString &dataName = QStringLiteral("data.csv"), int maxItems = -1)
    {
        QString dataFile;
        if (!dataName.isEmpty()) {
            dataFile = path(dataName);
            writeFile(dataFile, data);
        }
        return finish(
            engine.TransformEasyData(templateText, dataFile, output(), variables, maxItems, {}));
    }

    // A template file over a data file (either may be empty), written to the output file.
    int runFile(const QString &templateFile, const QString &dataFile = {}, int maxItems = -1,
                const QString &outputFile = QStringLiteral("<scratch>"))
    {
        const QString out = outputFile == u"<scratch>" ? output() : outputFile;
        return finish(
            engine.TransformEasyFile(templateFile, dataFile, out, variables, maxItems, {}));
    }

    QString output() const { return path(QStringLiteral("out.dat")); }
    QByteArray outputBytes() const { return readFile(output(), {}); }
    bool hasCode(int32_t code) const { return codes.contains(code); }

    ScratchDir dir;
    TErr err;
    TTransformBase engine{&err};
    const TStringList *variables = nullptr;
    QList<int32_t> codes;
    QStringList texts;
    int result = -2;

private:
    int finish(int r)
    {
        result = r;
        return r;
    }
};
