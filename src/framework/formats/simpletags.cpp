/*
 * Splits a text into elements of one name and the stretches between them, passes each piece to a
 * handler by reference and joins what comes back. The scan runs over the saved source, so text put
 * in by a handler is not searched again.
 */
#include "framework/formats/simpletags.h"

#include "framework/text/textconcat.h"
#include "framework/text/textsearch.h"

// Without a handler the stretch is kept unchanged.
void TProcessSimpleTags::DoProcRest(QString &data)
{
    if (OnProcRest)
        OnProcRest(data);
}

void TProcessSimpleTags::DoProcTags(QString &tagbeg, QString &data, QString &tagend)
{
    if (OnProcTags)
        OnProcTags(tagbeg, data, tagend);
}

// For tag "b", "x<b>y</b>z" gives rest "x", then "<b>", "y", "</b>", then rest "z". Handlers must
// leave fOridata alone during the run, because src is a view into it.
void TProcessSimpleTags::ProcessTags(QString &data, QStringView tagName)
{
    fOridata = data;
    fTagName = tagName.toString();
    data.clear();
    if (fOridata.isEmpty())
        return;

    const QStringView src = fOridata;
    const QString plainHead = detail::concat({u"<", tagName, u">"});
    const QString blankHead = detail::concat({u"<", tagName, u" "});
    const QString closeTag = detail::concat({u"</", tagName, u">"});
    qsizetype pos = 0; // 0-based start of the text not yet handed on

    auto passRest = [&](qsizetype end) {
        QString rest = src.mid(pos, end - pos).toString();
        DoProcRest(rest);
        data += rest;
    };

    // A search result stays good until the scan passes it; a miss stays a miss.
    auto nextAt = [&](const QString &what, qsizetype &cached) {
        // PosExText counts from 1 and the scan from 0, hence the + 1 and - 1; a miss becomes -1.
        if (cached == -2 || (cached >= 0 && cached < pos))
            cached = PosExText(what, src, pos + 1) - 1;
        return cached;
    };
    qsizetype plainCache = -2; // -2: not searched yet
    qsizetype blankCache = -2;

    for (;;) {
        const qsizetype plain = nextAt(plainHead, plainCache);
        const qsizetype blank = nextAt(blankHead, blankCache);
        qsizetype open = -1;
        qsizetype headEnd = -1; // 0-based index after the opening tag
        if (blank >= 0 && (plain < 0 || blank < plain)) {
            const qsizetype gt = src.indexOf(u'>', blank + blankHead.size());
            if (gt >= 0) {
                open = blank;
                headEnd = gt + 1;
            }
        }
        if (open < 0 && plain >= 0) {
            open = plain;
            headEnd = plain + plainHead.size();
        }
        if (open < 0)
            break;
        const qsizetype close = PosExText(closeTag, src, headEnd + 1) - 1;
        // An element that is never closed ends the scan and goes out as rest.
        if (close < 0)
            break;

        // Must run before pos moves on; between adjacent elements the stretch is empty and is
        // still handed over.
        passRest(open);
        QString tagbeg = src.mid(open, headEnd - open).toString();
        QString inner = src.mid(headEnd, close - headEnd).toString();
        QString tagend = src.mid(close, closeTag.size()).toString();
        DoProcTags(tagbeg, inner, tagend);
        data += tagbeg;
        data += inner;
        data += tagend;
        pos = close + closeTag.size();
    }
    passRest(src.size());
}
