// Scanned codes and magnetic-stripe track data decoded by EAN code types built from the input.
// Input: types \0 code \0 track. Types: one per line, fields split by "|": id, action, lengths,
// options, identifier spec, value spec, prefix. A refused code always names its error, an
// accepted one never does, and an empty table keeps every code.
#include "fuzzsupport.h"

#include "framework/formats/xmlentities.h"
#include "kelvo/tables/pluean.h"

using namespace Qt::StringLiterals;

namespace {

QString eanTypesXml(const QString &types)
{
    static const QStringView fields[] = {u"I001", u"I003", u"I004", u"I005",
                                         u"I006", u"I007", u"I008"};
    QString xml = u"<doc>"_s;
    const QStringList lines = types.split(u'\n');
    for (qsizetype l = 0; l < lines.size() && l < 32; ++l) {
        const QStringList values = lines[l].split(u'|');
        xml += u"<r>"_s;
        for (qsizetype i = 0; i < qsizetype(std::size(fields)); ++i) {
            const QString name = fields[i].toString();
            xml += u'<' + name + u'>' + EncodeXMLMarkup(values.value(i)) + u"</"_s + name + u'>';
        }
        xml += u"</r>"_s;
    }
    return xml + u"</doc>"_s;
}

void checkDecode(const TPLUEAN &t, const QString &input)
{
    QString code = input, valstr, opts;
    long double value = 0;
    TEANTyp typ = eanTypNone;
    int32_t err = -1;
    const bool ok = t.ProcessPLUIDEx(code, valstr, value, typ, err, opts);
    fuzz::require(ok == (err == 0), "a refused code names its error, an accepted one none");
    if (t.XCount() == 0)
        fuzz::require(ok && code == input && value == 1, "an empty table keeps every code");

    QString count, price;
    TCntInputType input2 = cipNone;
    code = input;
    (void)t.ProcessPLUIDPLUUpdateData(code, count, price, typ, err, input2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        fuzz::isolate();
        return true;
    }();
    (void)once;
    const QStringList parts = fuzz::partsOf(data, size, 3);
    TPLUEAN t(nullptr, false);
    if (!parts[0].isEmpty())
        t.SetFromXmlData(eanTypesXml(parts[0]));
    checkDecode(t, parts[1]);
    QString msrean;
    if (t.ProcessMSRAndGetMSREAN(parts[2], msrean))
        fuzz::require(msrean.startsWith(u"MSR"_s), "track data decodes as a reader's code");
    TStringListQZ readers;
    t.FillUserHWReaders(readers);
    return 0;
}
