#include "framework/base/logsecrets.h"
#include "framework/services/dbcondata.h"
#include "support/scratchdir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString dbConWrite(const ScratchDir &dir, const QByteArray &text)
{
    const QString name = dir.filePath(u"config.xml"_s);
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return name;
}

TEST(DBConData, ReadsTheServerConfigurationAndCompletesIt)
{
    ScratchDir dir;
    const QString pass = DBConScramble(u"tajne-heslo");
    const struct Case
    {
        QByteArray xml;
        bool result;
        QString ipAndPort, user, pass, file;
    } cases[] = {
        {"<cfg><db_server>127.0.0.1:3051</db_server><db_name>kelvo.fdb</db_name><db_user>KELVO"
         "</db_user><db_pass>" +
             pass.toLatin1() + "</db_pass></cfg>",
         true, u"127.0.0.1/3051"_s, u"KELVO"_s, u"tajne-heslo"_s, dir.filePath(u"kelvo.fdb"_s)},
        // No user and password: the defaults.
        {"<cfg><db_server>10.0.0.5:3050</db_server><db_name>/data/x.fdb</db_name></cfg>", true,
         u"10.0.0.5/3050"_s, u"SYSDBA"_s, DBConDefaultPassword(), u"/data/x.fdb"_s},
        // No server: not valid; the host and port come from the defaults.
        {"<cfg><db_name>y.fdb</db_name></cfg>", false, u"127.0.0.1/3050"_s, u"SYSDBA"_s,
         DBConDefaultPassword(), dir.filePath(u"y.fdb"_s)},
        {"<cfg><db_server>10.0.0.5:3050", false, u"127.0.0.1/3050"_s, u"SYSDBA"_s,
         DBConDefaultPassword(), QString()},
    };
    for (const Case &c : cases) {
        TDBConData data;
        EXPECT_EQ(data.ReadConfigXMLDBAndFBIPAndPort(dbConWrite(dir, c.xml)), c.result)
            << c.xml.constData();
        EXPECT_EQ(data.fb_ipAndPort(), c.ipAndPort) << c.xml.constData();
        EXPECT_EQ(data.db_user(), c.user);
        EXPECT_EQ(data.db_pass(), c.pass);
        EXPECT_EQ(data.db_filename(), c.file);
    }
}

TEST(DBConData, PasswordsAreSecretsAndRenderScrambled)
{
    TDBConData data;
    data.set_db_pass(u"velmi-tajne");
    QString line = u"heslo velmi-tajne"_s;
    MaskLogSecrets(line);
    EXPECT_FALSE(line.contains(u"velmi-tajne"_s));
    EXPECT_FALSE(data.GetXML().contains(u"velmi-tajne"_s));
    EXPECT_EQ(DBConUnscramble(data.db_passenc()), u"velmi-tajne"_s);

    TDBConData cleared;
    cleared.Clear();
    cleared.set_db_passenc(u"");
    EXPECT_EQ(
        cleared.GetXML(),
        u"<doc><dbpath></dbpath><dbserver></dbserver><dbuser></dbuser><dbpassenc></dbpassenc></doc>"_s);
}

} // namespace
