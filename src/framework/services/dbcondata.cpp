/*
 * Keeps one Firebird connection setting in two layers: the values read from XML or set by a
 * caller, and the intDef values that fill their gaps. Both readers clear the old values, copy the
 * child elements' texts and end in complete(), which applies the defaults and derives the
 * host/port address and the full database path. GetXML() renders those derived values, so a read
 * has to come before it. Passwords are stored scrambled and are registered as log secrets wherever
 * plain text appears. The default password is shared by the whole process behind a mutex.
 */
#include "framework/services/dbcondata.h"

#include "framework/base/appfolders.h"
#include "framework/base/logsecrets.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlentities.h"
#include "framework/text/netaddress.h"
#include "framework/text/scrambler.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace {

// The program's key of stored database passwords.
constexpr uint32_t kDBConKey = 0x5A17C3E9u;

// Guards the default password; both statics live inside functions, so they are built on first use
// whatever the start-up order of other static objects.
QMutex &dbConLock()
{
    static QMutex lock;
    return lock;
}

QString &dbConDefaultPassword()
{
    static QString password = u"velbrunox"_s;
    return password;
}

// A child element's text; empty without the child.
QString dbConChildText(const TALXMLNode &Node, QStringView Name)
{
    const TALXMLNodeList children = Node.ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        const TALXMLNode child = children.Item(i);
        if (child.NodeType() == ntElement && child.NodeName() == Name)
            return child.Text();
    }
    return {};
}

// Only the value is escaped; Name goes into the tags as it is and must already be a valid element
// name.
QString dbConElement(QStringView Name, const QString &Value)
{
    return u'<' + Name.toString() + u'>' + EncodeXMLText(Value, true, false) + u"</"_s +
           Name.toString() + u'>';
}

} // namespace

QString DBConDefaultPassword()
{
    const QMutexLocker guard(&dbConLock());
    return dbConDefaultPassword();
}

void SetDBConDefaultPassword(const QString &Password)
{
    // Registered before it is stored, so no other thread can fetch a password that the log does
    // not yet mask.
    AddLogSecret(Password);
    const QMutexLocker guard(&dbConLock());
    dbConDefaultPassword() = Password;
}

QString DBConScramble(QStringView Password)
{
    return ScrambleToTwinChars(Password, kDBConKey);
}

QString DBConUnscramble(QStringView Scrambled)
{
    return UnscrambleTwinChars(Scrambled, kDBConKey);
}

TDBConData::TDBConData()
{
    SetDefaults(u"127.0.0.1:3050", u"SYSDBA", DBConDefaultPassword(), u"");
}

// Changes only the intDef values; a setting already read keeps its values until the next read runs
// complete().
void TDBConData::SetDefaults(QStringView aipandport, QStringView adb_user, QStringView adb_password,
                             QStringView adb_name)
{
    bool ok = false;
    intDefFBIp = NormIPv4Address(aipandport, u"", ok);
    const int32_t port = GetPortFromHostText(aipandport, 3050);
    // A port of zero or below falls back to 3050, so complete() never appends an unusable default
    // port.
    intDefFBPort = port > 0 ? port : 3050;
    intDefDBUser = adb_user.toString();
    intDefDBPassEnc = DBConScramble(adb_password);
    intDefDBName = adb_name.toString();
}

// The intDef values stay, because complete() needs them right after each read.
void TDBConData::Clear()
{
    fdb_server.clear();
    fdb_user.clear();
    fdb_passenc.clear();
    fdb_dbname.clear();
    fdb_filename.clear();
}

QString TDBConData::db_pass() const
{
    const QString plain = DBConUnscramble(fdb_passenc);
    AddLogSecret(plain);
    return plain;
}

void TDBConData::set_db_pass(QStringView Value)
{
    AddLogSecret(Value.toString());
    fdb_passenc = DBConScramble(Value);
}

bool TDBConData::ReadConfigXMLDBAndFBIPAndPort(const QString &fCfgFileName)
{
    Clear();
    // A missing file is no special case: the values stay empty, complete() fills in the defaults,
    // and the result is false because no database name was read.
    if (RegularFileExists(fCfgFileName)) {
        try {
            TALXMLDocument doc;
            QFile file;
            if (openFileForReading(file, fCfgFileName) && doc.LoadFromBytes(file.readAll())) {
                const TALXMLNode root = doc.DocumentElement();
                fdb_dbname = dbConChildText(root, u"db_name");
                fdb_user = dbConChildText(root, u"db_user");
                fdb_passenc = dbConChildText(root, u"db_pass");
                fdb_server = dbConChildText(root, u"db_server");
            }
        } catch (...) {
            // An unreadable configuration leaves the values empty.
        }
    }
    // A relative database name counts from the folder of the configuration file, not from the
    // working directory.
    return complete(QFileInfo(fCfgFileName).absolutePath());
}

bool TDBConData::ReadConfigXMLDBAndFBIPAndPortNd(const TALXMLNode &cfgNode, QStringView aBaseDBPath)
{
    Clear();
    fdb_dbname = dbConChildText(cfgNode, u"db_name");
    fdb_user = dbConChildText(cfgNode, u"db_user");
    fdb_passenc = dbConChildText(cfgNode, u"db_pass");
    fdb_server = dbConChildText(cfgNode, u"db_server");
    return complete(aBaseDBPath);
}

bool TDBConData::complete(QStringView aBaseDBPath)
{
    // Judged before the defaults go in: the result says whether the configuration itself named a
    // valid server and a database, not whether the completed setting can be used.
    const bool result = IsValidHostAddress(fdb_server) && !fdb_dbname.isEmpty();
    if (fdb_dbname.isEmpty())
        fdb_dbname = intDefDBName;
    if (fdb_user.isEmpty())
        fdb_user = intDefDBUser;
    if (fdb_passenc.isEmpty())
        fdb_passenc = intDefDBPassEnc;
    AddLogSecret(DBConUnscramble(fdb_passenc));
    // A missing host or port comes from the defaults.
    const qsizetype colon = fdb_server.indexOf(u':');
    // Host and port are completed separately: with default port 3050, "dbhost" gives
    // "dbhost/3050", "dbhost:3051" gives "dbhost/3051", and ":3051" takes the default host.
    QString host = (colon < 0 ? fdb_server : fdb_server.left(colon)).trimmed();
    QString port = colon < 0 ? QString() : fdb_server.mid(colon + 1).trimmed();
    if (host.isEmpty())
        host = intDefFBIp;
    if (port.isEmpty())
        port = QString::number(intDefFBPort);
    ffb_ipandport = host.isEmpty() ? QString() : host + u'/' + port;
    // Macros are expanded first, since they may turn the name into an absolute path; an empty name
    // stays empty instead of becoming the base folder.
    const QString name = ExpandDirMacrosText(fdb_dbname);
    fdb_filename = name.isEmpty() || QDir::isAbsolutePath(name)
                       ? name
                       : QDir::cleanPath(QDir(aBaseDBPath.toString()).filePath(name));
    return result;
}

QString TDBConData::GetXML() const
{
    // The password goes out in its scrambled form, under a name that says so.
    return u"<doc>"_s + dbConElement(u"dbpath", fdb_filename) +
           dbConElement(u"dbserver", ffb_ipandport) + dbConElement(u"dbuser", fdb_user) +
           dbConElement(u"dbpassenc", fdb_passenc) + u"</doc>"_s;
}
