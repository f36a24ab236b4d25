#include "framework/text/textfromto.h"

#include "framework/text/textsearch.h"
#include "platform/rtlstrings.h"

TFindTextFromTo::TFindTextFromTo(QStringView aStart, QStringView aEnd,
                                 TGetTextFromToOpts aGetTextFromToOpts)
    : fStart(aStart.toString()), fEnd(aEnd.toString()), fStartsz(aStart.size()),
      fEndsz(aEnd.size()), fGetTextFromToOpts(aGetTextFromToOpts)
{
    choosePos();
}

void TFindTextFromTo::choosePos()
{
    if (fGetTextFromToOpts.testFlag(gtftIgnoreCase))
        intPos = [](QStringView sub, QStringView s, qsizetype offset) {
            return PosExText(sub, s, offset);
        };
    else
        intPos = [](QStringView sub, QStringView s, qsizetype offset) {
            return PosEx(sub, s, offset);
        };
}

// The end marker matching the start at p; inner start markers are matched first. A depth
// count stands in for recursion, since after an inner match the outer search goes on from
// the inner end. The search offsets only grow, so a marker found earlier (or known to be
// absent) is reused while it still lies at or after the new offset.
qsizetype TFindTextFromTo::matchingEnd(QStringView aText, qsizetype p)
{
    struct Found
    {
        qsizetype from = -1;
        qsizetype pos = 0;
    };
    auto find = [&](const QString &marker, qsizetype from, Found &memo) {
        if (memo.from < 0 || memo.from > from || (memo.pos != 0 && memo.pos < from))
            memo = {from, intPos(marker, aText, from)};
        return memo.pos;
    };
    Found starts;
    Found ends;
    qsizetype depth = 0;
    for (;;) {
        const qsizetype s = fStart.isEmpty() ? 0 : find(fStart, p + fStartsz, starts);
        const qsizetype e = find(fEnd, p + fEndsz, ends);
        if (e == 0)
            return 0;
        lastend = qMax(lastend, e);
        if (s != 0 && s < e) {
            ++depth;
            p = s;
            continue;
        }
        if (depth == 0)
            return e;
        --depth;
        p = e;
    }
}

bool TFindTextFromTo::FindTextFT(QStringView aText, qsizetype &aBegin, qsizetype &aEnd,
                                 qsizetype afrom)
{
    choosePos();
    lastend = 0;
    if (afrom < 0)
        afrom = 0;
    aBegin = afrom;
    aEnd = 0;
    if (!fStart.isEmpty())
        aBegin = afrom < 1 ? 0 : intPos(fStart, aText, afrom);
    if (aBegin <= 0 || fEnd.isEmpty())
        return false;

    aEnd = matchingEnd(aText, aBegin);
    bool endMissing = false;
    if (aEnd == 0 && fGetTextFromToOpts.testFlag(gtftIgnoreMissingEnd)) {
        endMissing = lastend == 0;
        aEnd = endMissing ? aText.size() : lastend;
    }
    if (!(0 < aBegin && aBegin < aEnd))
        return false;
    if (!fGetTextFromToOpts.testFlag(gtftExcludeStartEnd))
        return true;
    aBegin += fStartsz;
    // A missing end lies just past the text, so the last character stays inside.
    aEnd -= endMissing ? fEndsz - 1 : fEndsz;
    return aBegin > 0 && aEnd > 0 && aEnd + 1 >= aBegin;
}

QString TFindTextFromTo::GetTextFT(QStringView aText, qsizetype afrom)
{
    qsizetype b = 0;
    qsizetype e = 0;
    if (!FindTextFT(aText, b, e, afrom))
        return {};
    return Copy(aText, b, e + fEndsz - b);
}

QString GetTextFromTo(QStringView aText, QStringView aStart, QStringView aEnd,
                      TGetTextFromToOpts aGetTextFromToOpts, qsizetype afrom)
{
    TFindTextFromTo finder(aStart, aEnd, aGetTextFromToOpts);
    return finder.GetTextFT(aText, afrom);
}
