#include "framework/commands/cmdsecrets.h"

#include "framework/base/logsecrets.h"
#include "framework/commands/cmdpars.h"
#include "framework/text/dollarescapes.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <random>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// The pieces of three characters or more, holding a letter, of a password as a text may spell
// it: as written and with its "$" escapes read, its quotes doubled once or twice, its "," as "#".
QSet<QString> pieces(const QString &Password)
{
    QStringList forms;
    for (const QString &read : {Password, DecodeDollarText(Password)}) {
        const QString doubled = QString(read).replace(u"\""_s, u"\"\""_s);
        forms << read << doubled << QString(doubled).replace(u"\""_s, u"\"\""_s);
    }
    for (qsizetype i = 0, n = forms.size(); i < n; ++i)
        forms << QString(forms[i]).replace(u',', u'#');
    QSet<QString> found;
    for (const QString &form : forms) {
        for (qsizetype from = 0; from < form.size(); ++from) {
            for (qsizetype size = 3; from + size <= form.size(); ++size) {
                const QString piece = form.mid(from, size);
                if (std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.isLetter(); }))
                    found.insert(piece);
            }
        }
    }
    return found;
}

// A line as its log shows it: a password is the mask whole, whatever quotes, "," or a device's
// own split cut it, and the rest of the line stays as written.
TEST(CmdSecrets, ALineShowsEachPasswordWholeAsTheMask)
{
    struct Case
    {
        const char *name;
        // A password the run knows already (a login), or none.
        QString registered;
        QString line;
        QString shown;
    } const cases[] = {
        {"a login in quotes, its quotes doubled, cut at its comma", u"Qu\"\"ot3,Lgn9"_s,
         u"SETERROR(7,\"Qu\"\"ot3,Lgn9\")"_s, u"SETERROR(7,\"***\")"_s},
        {"two commas in a row", u"a\"b\"\"c,d,,e"_s, u"SETERROR(7,\"a\"b\"\"c,d,,e\")"_s,
         u"SETERROR(7,\"***\")"_s},
        {"in apostrophes", u"Ap\"o,s7x"_s, u"SETERROR(7,'Ap\"o,s7x')"_s, u"SETERROR(7,'***')"_s},
        {"apostrophes in it", u",'',q"_s, u"SETERROR(7,\",'',q\")"_s, u"SETERROR(7,\"***\")"_s},
        {"cut at \"#\"", u"Ab#Cd$0DEf"_s, u"SETERROR=7#Ab#Cd$0DEf"_s, u"SETERROR=7#***"_s},
        {"a text that only holds a piece of it", u"Qu\"\"ot3,Lgn9"_s, u"SETERROR(7,Lgn9)"_s,
         u"SETERROR(7,Lgn9)"_s},
        {"a device's password with an apostrophe",
         {},
         u"DEV_SEND(FTP,'h:1,/in/,user,=Pq\"w,e'r;t Zx',hello)"_s,
         u"DEV_SEND(FTP,'h:1,/in/,user,***)"_s},
        {"a device's password with commas",
         {},
         u"DEV_SEND(FTP,'h:1,/in/,user,=a\"b\"\"c,d,,e',hello)"_s,
         u"DEV_SEND(FTP,'h:1,/in/,user,***',hello)"_s},
        {"a mail device's password, the pieces before it kept",
         {},
         u"DEV_SEND(EML,'a@b.cz,c@d.cz,h:25,Predmet,pos,=M,l''8',x)"_s,
         u"DEV_SEND(EML,'a@b.cz,c@d.cz,h:25,Predmet,pos,***',x)"_s},
        {"a device server's password with a comma",
         {},
         u"DEV_SEND(FTP,'pos:Pw,x@h:1,/in/,user,=Qx',hello)"_s,
         u"DEV_SEND(FTP,'pos:***@h:1,/in/,***',hello)"_s},
        {"a device server's password with a \"/\"",
         {},
         u"DEV_SEND(FTP,'pos:Pw/x9@h:1,/in/,user,=Qx',hello)"_s,
         u"DEV_SEND(FTP,'pos:***@h:1,/in/,user,***',hello)"_s},
        {"a password the device asks for",
         {},
         u"DEV_SEND(FTP,'h:1,/in/,user,?',hello)"_s,
         u"DEV_SEND(FTP,'h:1,/in/,user,?',hello)"_s},
        {"an apostrophe in an address's password",
         {},
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:qjz'@h/in/\",pos,=Xk9)"_s,
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:***@h/in/\",pos,***)"_s},
        {"the same address not quoted",
         {},
         u"FTP_UPLOADFILE(a.txt,ftp://pos:qjz'@h/in/,pos,=Xk9)"_s,
         u"FTP_UPLOADFILE(a.txt,ftp://pos:***@h/in/,pos,***)"_s},
        {"a \"/\" in an address's password",
         {},
         u"FTP_UPLOADFILE(a.txt,ftp://pos:ab/cd9xyz@h:1/in/,pos,=Qx)"_s,
         u"FTP_UPLOADFILE(a.txt,ftp://pos:***@h:1/in/,pos,***)"_s},
        {"a \"\\\" in an address's password",
         {},
         u"FTP_UPLOADFILE(a.txt,ftp://pos:ab\\cd9xyz@h:1/in/,pos,=Qx)"_s,
         u"FTP_UPLOADFILE(a.txt,ftp://pos:***@h:1/in/,pos,***)"_s},
        // The "," cuts the call form: the command takes the user for the password, and the
        // password the user meant is the parameter after the user.
        {"a \"/\" and a comma in an address's password",
         {},
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Qj/X,jw@h:1/in/,pos,=Qx)"_s,
         u"FTP_UPLOADFILE(a.txt,ftp://pos:***@h:1/in/,***,***)"_s},
        {"a comma in an address's folder",
         {},
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Ab9@h:1/in/a,b/,pos,=Qz7Kv9,1)"_s,
         u"FTP_UPLOADFILE(a.txt,ftp://pos:***@h:1/in/a,b/,***,***,1)"_s},
        {"an apostrophe in a quoted address with commas, and the password after it",
         {},
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:,,@'@h:21/in@ab/a,a/\",pos,=Wq7Zx4Rk)"_s,
         u"FTP_UPLOADFILE(a.txt,***)"_s},
        {"a device's text that the server's password closed early",
         {},
         u"DEV_SEND(FTP,'pos:Qz7',Kv9Wx@h:1/in/,user,=Wq5Lmn8',hello)"_s,
         u"DEV_SEND(FTP,'pos:***@h:1/in/,user,***)"_s},
        // Where an apostrophe leaves the split unknown, the secret runs to the parameters' end.
        {"a doubled quote, a comma and an apostrophe in a quoted address",
         {},
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:Ab\"\"w,cd'9@h:1/in/\",pos,=Qx)"_s,
         u"FTP_UPLOADFILE(a.txt,***)"_s},
        {"a comma before an apostrophe in a quoted address",
         {},
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:,qjz'Kx9W@h/in/\",pos,=x)"_s,
         u"FTP_UPLOADFILE(a.txt,***)"_s},
        {"a device's password with an apostrophe before a comma",
         {},
         u"DEV_SEND(FTP,'h:1,/in/,user,=Wq',zy8Lm',hello)"_s,
         u"DEV_SEND(FTP,'h:1,/in/,user,***)"_s},
        {"a device's password closed by its own apostrophe",
         {},
         u"DEV_SEND(FTP,'h:1,/in/,user,=',Z$Z,'',hello)"_s,
         u"DEV_SEND(FTP,'h:1,/in/,user,***',hello)"_s},
        {"a device's password before a text in apostrophes",
         {},
         u"DEV_SEND(FTP,'h:1,/in/,user,=Pw',k,'x')"_s,
         u"DEV_SEND(FTP,'h:1,/in/,user,***')"_s},
        {"apostrophes and commas of a login that no text spells so", u"'',''Kx9W''',',"_s,
         u"SETERROR(7,\"'',''Kx9W''',',\")"_s, u"SETERROR(7,\"***\")"_s},
        {"a login ending in a comma", u"Kx9W*,"_s, u"SETERROR(7,\"Kx9W*, \")"_s,
         u"SETERROR(7,\"***\")"_s},
        {"a login in apostrophes, its own written twice", u"X'jW','q"_s,
         u"SETERROR(7,'X''jW'',''q ')"_s, u"SETERROR(7,'***')"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogSecrets();
        AddLogSecret(c.registered);
        EXPECT_EQ(ShownQZCmdLine(TQZCmdPars(), c.line), c.shown);
    }
    ClearLogSecrets();
}

