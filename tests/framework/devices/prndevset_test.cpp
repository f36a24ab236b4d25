#include "framework/devices/prndevset.h"

#include "framework/base/logsecrets.h"
#include "framework/devices/comportname.h"
#include "framework/text/dollarescapes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

TEST(PrnDevSet, ConnectionDescriptionPerCode)
{
    struct Case
    {
        QString code;
        QString pars;
        QString expected;
    };
    const Case cases[] = {
        {u""_s, u"x"_s, u"Disconnected"_s},
        {u"nic"_s, u""_s, u"No Connection"_s},
        {u"COM"_s, u"com3,9600"_s, u"Serial COM3"_s},
        {u"COM"_s, u"COM300"_s, u"Serial COM256"_s},
        {u"EML"_s, u"a@b.cz,c@d.cz"_s, u"Email a@b.cz"_s},
        {u"LPT"_s, u"LPT1,5000"_s, u"Paralell LPT1"_s},
        {u"UNI"_s, u"/dev/usb/lp0"_s, u"Uni /dev/usb/lp0"_s},
        {u"UDP"_s, u"10.0.0.5:9100"_s, u"Lan UDP 10.0.0.5:9100"_s},
        {u"lan"_s, u"10.0.0.5$2C1,x"_s, u"Lan TCP 10.0.0.5,1"_s},
        {u"fil"_s, u"C:\\Out\\a.txt"_s, u"File a.txt"_s},
        {u"WIN"_s, u"Pokladna"_s, u"Win Printer Pokladna"_s},
        {u"WDI"_s, u"Pokladna"_s, u"Win Printer Raw Pokladna"_s},
        {u"FRM"_s, u"1,2"_s, u"Window 1"_s},
        {u"WST"_s, u"P"_s, u"Win Printer Set P"_s},
        {u"FTP"_s, u"ftp.cz,/in"_s, u"FTP ftp.cz"_s},
        {u"USB"_s, u"VID_0416"_s, u"USB Device VID_0416"_s},
        {u"OPOS"_s, u"Printer1"_s, u"OPOS Device Printer1"_s},
        {u"INI"_s, u"a"_s, u"INI a"_s},
        {u"DEV"_s, u"a"_s, u"Device"_s},
        {u"DLL"_s, u"dev.so"_s, u"DLL Device dev.so"_s},
        {u"xyz"_s, u"a"_s, u"Unknown [xyz]"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConnectionDescription(c.code, c.pars), c.expected) << c.code.toStdString();
}

TEST(PrnDevSet, RecordOperations)
{
    TPrnDevSet set;
    set.dvConPars = u"COM3,9600"_s;
    EXPECT_EQ(set.GetDevPar1(), u"COM3"_s);
    set.dvConPars.clear();
    EXPECT_EQ(set.GetDevPar1(), QString());

    set.dvID = u"*"_s;
    set.dvName = u"EP"_s;
    set.dvConType = u"NIC"_s;
    EXPECT_EQ(set.GetDevLogPar(), u"NIC  EP  *"_s);
    EXPECT_EQ(set.DevLogDescr(), u"No Connection"_s);

    set.dvConvertTextAndESC = true;
    set.Clear();
    EXPECT_TRUE(set.dvID.isEmpty());
    EXPECT_FALSE(set.dvConvertTextAndESC);
}

TEST(PrnDevSet, PasswordPiecesAreSecrets)
{
    struct Case
    {
        QString code;
        QString pars;
        QStringList expected;
    };
    // The text from the password's piece to the end too: a "," in the password cuts it.
    const Case cases[] = {
        {u"EML"_s,
         u"a@b.cz,c@d.cz,smtp,Tisk,user,=tajne$2C1,1"_s,
         {u"=tajne$2C1"_s, u"=tajne$2C1,1"_s, u"=tajne,1"_s, u"=tajne,1,1"_s, u"tajne,1,1"_s,
          u"tajne,1"_s}},
        {u"ftp"_s,
         u"ftp.cz,/in,user,=heslo,f.txt"_s,
         {u"=heslo"_s, u"=heslo,f.txt"_s, u"heslo,f.txt"_s, u"heslo"_s}},
        // The address with its folder, the login after it (as the FTP commands take them): the
        // password one piece early, where the text ends before the job's or reads as one.
        {u"FTP"_s, u"ftp.cz/in/,user,=Wq5Lmn8"_s, {u"=Wq5Lmn8"_s, u"Wq5Lmn8"_s}},
        {u"FTP"_s,
         u"ftp.cz/in/,user,=Wq5$2CLm,x.txt"_s,
         {u"x.txt"_s, u"=Wq5$2CLm"_s, u"=Wq5$2CLm,x.txt"_s, u"=Wq5,Lm"_s, u"=Wq5,Lm,x.txt"_s,
          u"Wq5,Lm,x.txt"_s, u"Wq5,Lm"_s}},
        // A folder piece and a login after it: the job's own pieces.
        {u"FTP"_s, u"ftp.cz/in/,sub,user,=heslo"_s, {u"=heslo"_s, u"heslo"_s}},
        // Asked from the user when used: nothing in the text.
        {u"FTP"_s, u"ftp.cz,/in,user,?,f.txt"_s, {}},
        {u"FTP"_s, u"ftp.cz,/in,user"_s, {}},
        {u"LAN"_s, u"1,2,3,=x,5,=y"_s, {}},
        // A "$" of the password itself: the piece is decoded once, as the print targets read it.
        {u"FTP"_s, u"ftp.cz,/in,user,=a$2441"_s, {u"=a$2441"_s, u"=a$41"_s, u"a$41"_s}},
        // The password of the server address's user-info part, whatever the password piece.
        {u"FTP"_s,
         u"ftp://pos:Adr1@ftp.cz:21,/in,user,=heslo"_s,
         {u"=heslo"_s, u"heslo"_s, u"Adr1"_s}},
        {u"FTP"_s, u"pos:a$2Cb@ftp.cz"_s, {u"a$2Cb"_s, u"a,b"_s}},
        {u"EML"_s, u"a@b.cz,c@d.cz,u:Mail2@smtp,Tisk,user,?"_s, {u"Mail2"_s}},
        {u"LAN"_s, u"u:x@1.2.3.4,9100"_s, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrnDevParamSecrets(c.code, c.pars), c.expected) << c.pars.toStdString();
}

TEST(PrnDevSet, PlainPasswordComesFromTheGivenDecoder)
{
    const TPrnDevPasswordDecoder reversed = [](QStringView Stored) {
        QString plain = Stored.toString();
        std::reverse(plain.begin(), plain.end());
        return plain;
    };
    EXPECT_EQ(PrnDevParamSecrets(u"FTP", u"ftp.cz,/in,user,ABCD", reversed),
              (QStringList{u"ABCD"_s, u"DCBA"_s}));
    // "?" is asked for when used: no decoder runs.
    int calls = 0;
    const TPrnDevPasswordDecoder counted = [&calls](QStringView) {
        ++calls;
        return u"x"_s;
    };
    EXPECT_TRUE(PrnDevParamSecrets(u"FTP", u"ftp.cz,/in,user,?", counted).isEmpty());
    EXPECT_EQ(PrnDevParamSecrets(u"FTP", u"ftp.cz,/in,user,$243F", counted),
              (QStringList{u"$243F"_s, u"$3F"_s, u"x"_s}));
    EXPECT_EQ(calls, 1);
}

TEST(PrnDevSet, SecretsMaskedWhileGuardLives)
{
    QString line = u"EML a,b,c,d,e,=tajne"_s;
    {
        const PrnDevParamSecretsGuard guard(u"EML", u"a,b,c,d,e,=tajne");
        QString masked = line;
        MaskLogSecrets(masked);
        EXPECT_FALSE(masked.contains(u"tajne"_s)) << masked.toStdString();
    }
    MaskLogSecrets(line);
    EXPECT_TRUE(line.contains(u"=tajne"_s));
}

// The login after an address with its folder: its password, in every spelling the text may give
// it (a "," or an apostrophe in it, "$" escapes), is the mask in the device's log text and in a
// later text that types it as the job reads it.
TEST(PrnDevSet, PasswordAfterAnAddressWithItsFolderIsMasked)
{
    const QString passwords[] = {u"Wq5Lmn8"_s,       u"Wq5,Lmn8"_s,        u"Wq'5L,mn8"_s,
                                 u"Wq5$2CLm$27n8"_s, u"Wq\"5''Lm$24n8 "_s, u"Wq5Lm/n8@x"_s};
    for (const QString &password : passwords) {
        for (const QString &lead :
             {u"pos:Qz7Kv9@ftp.cz/in/,user,="_s, u"ftp://pos:Qz7Kv9@ftp.cz:21/in/,user,="_s}) {
            const QString pars = lead + password;
            const PrnDevParamSecretsGuard guard(u"FTP", pars);
            QString shown = u"FTP "_s + pars + u" EP  *"_s;
            QString later = u"SETERROR=7#"_s + DecodeDollarText(password);
            MaskLogSecrets(shown);
            MaskLogSecrets(later);
            for (qsizetype i = 0; i + 3 <= password.size(); ++i) {
                const QStringView piece = QStringView(password).sliced(i, 3);
                EXPECT_FALSE(shown.contains(piece)) << shown.toStdString();
                EXPECT_FALSE(later.contains(piece)) << later.toStdString();
            }
        }
    }
}

TEST(ComPortName, PortNumbersFromText)
{
    struct Case
    {
        QString text;
        int32_t nr;
    };
    const Case cases[] = {
        {u"com12"_s, 12}, {u"COM3"_s, 3}, {u" COM 7 "_s, 7},
        {u"COM300"_s, 0}, {u"LPT1"_s, 0}, {u""_s, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComPortNrFromText(c.text), c.nr) << c.text.toStdString();
    EXPECT_EQ(ComPortNameFromParams(u"COM300,9600"), u"COM256"_s);
    EXPECT_EQ(ComPortName(4, true), u"\\\\.\\COM4"_s);
}
