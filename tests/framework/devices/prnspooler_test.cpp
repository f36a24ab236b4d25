/*
 * Sends raw jobs to a CUPS scheduler of the test's own and compares the bytes that leave its
 * queues with those that went in. Three queues are set up once: "rawq" is the default, "other" is
 * a second target, and "held" is disabled so that its jobs stay queued. Printing goes on after the
 * call returns, so a test waits until the queue is idle before it reads the output. The mapping
 * from printer state reasons to status texts is checked without the scheduler.
 */
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/devices/prnspooler.h"

#include "framework/base/errorcodes.h"
#include "support/cupsserver.h"
#include "support/qtprinters.h"

#include <QDir>

#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One scheduler for the whole program: starting cupsd takes a while.
CupsServer &spoolerServer()
{
    // The static runs this block on the first call. When the scheduler does not run, the queues
    // are left out but the object is still returned, so SetUp can skip the test with its error
    // text.
    static const std::unique_ptr<CupsServer> server = [] {
        auto s = std::make_unique<CupsServer>();
        if (s->isRunning()) {
            s->addQueue(u"rawq"_s);
            s->addQueue(u"other"_s);
            s->addQueue(u"held"_s);
            s->disableQueue(u"held"_s);
            s->setDefault(u"rawq"_s);
        }
        return s;
    }();
    return *server;
}

class PrnSpooler : public ::testing::Test
{
protected:
    // A skip in SetUp also keeps the test body from running. The two output stores are emptied
    // because the tests compare a queue's whole output; "held" is not touched here.
    void SetUp() override
    {
        if (!spoolerServer().isRunning())
            GTEST_SKIP() << spoolerServer().error().toStdString();
        spoolerServer().clearOutput(u"rawq"_s);
        spoolerServer().clearOutput(u"other"_s);
    }
};

} // namespace

TEST(TestEnvironment, CTestSetsEveryVariable)
{
    // Both variables come from the test properties; run outside CTest there is nothing to check.
    if (!qEnvironmentVariableIsSet("TESSMAR_SOURCE_DIR"))
        GTEST_SKIP() << "not run by CTest";
    EXPECT_TRUE(QDir(qEnvironmentVariable("TESSMAR_SOURCE_DIR")).exists(u"CMakeLists.txt"_s));
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM"), u"offscreen"_s);
}

TEST_F(PrnSpooler, RawJobArrivesByteForByte)
{
    // Bytes the print-text pass made (ESC/POS, OEM text) pass unchanged, ANSI text is encoded.
    const QString data = u"\x1B@Příliš žluťoučký\x82\x9F\r\n\x1DV\x01"_s;
    TErr err;
    ASSERT_TRUE(PrintRawData(&err, data, u"rawq", u"Účtenka"));
    ASSERT_TRUE(spoolerServer().waitIdle(u"rawq"_s));
    // The expected bytes come from DeviceBytesFromText, so this checks that nothing changes them
    // on their way through the scheduler; it does not check the encoding itself.
    EXPECT_EQ(spoolerServer().output(u"rawq"_s), DeviceBytesFromText(data));
}

// A character without a byte in the device's code page is refused, not printed as "?".
TEST_F(PrnSpooler, TextWithoutItsBytesIsRefused)
{
    TErr err;
    err.DisableHandleClearError();
    EXPECT_FALSE(PrintRawData(&err, u"Cena 10 € ✓\r\n"_s, u"rawq", {}));
    EXPECT_EQ(err.XLastError(), cErrCodeBadDataDetail);
    // The error names the character at fault, the check mark U+2713, by its code point.
    EXPECT_TRUE(err.EStr().contains(u"U+2713"_s)) << err.EStr().toStdString();
    TErr fresh;
    ASSERT_TRUE(PrintRawData(&fresh, u"ok"_s, u"rawq", {})) << fresh.EStr().toStdString();
    ASSERT_TRUE(spoolerServer().waitIdle(u"rawq"_s));
    // The output is exactly "ok", which also shows that no part of the refused job, such as its
    // printable "Cena 10", reached the queue.
    EXPECT_EQ(spoolerServer().output(u"rawq"_s), "ok");
}

