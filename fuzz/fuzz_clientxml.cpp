// What the server control reads from files that other programs write. Input: the server's
// config.xml \0 a clients XML file \0 a screen file. The configuration reads back its own
// rendering; the clients file is updated with the screen (added, then deleted) and, when the
// update succeeds, stays loadable; a failure leaves the file as it was. The clients text also
// gets a field set to the screen text and a stamp, and stays well-formed after each.
#include "fuzzsupport.h"

#include "framework/base/errorobject.h"
#include "framework/formats/xmldocument.h"
#include "framework/services/dbcondata.h"
#include "kelvo/server/clientscreenxml.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

void writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    fuzz::require(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file opens");
    f.write(bytes);
}

QByteArray readBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void checkConfig(const QByteArray &bytes)
{
    const QString config = QDir(fuzz::scratchDir()).filePath(u"config.xml"_s);
    writeBytes(config, bytes);
    TDBConData data;
    (void)data.ReadConfigXMLDBAndFBIPAndPort(config);
    TALXMLDocument rendered;
    fuzz::require(rendered.LoadFromXML(data.GetXML()), "the rendering is well-formed XML");
    (void)data.db_pass();
}

void checkClients(const QByteArray &clients, const QByteArray &screen)
{
    const QDir root(fuzz::scratchDir());
    for (const char *sub : {"cli", "add", "del"}) {
        QDir(root.filePath(QString::fromLatin1(sub))).removeRecursively();
        root.mkpath(QString::fromLatin1(sub));
    }
    const QString file = root.filePath(u"cli/clients.xml"_s);
    writeBytes(file, clients);
    writeBytes(root.filePath(u"add/s|c;r=n.xml"_s), screen);
    writeBytes(root.filePath(u"del/s|c;r=n.xml"_s), screen);
    TErr err;
    const bool ok = ProcessClientXMLFiles(&err, root.filePath(u"cli"_s), root.filePath(u"add"_s),
                                          root.filePath(u"del"_s));
    const QByteArray after = readBytes(file);
    if (!ok) {
        fuzz::require(after == clients, "a failed update leaves the file untouched");
        return;
    }
    if (after != clients) {
        TALXMLDocument doc;
        fuzz::require(doc.LoadFromBytes(after), "an updated clients file loads again");
    }
}

void checkClientsText(const QByteArray &clients, const QByteArray &screen)
{
    QString text = QString::fromUtf8(clients);
    const QString before = text;
    if (!SetClientsXMLField(text, u"screens", QString::fromUtf8(screen))) {
        fuzz::require(text == before, "a failed field update leaves the text");
        return;
    }
    TALXMLDocument doc;
    fuzz::require(doc.LoadFromXML(text), "the text with the field set loads again");
    (void)FindClientXMLNode(doc.DocumentElement(), u"");
    (void)StampClientsXMLDoc(&doc, u"1.0", 46000.25);
    TALXMLDocument stamped;
    fuzz::require(stamped.LoadFromXML(doc.XML()), "the stamped document loads again");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QByteArray> parts = fuzz::bytePartsOf(data, size, 3);
    while (parts.size() < 3)
        parts << QByteArray();
    checkConfig(parts[0]);
    checkClients(parts[1], parts[2]);
    checkClientsText(parts[1], parts[2]);
    return 0;
}
