#include "app/cmdlogline.h"
#include "framework/base/logsecrets.h"
#include "framework/text/csvprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

TEST(CmdLogLine, CodesInFiveDigitsWithTheMinusInFront)
{
    struct Case
    {
        int32_t code;
        QString text;
    } cases[] = {{0, u"00000"_s},
                 {104, u"00104"_s},
                 {14006, u"14006"_s},
                 {-1, u"-0001"_s},
                 {-12345, u"-12345"_s},
                 {10001234, u"10001234"_s},
                 {INT32_MIN, u"-2147483648"_s}};
    for (const Case &c : cases) {
        EXPECT_EQ(FormatCmdLogCode(c.code), c.text) << c.code;
        EXPECT_EQ(CmdLogCodeSize(c.code), c.text.size()) << c.code;
    }
}

TEST(CmdLogLine, FieldsLoseLineBreaksAndAreQuotedWhenNeeded)
{
    EXPECT_EQ(CmdLogLine(u"CMD", 104, u"A=1;2", u"[104]:line\r\none"),
              u"CMD;00104;\"A=1;2\";[104]:lineone"_s);
    EXPECT_EQ(CmdLogLine(u"CMD", 0, u"say \"hi\"", u"OK"), u"CMD;00000;\"say \"\"hi\"\"\";OK"_s);
    EXPECT_EQ(CmdLogLine(u"END", 0, u"Konec", u""), u"END;00000;Konec;"_s);
}

// A secret holding a quote, ";", a line break or "," is masked in every spelling a field gives
// it (a line break taken out, "," written as "#" by a rebuilt line), and each line still reads
// back as its four fields.
TEST(CmdLogLine, SecretsAreMaskedBeforeTheFieldsAreQuoted)
{
    const QStringList secrets{u"a\"b"_s, u"c;d"_s,      u"x\"\"y;z"_s, u"q\"r;s"_s,
                              u",bpw"_s, u"pa\r\nss"_s, u"e,f\"g\nh"_s};
    // Only these (an earlier test's may still be registered).
    ClearLogSecrets();
    for (const QString &secret : secrets)
        AddLogSecret(secret);
    struct Case
    {
        QString label;
        QString text;
    } const cases[] = {
        {u"LOGINPASS=a\"b"_s, u"OK"_s},
        // A line that quotes the secret: its quotes are doubled once more by the field.
        {u"FTP_UPLOADFILE(a.txt,srv/,pos,\"a\"\"b\")"_s, u"[101]:\"a\"\"b\""_s},
        {u"LOGINPASS=c;d"_s, u"\"c;d\";c;d"_s},
        {u"LOGINPASS=x\"\"y;z"_s, u"\"x\"\"\"\"y;z\""_s},
        // Not the secret, but the field doubles its quote into the secret's spelling.
        {u"x\"y;z"_s, u"OK"_s},
        {u"q\"r;s"_s, u"\"q\"\"r;s\" q\"r;s"_s},
        {u"\"\r\n;"_s, u"a\"b\r\nc;d"_s},
        {u"DEV_SEND=EML#a@b.cz,c@d.cz,srv,Subj,user,=pa\r\nss#x"_s, u"OK"_s},
        {u"SETERROR=7#\"#bpw\""_s, u"[7]:\""_s},
        {u"X=e#f\"g\nh"_s, u"e,f\"g\nh\r\n"_s},
    };
    for (const Case &c : cases) {
        const QString line = CmdLogLine(u"CMD", 14006, c.label, c.text);
        QStringList cells;
        CSVSplitLine(line, cells);
        ASSERT_EQ(cells.size(), 4) << qPrintable(line);
        EXPECT_EQ(cells[0], u"CMD"_s);
        EXPECT_EQ(cells[1], u"14006"_s);
        for (const QString &secret : secrets) {
            QString quoted = QString(secret).replace(u"\""_s, u"\"\""_s);
            quoted.remove(u'\r');
            quoted.remove(u'\n');
            for (const QString &spelling : {quoted, QString(quoted).replace(u',', u'#')})
                EXPECT_FALSE(line.contains(spelling))
                    << qPrintable(secret) << " in " << qPrintable(line);
            for (const QString &cell : cells)
                EXPECT_FALSE(cell.contains(secret))
                    << qPrintable(secret) << " in " << qPrintable(cell);
        }
    }
    for (const QString &secret : secrets)
        RemoveLogSecret(secret);
    EXPECT_FALSE(HasLogSecrets());
    // Without secrets the fields are as before.
    EXPECT_EQ(CmdLogLine(u"CMD", 0, u"LOGINPASS=a\"b", u"OK"),
              u"CMD;00000;\"LOGINPASS=a\"\"b\";OK"_s);
}

