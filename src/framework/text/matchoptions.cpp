#include "matchoptions.h"

#include "platform/rtlstrings.h"

namespace {

constexpr QStringView queryOptionCodes[QueryOptionCount] = {
    u"trim", u"xstr", u"empt", u"ehtm", u"prog", u"fnlc", u"nodk", u"ffnm",
    u"rfnm", u"dspt", u"xnrt", u"visi", u"nocm", u"rdat", u"csvd"};

class Options
{
public:
    explicit Options(QStringView list) : m_list(list) {}
    bool has(QStringView item) const
    {
        for (const QStringView piece : m_list.split(u','))
            if (SameText(TrimView(piece), item))
                return true;
        return false;
    }

private:
    QStringView m_list;
};

} // namespace

QStringView QueryOptionCode(int Index)
{
    return Index >= 0 && Index < QueryOptionCount ? queryOptionCodes[Index] : QStringView();
}

QString OptionBitsToText(uint32_t Bits)
{
    QString out;
    for (int i = 0; i < QueryOptionCount; ++i) {
        if (!(Bits & (1u << i)))
            continue;
        if (!out.isEmpty())
            out.append(u',');
        out.append(queryOptionCodes[i]);
    }
    return out;
}

TTextSearchType TextSearchTypeFromOptions(QStringView OptionList)
{
    const Options o(OptionList);
    if (o.has(u"R"))
        return tstRegExpression;
    if (o.has(u"C")) {
        if (o.has(u"M"))
            return tstMaskCS;
        if (o.has(u"T") || o.has(u"TR"))
            return tstSameStrCS;
        if (o.has(u"S"))
            return tstStartingWithCS;
        if (o.has(u"O"))
            return tstCheckOptionCS;
        return tstPosStrCS;
    }
    if (o.has(u"M"))
        return tstMaskNC;
    if (o.has(u"T"))
        return tstSameTextAnsiNC;
    if (o.has(u"TR"))
        return tstSameTextRawNC;
    if (o.has(u"S"))
        return tstStartingWithNC;
    if (o.has(u"O"))
        return tstCheckOption;
    return tstPosTextNC;
}

TTextReplaceType TextReplaceTypeFromOptions(QStringView OptionList)
{
    const Options o(OptionList);
    if (o.has(u"RNO"))
        return trtNone;
    if (o.has(u"RR"))
        return trtRegExpression;
    if (o.has(u"RC")) {
        if (o.has(u"RM"))
            return trtMaskCS;
        if (o.has(u"RT"))
            return trtSameStrWholeCS;
        return trtStrCS;
    }
    if (o.has(u"RM"))
        return trtMaskNC;
    if (o.has(u"RT"))
        return trtSameTextAnsiWholeNC;
    if (o.has(u"RTR"))
        return trtSameTextRawWholeNC;
    return trtTextNC;
}

void ParseTextMatchOptions(QStringView OptionList, TTextSearchType &SearchType,
                           TTextReplaceType &ReplaceType, bool &ReplaceAll, bool &OptionRO)
{
    const Options o(OptionList);
    SearchType = TextSearchTypeFromOptions(OptionList);
    ReplaceType = TextReplaceTypeFromOptions(OptionList);
    ReplaceAll = !o.has(u"RF");
    OptionRO = o.has(u"RO");
}

bool TextMatchesByOptions(QStringView Search, QStringView Text, QStringView OptionList)
{
    return TextSearchMatch(Search, Text, TextSearchTypeFromOptions(OptionList));
}

QString ReplaceTextByOptions(const QString &Text, QStringView Search, QStringView Replacement,
                             QStringView OptionList)
{
    TTextSearchType searchType;
    TTextReplaceType replaceType;
    bool replaceAll = true;
    bool optionRO = false;
    ParseTextMatchOptions(OptionList, searchType, replaceType, replaceAll, optionRO);
    return TextReplaceByType(Text, Search, Replacement, replaceAll, replaceType);
}
