// Print answers of the server and the escape rows of the device table. Input, cut at NUL bytes:
// the print answer (its field 4 "$"-encoded device records split at 0x1E, id and reply split at
// 0x1F), a device id, the escape rows (one a line: id 0x1F tag 0x1F data, or tag=data) and the
// device's type list. Properties: one device's data is part of the data of all devices; the
// escape sets are well-formed escseq elements that the device record reads back; the data of
// any row reads back from its element, "$"-decoded, as it was; the device filter admits no
// device of a type the list excludes.
#include "fuzzsupport.h"

#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/stringlist.h"
#include "kelvo/server/familybase.h"
#include "kelvo/tables/appmodule.h"
#include "kelvo/tables/wdevicebase.h"
#include "kelvo/tables/wdevices.h"

using namespace Qt::StringLiterals;

namespace {

class FuzzDevices : public TWDevices
{
public:
    FuzzDevices() : TWDevices(nullptr, false) {}
    void add(const QString &id, const QString &record) { AppendEntry(id, record); }
};

// The first element's text of an escape set as its readers take it: "$"-decoded.
QString escSeqFirstData(const QString &xml)
{
    auto doc = XMLDocCreate();
    TALXMLNode root;
    if (!LoadXMLTextRoot(doc.get(), xml, root) || !root || root.FirstChild().isNull())
        return u"<unreadable>"_s;
    return DecodeDollarHex(root.FirstChild().Text());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    fuzz::ensureCoreApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 4);
    QString one;
    QString all;
    TAppModule::PrintAnswerDeviceData(parts[0], one, parts[1]);
    TAppModule::PrintAnswerDeviceData(parts[0], all, {});
    fuzz::require(one.size() <= all.size(), "one device's data is part of all devices' data");
    if (parts[1].isEmpty())
        fuzz::require(one == all, "no device id takes every device");

    TStringList byID;
    byID.SetNameValueSeparator(QChar(29));
    QString xml;
    const QStringList rows = parts[2].split(u'\n');
    EscSeqRowsToXML(rows, &byID, &xml, parts[2].startsWith(u'=') ? 1 : 0);
    fuzz::require(xml.startsWith(u"<escseq"_s), "the escape sets form an escseq element");
    fuzz::require(IsParsableXML(xml, true), "the escape sets parse");
    for (const QString &row : rows.mid(0, 8)) {
        QString data = row;
        data.remove(QChar(0x1F));
        data = data.trimmed();
        QString one;
        EscSeqRowsToXML({u"1\x1F"
                         u"b\x1F"_s +
                         data},
                        nullptr, &one, 0);
        fuzz::require(escSeqFirstData(one) == data, "a row's data reads back as it was");
    }

    // The device id goes into the records as element text: characters XML cannot hold dropped,
    // markup encoded, so that a failed read-back is the escape set's.
    QString nodes;
    for (const QChar c : parts[1].left(8)) {
        if (detail::isXmlChar(c.unicode()))
            nodes += c;
    }
    nodes = EncodeXMLMarkup(nodes);
    FuzzDevices devices;
    for (int i = 0; i < byID.Count() && i < 8; ++i) {
        const QString id = QString::number(i + 1);
        const QString record = u"<record><I001>"_s + id + u"</I001><I005>"_s + nodes +
                               u"</I005><I013>"_s + (i % 2 ? u"TK"_s : u"T"_s) + u"</I013>"_s +
                               byID.ValueFromIndex(i) + u"</record>"_s;
        TWDeviceBase device;
        device.SetDeviceXMLData(record);
        fuzz::require(device.devID() == id, "the record with its escape set reads back");
        devices.add(id, record);
    }
    const QString list = parts[3].left(40) + u",-TK"_s;
    for (int i = 0; i < devices.XCount(); ++i) {
        QString record;
        if (devices.DeviceMatchesAt(i, record, u"*", gdtIncludeNotActivated, list, u"*"))
            fuzz::require(!record.contains(u"<I013>TK</I013>"_s), "an excluded type never matches");
    }
    devices.GetNodeDevicesFromList(parts[3], u"*", gdtIncludeTemplate);
    return 0;
}