// What a line shows as the mask is a secret of the lines after it, whole as the user wrote it:
// a device's password that an apostrophe or a "," cut, an address's password holding a "/".
TEST(CmdSecrets, WhatALineMasksIsTheMaskInTheLinesAfterIt)
{
    struct Case
    {
        const char *name;
        QString line;
        QString later;
        QString shown;
    } const cases[] = {
        {"a device password cut by an apostrophe, in quotes",
         u"DEV_SEND(FTP,'h:1,/in/,user,=Wq',zy8Lm',hello)"_s, u"SETERROR(7,\"Wq',zy8Lm\")"_s,
         u"SETERROR(7,\"***\")"_s},
        {"the same in a text as written", u"DEV_SEND(FTP,'h:1,/in/,user,=Wq',zy8Lm',hello)"_s,
         u"STR_UPPERCASE(a Wq',zy8Lm b)"_s, u"STR_UPPERCASE(a *** b)"_s},
        {"its apostrophe written twice", u"DEV_SEND(FTP,'h:1,/in/,user,=Wq'',zy8Lm',hello)"_s,
         u"STR_UPPERCASE(a Wq',zy8Lm b)"_s, u"STR_UPPERCASE(a *** b)"_s},
        {"a device password cut by a comma", u"DEV_SEND(FTP,'h:1,/in/,user,=Vp,ty5Rn',hello)"_s,
         u"SETERROR(7,\"Vp,ty5Rn\")"_s, u"SETERROR(7,\"***\")"_s},
        {"an address's password holding a \"/\"",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:ab/cd9xyz@h:1/in/,pos,=Qx)"_s,
         u"STR_UPPERCASE(a ab/cd9xyz b)"_s, u"STR_UPPERCASE(a *** b)"_s},
        {"a device server's password with its apostrophe written twice, typed so",
         u"DEV_SEND(FTP,'pos:q,/X,/Z\"\"'',q @h:1/in/,user,=Kk',hello)"_s,
         u"STR_UPPERCASE(a q,/X,/Z\"\"'',q  b)"_s, u"STR_UPPERCASE(***)"_s},
        // A device describes its server up to the first ",".
        {"a device server's password cut by an apostrophe and a comma",
         u"DEV_SEND(FTP,'pos:qZ'V,V\\Z@h:1/in/,user,=Kk',hello)"_s, u"STR_UPPERCASE(a qZ'V b)"_s,
         u"STR_UPPERCASE(a *** b)"_s},
        {"the password after an address that a comma in its password cut",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Ab,cd@h:1/in/,pos,=Qz7Kv9)"_s,
         u"STR_UPPERCASE(a Qz7Kv9 b)"_s, u"STR_UPPERCASE(a *** b)"_s},
    };
    // The later line as the log writes it: shown from its marks, then searched for secrets.
    const auto logged = [](const QString &Line) {
        QString text = ShownQZCmdLine(TQZCmdPars(), Line);
        MaskLogSecrets(text);
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogSecrets();
        TQZCmdPars pars;
        pars.FillFromData(c.line);
        MarkQZCmdLineSecrets(pars);
        EXPECT_EQ(logged(c.later), c.shown);
        // A line given with -cmd registers the same before the run.
        ClearLogSecrets();
        pars.FillFromData(c.line);
        AddQZCmdLineSecrets(pars);
        EXPECT_EQ(logged(c.later), c.shown);
    }
    ClearLogSecrets();
}

