#include "framework/commands/cmdsecrets.h"

#include "framework/base/logsecrets.h"
#include "framework/commands/cmdpars.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogSecrets();
        AddLogSecret(c.registered);
        EXPECT_EQ(ShownQZCmdLine(TQZCmdPars(), c.line), c.shown);
    }
    ClearLogSecrets();
}

} // namespace
