// One Firebird connection setting: the server as host and port, the user, the password (kept
// scrambled) and the database file; read from the server's configuration XML, completed from
// defaults and rendered as a small XML text.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

class TALXMLNode;

// The password when none is configured; a setting of the family (kelvo.ini), registered as a
// log secret wherever it is set.
QString DBConDefaultPassword();
void SetDBConDefaultPassword(const QString &Password);

// The twin-letter scrambled form of stored database passwords, and back (empty when bad).
QString DBConScramble(QStringView Password);
QString DBConUnscramble(QStringView Scrambled);

class TDBConData
{
public:
    TDBConData();

    void SetDefaults(QStringView aipandport, QStringView adb_user, QStringView adb_password,
                     QStringView adb_name);
    void Clear();
    bool ReadConfigXMLDBAndFBIPAndPort(const QString &fCfgFileName);
    bool ReadConfigXMLDBAndFBIPAndPortNd(const TALXMLNode &cfgNode, QStringView aBaseDBPath);
    QString GetXML() const;

    QString db_user() const { return fdb_user; }
    void set_db_user(QStringView Value) { fdb_user = Value.toString(); }
    QString db_passenc() const { return fdb_passenc; }
    void set_db_passenc(QStringView Value) { fdb_passenc = Value.toString(); }
    // The password in plain text (registered as a log secret when read or set).
    QString db_pass() const;
    void set_db_pass(QStringView Value);
    QString db_filename() const { return fdb_filename; }
    void set_db_filename(QStringView Value) { fdb_filename = Value.toString(); }
    QString fb_ipAndPort() const { return ffb_ipandport; }
    void set_fb_ipAndPort(QStringView Value) { ffb_ipandport = Value.toString(); }
    QString db_server() const { return fdb_server; }

    QString intDefFBIp;
    int32_t intDefFBPort = 3050;
    QString intDefDBUser;
    QString intDefDBName;
    QString intDefDBPassEnc;

private:
    bool complete(QStringView aBaseDBPath);

    QString fdb_server;
    QString fdb_user;
    QString fdb_passenc;
    QString fdb_dbname;
    QString ffb_ipandport;
    QString fdb_filename;
};