// Random passwords made of the characters that quote or cut a line, in every spelling a user
// gives a password: no text made of the line (the line as written, as rebuilt, each parameter
// that is not marked) shows a piece of one once the log has masked it.
TEST(CmdSecrets, RandomPasswordsInEverySpellingLeaveNoPiece)
{
    std::mt19937 random(20261216);
    // Letters that no other text of the lines holds.
    const QString letters = u"QXZJWqxj"_s;
    const QStringList marks{u"\""_s,  u"\"\""_s,  u","_s,   u"'"_s,  u"''"_s, u"#"_s,
                            u"$"_s,   u" "_s,     u";"_s,   u"',"_s, u",'"_s, u"\"'"_s,
                            u"'\""_s, u"\"\"'"_s, u"/"_s,   u"\\"_s, u",/"_s, u"@"_s,
                            u"$27"_s, u"$2C"_s,   u"$24"_s, u":"_s};
    const auto letter = [&] { return letters[qsizetype(random() % letters.size())]; };
    const auto password = [&] {
        QString text;
        const int parts = 1 + int(random() % 4);
        for (int i = 0; i < parts; ++i) {
            if (random() % 3 != 0)
                text += letter();
            text += marks[qsizetype(random() % marks.size())];
            if (random() % 2 != 0)
                text += letter();
        }
        if (random() % 4 == 0)
            text += u' ';
        return text;
    };
    const auto apos = [](const QString &Text) {
        return u'\'' + QString(Text).replace(u"'"_s, u"''"_s) + u'\'';
    };
    const auto quoted = [](const QString &Text) {
        return u'"' + QString(Text).replace(u"\""_s, u"\"\""_s) + u'"';
    };
    struct Spelling
    {
        const char *name;
        bool login;
        std::function<QString(const QString &)> line;
        // What the line writes before the generated password, as part of it.
        QString lead = {};
    };
    const Spelling spellings[] = {
        {"login", false, [](const QString &P) { return u"LOGINPASS="_s + P; }},
        {"text in quotes", true,
         [](const QString &P) { return u"SETERROR(7,\""_s + P + u"\")"_s; }},
        {"text in apostrophes", true,
         [&](const QString &P) { return u"SETERROR(7,"_s + apos(P) + u')'; }},
        {"text as written", true, [](const QString &P) { return u"SETERROR=7#"_s + P; }},
        {"upload password", false,
         [&](const QString &P) {
             return u"FTP_UPLOADFILE(a.txt,h:1/in/,pos,"_s + apos(u'=' + P) + u')';
         }},
        {"folder password", false,
         [&](const QString &P) {
             return u"FTP_UPLOADFOLDER(b,h:1/in/,pos,"_s + apos(u'=' + P) + u')';
         }},
        {"address", false,
         [](const QString &P) {
             return u"FTP_UPLOADFILE(a.txt,ftp://pos:"_s + P + u"@h:1/in/,pos,=Kk)"_s;
         }},
        {"quoted address", false,
         [&](const QString &P) {
             return u"FTP_UPLOADFILE(a.txt,"_s + quoted(u"ftp://pos:"_s + P + u"@h:1/in/"_s) +
                    u",pos,=Kk)"_s;
         }},
        {"address in quotes as written", false,
         [](const QString &P) {
             return u"FTP_UPLOADFILE(a.txt,\"ftp://pos:"_s + P + u"@h:1/in/\",pos,=Kk)"_s;
         }},
        // a password that looks like a host part and a folder, or a port and a folder
        {"address with an \"@\" and a \"/\"", false,
         [](const QString &P) {
             return u"FTP_UPLOADFILE(a.txt,ftp://pos:"_s + P + u"@b/"_s + P +
                    u"@h:1/in/,pos,=Kk)"_s;
         }},
        {"address with a port-like password", false,
         [](const QString &P) {
             return u"FTP_UPLOADFILE(a.txt,ftp://pos:"_s + P + u"@h:1/in/,pos,=Kk)"_s;
         },
         u"12/"_s},
        {"mail device", false,
         [&](const QString &P) {
             return u"DEV_SEND(EML,"_s + apos(u"a@b.cz,c@d.cz,h:25,Pr,pos,="_s + P) + u",k)"_s;
         }},
        {"ftp device", false,
         [&](const QString &P) {
             return u"DEV_SEND(FTP,"_s + apos(u"h:1,/in/,user,="_s + P) + u",hello)"_s;
         }},
        {"ftp device as written", false,
         [](const QString &P) { return u"DEV_SEND(FTP,'h:1,/in/,user,="_s + P + u"',hello)"_s; }},
        {"ftp device server", false,
         [&](const QString &P) {
             return u"DEV_SEND(FTP,"_s + apos(u"pos:"_s + P + u"@h:1,/in/,user,=Kk"_s) +
                    u",hello)"_s;
         }},
        {"ftp device server as written", false,
         [](const QString &P) {
             return u"DEV_SEND(FTP,'pos:"_s + P + u"@h:1/in/,user,=Kk',hello)"_s;
         }},
        // a server written with its folder: the login and the password follow it
        {"ftp device after a folder", false,
         [&](const QString &P) {
             return u"DEV_SEND(FTP,"_s + apos(u"pos:Kk@h:1/in/,user,="_s + P) + u",hello)"_s;
         }},
        {"ftp device after a folder as written", false,
         [](const QString &P) {
             return u"DEV_SEND(FTP,'pos:Kk@h:1/in/,user,="_s + P + u"',hello)"_s;
         }},
        {"ftp device after a folder in no quotes", false,
         [](const QString &P) {
             return u"DEV_SEND(FTP,pos:Kk@h:1/in/,user,="_s + P + u",hello)"_s;
         }},
        {"spreadsheet passwords", false,
         [&](const QString &P) {
             return u"FIL_CSV2XLS(a.csv,b.xls,,,"_s + apos(P) + u',' + apos(P) + u')';
         }},
        {"spreadsheet password", false,
         [&](const QString &P) { return u"FIL_XLS2CSV(b.xls,c.csv,,,"_s + apos(P) + u')'; }},
        {"encoded text", false,
         [&](const QString &P) { return u"INT_ENCODETXT("_s + apos(P) + u')'; }},
    };
    SetQZCmdWholeSecretCommands(
        [](QStringView Group, QStringView Cmd) { return Group.isEmpty() && Cmd == u"LOGINPASS"; });
    int failures = 0;
    for (int round = 0; round < 400 && failures < 5; ++round) {
        const QString generated = password();
        for (const Spelling &s : spellings) {
            const QString p = s.lead + generated;
            // A password parameter that begins with "@" names a stored secret.
            const std::string_view name(s.name);
            if (p.startsWith(u'@') && name.find("address") == name.npos &&
                name.find("server") == name.npos)
                continue;
            const QSet<QString> shown = pieces(p);
            ClearLogSecrets();
            TQZCmdPars pars;
            if (s.login) {
                // As the login registers its password: the line as written and as cut.
                pars.FillFromData(QStringView(u"LOGINPASS="_s + p).trimmed());
                for (const QString &text :
                     {pars.CmdParOri(1), pars.GetCmdPar(1), pars.AllParamsPrepared(),
                      pars.OriginalParsText(1, pars.Count() - 1)})
                    AddQZCmdSecretValue(text);
            }
            const QString line = s.line(p);
            pars.FillFromData(QStringView(line).trimmed());
            AddQZCmdLineSecrets(pars);
            MarkQZCmdSecretParams(pars);
            QStringList texts{ShownQZCmdLine(pars, line), pars.ShownParamsAndCmdPrepared()};
            texts << MaskedCSVField(texts[1]);
            for (int i = 1; i < pars.Count(); ++i) {
                if (!pars.IsParSecret(i))
                    texts << pars.GetCmdPar(i) << pars.CmdParOri(i);
            }
            // The password as the user meant it, typed in the texts of later lines (a login's
            // are the spellings after it; a shorter one is left to the marks).
            if (!s.login && std::string_view(s.name) != "login" && p.size() >= 3) {
                for (const QString &later :
                     {u"SETERROR(7,\""_s + p + u"\")"_s, u"STR_UPPERCASE(a "_s + p + u" b)"_s})
                    texts << ShownQZCmdLine(TQZCmdPars(), later);
            }
            for (QString &text : texts) {
                MaskLogSecrets(text);
                for (const QString &piece : shown) {
                    if (!text.contains(piece))
                        continue;
                    ADD_FAILURE() << s.name << " [" << p.toStdString() << "] " << line.toStdString()
                                  << ": " << piece.toStdString() << " in " << text.toStdString();
                    ++failures;
                    break;
                }
            }
        }
    }
    SetQZCmdWholeSecretCommands(nullptr);
    ClearLogSecrets();
}

} // namespace

// Command names are matched as the general comparison matches them but for case, also where a
// character outside ASCII folds to an ASCII one.
TEST(CmdSecrets, SecretParamsAreFoundByTheNameButForCase)
{
    struct Case
    {
        QString group;
        QString cmd;
        QList<int> expected;
    } cases[] = {
        {u"INT"_s, u"ENCODETXT"_s, {1}},  {u"int"_s, u"EncodeTxt"_s, {1}},
        {u"fil"_s, u"csv2xls"_s, {5, 6}}, {u"fil"_s, u"xl\u017F2c\u017Fv"_s, {5}},
        {u"STR"_s, u"ENCODETXT"_s, {}},   {u"INT"_s, u"ENCODETX"_s, {}},
        {u"INT"_s, u"ENCODETXT2"_s, {}},  {u"\u00CDNT"_s, u"ENCODETXT"_s, {}},
        {{}, u"UPLOADFILE"_s, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QZCmdSecretParams(c.group, c.cmd), c.expected)
            << c.group.toStdString() << "." << c.cmd.toStdString();
    }
}