TEST_F(PrnSpooler, NamesForTheDefaultPrinterAndBadNames)
{
    struct Case
    {
        QString name;
        bool printed;
        QString queue; // where the job must land
    };
    // An empty name and "DEFAULT" in the listed spellings lead to the default queue. Names with
    // path parts, control characters, a query or 300 characters are refused, even where they start
    // with the existing queue "other".
    const Case cases[] = {
        {u""_s, true, u"rawq"_s},        {u"DEFAULT"_s, true, u"rawq"_s},
        {u"default"_s, true, u"rawq"_s}, {u"DeFault"_s, true, u"rawq"_s},
        {u"other"_s, true, u"other"_s},  {u"missing"_s, false, {}},
        {u"../other"_s, false, {}},      {u"other/x"_s, false, {}},
        {u"other\nx"_s, false, {}},      {u"oth\x01er"_s, false, {}},
        {u"other?x=1"_s, false, {}},     {QString(300, u'a'), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        spoolerServer().clearOutput(u"rawq"_s);
        spoolerServer().clearOutput(u"other"_s);
        TErr err;
        EXPECT_EQ(PrintRawData(&err, u"X", c.name, {}), c.printed);
        // PrinterExists has to agree with PrintRawData for each of these names.
        EXPECT_EQ(PrinterExists(c.name), c.printed);
        ASSERT_TRUE(spoolerServer().waitIdle(u"rawq"_s));
        ASSERT_TRUE(spoolerServer().waitIdle(u"other"_s));
        // Both queues are read in each round, so a job in the wrong queue is caught too. For a
        // refused name c.queue is empty and equals neither queue, so both outputs must be empty.
        for (const QString &queue : {u"rawq"_s, u"other"_s})
            EXPECT_EQ(spoolerServer().output(queue), queue == c.queue ? "X"_ba : QByteArray());
        // Control characters are blanked in error texts.
        if (!c.printed) {
            EXPECT_TRUE(err.EStr().contains(u"Nelze otevřít tiskárnu "_s))
                << err.EStr().toStdString();
            EXPECT_FALSE(err.EStr().contains(u'\n'));
        }
    }
    QString name;
    DefaultPrinterName(name);
    EXPECT_EQ(name, u"rawq"_s);
}

TEST_F(PrnSpooler, DocumentNamesFromOutsideStillPrint)
{
    // The name only titles the job: whatever it holds, the job goes out whole to its queue.
    const QString names[] = {
        u""_s,
        u"DEFAULT"_s,
        u"default"_s,
        QString(400, u'D'),
        QString(200, u'ž'),
        u"../etc/passwd"_s,
        u"a/b\\c"_s,
        u"line\r\nnext"_s,
        u"tab\there\x01\x7F"_s,
    };
    // The titles "DEFAULT" and "default" would lead to "rawq" if they were taken for a printer
    // name, and then "other" would stay empty. The 200 letters "ž" take 400 bytes in UTF-8, so
    // they test a length that differs in characters and bytes.
    for (const QString &name : names) {
        SCOPED_TRACE(name.left(30).toStdString());
        spoolerServer().clearOutput(u"other"_s);
        TErr err;
        EXPECT_TRUE(PrintRawData(&err, u"DOC", u"other", name)) << err.EStr().toStdString();
        ASSERT_TRUE(spoolerServer().waitIdle(u"other"_s));
        EXPECT_EQ(spoolerServer().output(u"other"_s), "DOC"_ba);
    }
}

TEST_F(PrnSpooler, PrinterStates)
{
    struct Case
    {
        QString name;
        bool result;
        bool ready;
        QString text;
    };
    // A disabled queue is still a printer that was found: "held" gives result true with ready
    // false. A name that cannot be opened gives false, and the text is still filled in.
    const Case cases[] = {
        {u"rawq"_s, true, true, u"Tiskárna připravena"_s},
        {u"held"_s, true, false, u"Tiskárna není připravena (1)"_s},
        {u"missing"_s, false, false, u"Tiskárna nenalezena"_s},
        {u""_s, true, true, u"Tiskárna připravena"_s},
        {u"dEFAULT"_s, true, true, u"Tiskárna připravena"_s},
        {u"held/../rawq"_s, false, false, u"Tiskárna nenalezena"_s},
        {u"rawq\r\n"_s, false, false, u"Tiskárna nenalezena"_s},
        {QString(300, u'h'), false, false, u"Tiskárna nenalezena"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TErr err;
        // ready and jobs start with values that differ from the expected ones, so a call that left
        // them untouched would fail.
        bool ready = !c.ready;
        int32_t jobs = -1;
        QString text;
        EXPECT_EQ(GetPrinterStatus(&err, c.name, ready, jobs, text), c.result);
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(jobs, 0);
        EXPECT_EQ(text, c.text);
        if (!c.result) {
            // Four characters of the name are enough: "rawq\r\n" is compared as "rawq", which
            // keeps the check apart from the way control characters are shown.
            EXPECT_TRUE(err.EStr().contains(u"Nelze otevřít tiskárnu "_s + c.name.left(4)))
                << err.EStr().toStdString();
        }
    }
}

TEST_F(PrnSpooler, QueuedJobsAreCountedAndWaitedFor)
{
    TErr err;
    // The queue is disabled, so both jobs stay in it and the count of 2 does not depend on timing.
    ASSERT_TRUE(PrintRawData(&err, u"1", u"held", {}));
    ASSERT_TRUE(PrintRawData(&err, u"2", u"held", {}));
    bool ready = true;
    int32_t jobs = 0;
    QString text;
    ASSERT_TRUE(GetPrinterStatus(&err, u"held", ready, jobs, text));
    EXPECT_EQ(jobs, 2);
    QString errText;
    // Below one step with jobs queued: at once.
    EXPECT_FALSE(WaitForEmptySpooler(u"held", errText, 100));
    EXPECT_EQ(errText, u"V tisk. frontě zůstává 2 tisků [held]"_s);
    // The limit decides which text the caller gets: 100 reports the number of waiting jobs, 300
    // reports that the printer is not ready.
    EXPECT_FALSE(WaitForEmptySpooler(u"held", errText, 300));
    EXPECT_EQ(errText, u"Tiskárna není připravena [held]"_s);
    // A printer that cannot be opened passes.
    EXPECT_TRUE(WaitForEmptySpooler(u"missing", errText, 300));
    // SetUp does not clear "held", so the jobs are removed here; PrinterStates expects 0 jobs in
    // that queue.
    spoolerServer().cancelAll(u"held"_s);
}

TEST(PrnSpoolerStatus, ReasonsMapToTheStatusTexts)
{
    struct Case
    {
        bool stopped;
        QStringList reasons;
        QString text;
    };
    // A reason may come with or without an ending: "door-open" and "door-open-error" give the same
    // text. When several apply, one text is chosen: an open door goes before a paper jam, even on
    // a stopped printer.
    const Case cases[] = {
        {true, {}, u"Tiskárna není připravena (1)"_s},
        {false, {u"offline-report"_s}, u"Tiskárna je offline"_s},
        {false, {u"media-empty-error"_s}, u"V tiskárně není papír"_s},
        {false, {u"media-needed"_s}, u"V tiskárně není papír"_s},
        {false, {u"media-jam"_s}, u"V tiskárně je zaseknutý papír"_s},
        {false, {u"door-open-error"_s}, u"Tiskárna má otevřený kryt"_s},
        {true, {u"door-open"_s, u"media-jam"_s}, u"Tiskárna má otevřený kryt"_s},
        {false,
         {u"toner-low-warning"_s, u"cups-waiting-for-job-completed"_s},
         u"Tiskárna není připravena (2)"_s},
        {true, {u"paused"_s}, u"Tiskárna není připravena (1)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reasons.join(u',').toStdString());
        const uint32_t status = PrnSpoolerStatusWord(c.stopped, c.reasons);
        ASSERT_NE(status, 0u);
        EXPECT_EQ(PrnSpoolerStatusText(status), c.text);
    }
    // Low toner alone is no fault and gives 0. In the table above it appears beside
    // "cups-waiting-for-job-completed", so that second reason is what makes the status nonzero
    // there.
    EXPECT_EQ(PrnSpoolerStatusWord(false, {u"toner-low-warning"_s}), 0u);
}

TEST_F(PrnSpooler, WdiDeviceSendsRawJobs)
{
    TErr err;
    TPrnDeviceVCL device(&err);
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"WDI"_s, u"other"_s, u"ABC\x1B"_s), u"OK"_s);
    ASSERT_TRUE(spoolerServer().waitIdle(u"other"_s));
    EXPECT_EQ(spoolerServer().output(u"other"_s), "ABC\x1B"_ba);
    // No name: the default printer.
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"WDI"_s, {}, u"D"_s), u"OK"_s);
    ASSERT_TRUE(spoolerServer().waitIdle(u"rawq"_s));
    EXPECT_EQ(spoolerServer().output(u"rawq"_s), "D"_ba);
    const QString missing = device.ProcessDataEasy(nullptr, u"WDI"_s, u"missing"_s, u"D"_s);
    // A job that failed is answered with a text starting with "1" in place of "OK", and the
    // printer's name stands in brackets.
    EXPECT_TRUE(missing.startsWith(u'1')) << missing.toStdString();
    EXPECT_TRUE(missing.contains(u"Tiskárna není připravena [missing]"_s)) << missing.toStdString();
}