// A field its caller found free of secrets is the field the line would make of it anyway.
TEST(CmdLogLine, AFieldFoundFreeIsTheFieldAsMasked)
{
    ClearLogSecrets();
    AddLogSecret(u"tajne"_s);
    const QString labels[] = {u"STR_UPPERCASE=abc1"_s, u"LOGINPASS=tajne"_s, u"A=1;2"_s,
                              u"say \"hi\""_s,         u"x\r\ny"_s,          u""_s};
    for (const QString &l : labels) {
        const QString result = l.isEmpty() ? u"OK"_s : l;
        uint32_t facts = 0;
        if (!ShowsLogSecret(l))
            facts |= clfLabelFree;
        if (!ShowsLogSecret(result))
            facts |= clfTextFree;
        QString line;
        AppendCmdLogLine(line, u"CMD", 0, l, result, facts);
        EXPECT_EQ(line, CmdLogLine(u"CMD", 0, l, result)) << qPrintable(l);
    }
    RemoveLogSecret(u"tajne"_s);
    EXPECT_FALSE(HasLogSecrets());
}

// A buffer that held a longer line before keeps nothing of it, quoted or not.
TEST(CmdLogLine, AReusedBufferHoldsOnlyTheNewLine)
{
    struct Case
    {
        QString label;
        QString text;
    } cases[] = {{u"A=1"_s, u"OK"_s}, {u"A=1;2"_s, u"[104]:line\r\none"_s}, {u""_s, u""_s}};
    for (const Case &c : cases) {
        QString line = u"CMD;00000;STR_UPPERCASE=a much longer command than this one;OK"_s;
        SetCmdLogLine(line, u"CMD", 104, c.label, c.text);
        EXPECT_EQ(line, CmdLogLine(u"CMD", 104, c.label, c.text)) << qPrintable(c.label);
    }
}

// Every length around the blocks of eight, with a character that is no plain ASCII field
// character at each place, answers as one character at a time does, and a plain text's bytes are
// its own.
TEST(CmdLogLine, APlainAsciiFieldIsFoundAtEveryLengthAndPlace)
{
    const char16_t notPlain[] = {u'\r', u'\n', u'"', u';', 0x80, 0xFF, 0x100, 0x0A0D, 0xFF0D};
    const auto plain = [](const QString &Text) {
        return std::all_of(Text.begin(), Text.end(),
                           [](QChar c) { return c.unicode() < 0x80 && IsCmdLogFieldChar(c); });
    };
    for (qsizetype size = 0; size <= 25; ++size) {
        QString text;
        for (qsizetype i = 0; i < size; ++i)
            text += QChar(char16_t(u' ' + (i * 7) % 95));
        text.replace(u';', u'a').replace(u'"', u'b');
        QByteArray out(size, '\0');
        ASSERT_TRUE(PutPlainAsciiCmdLogField(text, out.data())) << size;
        EXPECT_EQ(out, text.toLatin1()) << size;
        for (qsizetype at = 0; at < size; ++at) {
            for (const char16_t c : notPlain) {
                QString changed = text;
                changed[at] = QChar(c);
                EXPECT_EQ(PutPlainAsciiCmdLogField(changed, out.data()), plain(changed))
                    << size << " " << at << " " << int(c);
            }
        }
    }
}
