// Finding the text between a start and an end marker, nesting-aware. Positions are 1-based.
#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>

enum TGetTextFromToOpt {
    gtftExcludeStartEnd = 0x1,
    gtftIgnoreMissingEnd = 0x2,
    gtftIgnoreCase = 0x4,
};
Q_DECLARE_FLAGS(TGetTextFromToOpts, TGetTextFromToOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGetTextFromToOpts)

class TFindTextFromTo
{
public:
    TFindTextFromTo(QStringView aStart, QStringView aEnd,
                    TGetTextFromToOpts aGetTextFromToOpts = {});

    // aBegin/aEnd: 1-based positions of the markers (or of the text inside them with
    // gtftExcludeStartEnd). afrom below 1 finds nothing.
    [[nodiscard]] bool FindTextFT(QStringView aText, qsizetype &aBegin, qsizetype &aEnd,
                                  qsizetype afrom = 1);
    QString GetTextFT(QStringView aText, qsizetype afrom = 1);

    QString fStart;
    QString fEnd;
    qsizetype fStartsz = 0;
    qsizetype fEndsz = 0;
    qsizetype lastend = 0;
    TGetTextFromToOpts fGetTextFromToOpts;

private:
    using PosFunc = qsizetype (*)(QStringView sub, QStringView s, qsizetype offset);
    void choosePos();
    qsizetype matchingEnd(QStringView aText, qsizetype p);

    PosFunc intPos = nullptr;
};

QString GetTextFromTo(QStringView aText, QStringView aStart, QStringView aEnd,
                      TGetTextFromToOpts aGetTextFromToOpts = {}, qsizetype afrom = 1);
