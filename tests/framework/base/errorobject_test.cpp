/*
 * Exercises the error object that collects errors, composes their texts and reports them through
 * callbacks. An added error goes into the current fields (first and last code, two accumulated
 * texts, counters) and into general fields that outlive a clear; handling shows the collected text
 * once and then clears the current fields. The fixture installs callbacks that write one line per
 * call into a shared recorder, and the tests compare those lines and the object's fields. Further
 * tests cover backup and restore, exceptions, errno, the process-wide object and adding from
 * several threads.
 */
#include "framework/base/errorobject.h"

#include "framework/base/apputils.h"
#include "framework/text/compatcodes.h"

#include "support/qtprinters.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What the callbacks received, one line per call.
struct Calls
{
    std::mutex lock;
    QStringList lines;
    // Not reset by take(), so it can still be checked after the lines have been fetched.
    ObjectRef lastSender;
    void add(ObjectRef sender, const QString &line)
    {
        std::lock_guard guard(lock);
        lastSender = sender;
        lines << line;
    }
    // Returns the recorded lines and empties the list in one locked step, so each check sees only
    // the calls made since the previous one.
    QStringList take()
    {
        std::lock_guard guard(lock);
        return std::exchange(lines, {});
    }
};
Calls gCalls;
// Set by a test that wants the error callback to add and handle another error.
TErr *gNestedErr = nullptr;

// Records the call as code, message, title and the two flags, which lets a test compare whole
// calls as strings.
void onError(ObjectRef Sender, int32_t ErrCode, const QString &Msg, const QString &aTitle,
             bool prnerror, bool fGetStrFromErr)
{
    gCalls.add(Sender, u"error %1|%2|%3|%4|%5"_s.arg(ErrCode)
                           .arg(Msg, aTitle)
                           .arg(int(prnerror))
                           .arg(int(fGetStrFromErr)));
    // The pointer is cleared before the nested add, so a second entry into this callback could not
    // add yet another error and recurse without end.
    if (TErr *nested = std::exchange(gNestedErr, nullptr))
        nested->AddError(nullptr, 133, u"nested", true, false);
}
void onInfo(ObjectRef Sender, const QString &aMsg, const QString &aTitle, const QString &aMsgData,
            const QString &aDisplayOptions)
{
    gCalls.add(Sender, u"info %1|%2|%3|%4"_s.arg(aMsg, aTitle, aMsgData, aDisplayOptions));
}
void onLog(ObjectRef Sender, int32_t ErrNr, const QString &What)
{
    gCalls.add(Sender, u"log %1|%2"_s.arg(ErrNr).arg(What));
}

// Gives each test a fresh TErr wired to the recording callbacks. Compatibility codes are not part
// of that object, so they are reset after each test.
class ErrorObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops lines left over from an earlier test, since the recorder is shared by all of them.
        gCalls.take();
        err.AssignMessages(onError, onInfo, onLog);
    }
    void TearDown() override { SetCompatibilityCodes(u"", 0); }

    TErr err;
};

} // namespace

TEST_F(ErrorObject, AddsComposesAndCounts)
{
    err.AddError(105, u"a.txt", false, false);
    err.AddError(u"E5005", u"XYZ", false, false);
    err.AddError(2, u"bad", false, false);

    EXPECT_EQ(err.XFirstError(), 105);
    EXPECT_EQ(err.XFirstErrorExtraText(), u"a.txt"_s);
    EXPECT_EQ(err.XLastError(), 2);
    EXPECT_EQ(err.XLastErrorExtraText(), u"bad"_s);
    EXPECT_EQ(err.XLastErrorDotNr(), u"2"_s);
    // Entries are joined by "\r\n". EStr puts the code in front of each text, except for the
    // general code 2, while EStrMsg leaves the codes out.
    EXPECT_EQ(err.EStr(), u"[105]:Chyba IO u souboru a.txt  \r\n"
                          u"[E5005.00]:Kelvo server nezná příkaz XYZ  \r\n"
                          u"Chyba:bad  "_s);
    EXPECT_EQ(err.EStrMsg(), u"Chyba IO u souboru a.txt  \r\n"
                             u"Kelvo server nezná příkaz XYZ  \r\n"
                             u"Chyba:bad  "_s);
    EXPECT_EQ(err.XLastGeneratedErrorText(), u"Chyba:bad  "_s);
    EXPECT_TRUE(err.IsError());
    EXPECT_FALSE(err.NoError());
    EXPECT_EQ(err.AddCounter(), 3);
    EXPECT_EQ(err.ErrCounter(), 3);
    EXPECT_EQ(err.GeneralErrorFirst(), 105);
    EXPECT_EQ(err.GeneralErrorLast(), 2);
    // Both trailing flags of AddError, handle and log, were false, so the adds stayed silent.
    EXPECT_TRUE(gCalls.take().isEmpty());

    err.AddError(nullptr, u"E001.2", u"", false, false);
    // The single digit after the dot is the number 2, not 20: 10000000 + 1 * 100 + 2, shown as
    // E001.02.
    EXPECT_EQ(err.XLastError(), 10000102);
    EXPECT_EQ(err.XLastErrorDotNr(), u"E001.02"_s);
}

TEST_F(ErrorObject, CompatibilityCodeShowsEveryCode)
{
    // With this compatibility code set, code 2 gets its number too. Code 1 still has none, and its
    // detail is stored without the usual trailing blanks.
    SetCompatibilityCodes(u"m2", 0);
    err.AddError(2, u"bad", false, false);
    err.AddError(1, u"note", false, false);
    EXPECT_EQ(err.EStr(), u"[2]:Chyba:bad  \r\nnote"_s);
}

TEST_F(ErrorObject, InformationCodesStoreTheDetailAlone)
{
    err.AddError(50001, u"jan", false, false);
    // For an information code the two texts differ in more than the number: EStr keeps just the
    // detail, EStrMsg the full composed sentence. The add counts in AddCounter but not in
    // ErrCounter, and it leaves the general first error at 0.
    EXPECT_EQ(err.EStr(), u"jan"_s);
    EXPECT_EQ(err.EStrMsg(), u"Nelze přihlásit uživatele\r\njan  "_s);
    EXPECT_FALSE(err.IsError());
    EXPECT_TRUE(err.NoError());
    EXPECT_EQ(err.AddCounter(), 1);
    EXPECT_EQ(err.ErrCounter(), 0);
    EXPECT_EQ(err.GeneralErrorFirst(), 0);

    // Without a detail the composed text keeps its code prefix.
    err.AddError(50001, u"", false, false);
    EXPECT_EQ(err.XLastGeneratedErrorText(), u"[50001]:Nelze přihlásit uživatele\r\n"_s);
}

TEST_F(ErrorObject, LogsAndNotifies)
{
    // The observer is called for both adds, whatever the log flag says, and gets the raw detail.
    // The log callback gets the composed text instead, with line breaks and "<br/>" turned into
    // "|" so that an entry stays on one line.
    std::vector<QString> notified;
    err.SetOnAddError(
        [&notified](ObjectRef, int32_t code, const QString &text, bool handle, bool log) {
            notified.push_back(u"%1|%2|%3|%4"_s.arg(code).arg(text).arg(int(handle)).arg(int(log)));
        });
    err.AddError(146, u"F5<br/>x", false, true);
    err.AddError(105, u"quiet", false, false);
    EXPECT_EQ(gCalls.take(),
              QStringList{u"log 146|Nelze nastavit globální klávesovou zkratku F5|x|Pravděpodobně "
                          u"je stejná zkratka registrovaná jinou aplikací.  "_s});
    EXPECT_EQ(notified, (std::vector<QString>{u"146|F5<br/>x|0|1"_s, u"105|quiet|0|0"_s}));
}

TEST_F(ErrorObject, AddErrorNewCountsRepeats)
{
    err.AddErrorNew(nullptr, 105, u"a.txt", false, false);
    // Same code and a detail that differs only in case: this is a repeat, so the counters rise but
    // no text is added.
    err.AddErrorNew(nullptr, 105, u"A.TXT", false, false);
    EXPECT_EQ(err.EStrMsg(), u"Chyba IO u souboru a.txt  "_s);
    EXPECT_EQ(err.AddCounter(), 2);
    EXPECT_EQ(err.ErrCounter(), 2);
    err.AddErrorNew(nullptr, 105, u"b.txt", false, false);
    EXPECT_EQ(err.AddCounter(), 3);
    // One separator means two entries: the repeat left no text, b.txt did.
    EXPECT_EQ(err.EStrMsg().count(u"\r\n"_s), 1);
}

TEST_F(ErrorObject, ClearKeepsGeneralFields)
{
    err.AddError(105, u"a", false, false);
    err.AddError(50002, u"b", false, false);
    err.ClearError();
    EXPECT_EQ(err.XLastError(), 0);
    EXPECT_EQ(err.XFirstError(), 0);
    EXPECT_TRUE(err.EStr().isEmpty());
    EXPECT_TRUE(err.EStrMsg().isEmpty());
    EXPECT_TRUE(err.XLastErrorExtraText().isEmpty());
    EXPECT_TRUE(err.XLastGeneratedErrorText().isEmpty());
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_EQ(err.ErrCounter(), 0);
    // Two adds, of which 50002 is an information, hence 2 and 1. These totals and the first
    // general error survive ClearError.
    EXPECT_EQ(err.AddCounterGeneral(), 2);
    EXPECT_EQ(err.ErrCounterGeneral(), 1);
    EXPECT_EQ(err.GeneralErrorFirst(), 105);

    err.SetError(108, u"c", false, false);
    EXPECT_EQ(err.XFirstError(), 108);
    EXPECT_EQ(err.GeneralErrorLast(), 108);
    // This also clears the current error, but of the general fields only the first and last code
    // go back to 0. The general counters run on: 2 + 1 adds and 1 + 1 errors.
    err.ClearGeneralError();
    EXPECT_EQ(err.XLastError(), 0);
    EXPECT_EQ(err.GeneralErrorFirst(), 0);
    EXPECT_EQ(err.GeneralErrorLast(), 0);
    EXPECT_EQ(err.ErrCounterGeneral(), 2);
    EXPECT_EQ(err.AddCounterGeneral(), 3);
}

TEST_F(ErrorObject, HandleErrorShowsTheFirstCodeAndClears)
{
    err.AddError(105, u"a", false, false);
    // The handle flag on this second add shows both collected errors in a single call, under the
    // first code, 105.
    err.AddError(108, u"b", true, false);
    EXPECT_EQ(gCalls.take(), QStringList{u"error 105|[105]:Chyba IO u souboru a  \r\n"
                                         u"[108]:Soubor b nelze vymazat  ||0|0"_s});
    EXPECT_TRUE(err.EStr().isEmpty());
    EXPECT_EQ(err.ErrCounterGeneral(), 2);

    // Only an information: shown as one.
    err.AddError(50002, u"bye", true, false);
    EXPECT_EQ(gCalls.take(), QStringList{u"info bye|||"_s});
    EXPECT_TRUE(gCalls.lastSender.isNull());
}

TEST_F(ErrorObject, HandleErrorAlwaysClearsAndRespectsTheDisableCounter)
{
    // Code 0 leaves nothing to show but still counts as an add, so handling has to clear the
    // object even when no callback runs.
    err.AddError(0, u"", false, false);
    EXPECT_EQ(err.AddCounter(), 1);
    err.HandleError();
    EXPECT_TRUE(gCalls.take().isEmpty());
    EXPECT_EQ(err.AddCounter(), 0);

    // Disabling nests: after two disables and one enable the depth is still 1, so neither the
    // handle flag nor HandleError shows or clears anything.
    err.DisableHandleClearError();
    err.DisableHandleClearError();
    err.AddError(105, u"a", true, false);
    err.EnableHandleClearError();
    err.HandleError();
    EXPECT_TRUE(gCalls.take().isEmpty());
    EXPECT_EQ(err.XLastError(), 105);
    err.EnableHandleClearError();
    // The depth is 0 already and stays there. If it fell to -1, the next disable would only bring
    // it back to 0 and the HandleError after it would show the error.
    err.EnableHandleClearError(); // not below 0
    err.DisableHandleClearError();
    err.HandleError();
    EXPECT_TRUE(gCalls.take().isEmpty());
    err.EnableHandleClearError();
    err.HandleError();
    EXPECT_EQ(gCalls.take().size(), 1);
}

TEST_F(ErrorObject, RestoredErrorsAndCountedRepeatsAreClearedAndShown)
{
    // Errors that came back from a backup are shown and cleared as added ones are.
    err.AddError(105, u"a", false, false);
    TErrBackupData data;
    err.BackupError(data, false, true);
    err.RestoreError(data, false, false);
    EXPECT_EQ(err.XLastError(), 105);
    err.HandleError();
    EXPECT_EQ(gCalls.take().size(), 1);
    EXPECT_EQ(err.XLastError(), 0);
    // The same backup can be restored a second time; restoring does not use it up.
    err.RestoreError(data, false, false);
    err.ClearError();
    EXPECT_EQ(err.XLastError(), 0);
    EXPECT_TRUE(err.EStr().isEmpty());

    // On a cleared object, code 0 without a text is a repeat: only counted, and cleared.
    err.AddErrorNew(nullptr, 0, u"", false, false);
    EXPECT_EQ(err.AddCounter(), 1);
    err.ClearError();
    EXPECT_EQ(err.AddCounter(), 0);
}

TEST_F(ErrorObject, ErrorAddedWhileShowingIsNotShownInside)
{
    // While the outer add of 105 is being shown, onError adds 133 with the handle flag set. Both
    // count in the general counter, hence 2 below, but there is one shown message.
    gNestedErr = &err;
    err.AddError(105, u"a", true, false);
    // The nested HandleError did nothing; the final clear removed the nested error.
    EXPECT_EQ(gCalls.take().size(), 1);
    EXPECT_EQ(err.XLastError(), 0);
    EXPECT_EQ(err.AddCounterGeneral(), 2);
}

TEST_F(ErrorObject, HandleErrorOrOK)
{
    // With no error collected, an empty message is replaced by the default text, and the object
    // itself is passed as the sender.
    err.HandleErrorOrOK(u"");
    EXPECT_EQ(gCalls.take(), QStringList{u"info Dokončeno OK|||"_s});
    EXPECT_EQ(gCalls.lastSender, ObjectRef(&err));
    err.HandleErrorOrOK(u"Hotovo");
    EXPECT_EQ(gCalls.take(), QStringList{u"info Hotovo|||"_s});
    err.AddError(105, u"a", false, false);
    // Once an error is present the success message is dropped and the error is shown instead.
    err.HandleErrorOrOK(u"Hotovo");
    EXPECT_EQ(gCalls.take(), QStringList{u"error 105|[105]:Chyba IO u souboru a  ||0|0"_s});
}

TEST_F(ErrorObject, SetErrorTypStyles)
{
    struct Case
    {
        TSetErrorStyle style;
        QStringList calls;
        int32_t lastError;
    };
    // The two sesAdd styles go through the object and log the composed text. The sesMsg styles
    // call a callback directly with the raw text and leave the object untouched; sesMsgErrorInfo
    // passes code 1 in place of 105. sesLogOnly writes the raw detail, its line break turned into
    // "|".
    const Case cases[] = {
        {sesAddError, {u"log 105|Chyba IO u souboru a|b  "_s}, 105},
        {sesAddErrorAndHandle,
         {u"log 105|Chyba IO u souboru a|b  "_s,
          u"error 105|[105]:Chyba IO u souboru a\r\nb  ||0|0"_s},
         0},
        {sesMsgError, {u"error 105|a\r\nb||0|1"_s}, 0},
        {sesMsgErrorInfo, {u"error 1|a\r\nb||0|1"_s}, 0},
        {sesMsgInfo, {u"info a\r\nb|||"_s}, 0},
        {sesLogOnly, {u"log 105|a|b"_s}, 0},
        {sesNone, {}, 0},
    };
    for (const Case &c : cases) {
        // sesAddError leaves 105 behind, which would otherwise run into the next row.
        err.ClearError();
        err.SetErrorTyp(c.style, nullptr, 105, u"a\r\nb");
        EXPECT_EQ(gCalls.take(), c.calls) << int(c.style);
        EXPECT_EQ(err.XLastError(), c.lastError) << int(c.style);
    }
    // Without callbacks nothing happens.
    err.AssignMessages(nullptr, nullptr, nullptr);
    for (const Case &c : cases)
        err.SetErrorTyp(c.style, nullptr, 105, u"a");
    EXPECT_TRUE(gCalls.take().isEmpty());
}

TEST_F(ErrorObject, ResultTexts)
{
    EXPECT_EQ(err.GetResultPar(), u"OK"_s);
    err.AddError(14001, u"99999", false, false);
    EXPECT_EQ(err.GetResultPar(), u"ERR#[14001]:Chybný port 99999"_s);
    // The text is taken before eaClearError empties the object, so it still describes 14001. This
    // variant leaves out the "ERR#" prefix.
    EXPECT_EQ(err.GetResultTextOnlyEx(eaClearError, 0, u""), u"[14001]:Chybný port 99999"_s);
    EXPECT_EQ(err.XLastError(), 0);

    // No error yet: the fallback code is added first (with its composed text).
    EXPECT_EQ(err.GetResultParEx(eaNothing, 116, u"", false, true), u"ERR#[116]:Chybný výsledek"_s);
    EXPECT_EQ(err.XLastError(), 116);
    // Error 116 is still held, because eaNothing kept it, so the fallback 133 is not added and the
    // result names 116. eaHandleError then shows and clears it.
    EXPECT_EQ(err.GetResultParEx(eaHandleError, 133, u"", false, true),
              u"ERR#[116]:Chybný výsledek"_s);
    // Counts just the shown errors, so that lines from the log callback do not matter.
    EXPECT_EQ(gCalls.take().filter(u"error "_s).size(), 1);
    EXPECT_EQ(err.XLastError(), 0);

    // Raw form: the detail is composed again from the code.
    err.AddError(1, u"info", false, false);
    EXPECT_EQ(err.GetResultParEx(eaNothing, 0, u"", true, true), u"ERR#info"_s);
}

TEST_F(ErrorObject, BackupAndRestore)
{
    err.AddError(105, u"a", false, false);
    err.AddError(108, u"b", false, false);
    const QString estr = err.EStr();
    TErrBackupData data;
    err.BackupError(data, true, true);
    EXPECT_EQ(err.XLastError(), 0);
    EXPECT_TRUE(data.dBackedGeneral);
    // Both general adds were saved. This number returns below, once the general fields are
    // restored as well.
    EXPECT_EQ(data.dAddCounterGeneral, 2);

    err.ClearGeneralError();
    err.AddError(133, u"c", false, false);
    // With the first flag false only the current fields return. The general ones keep what
    // happened since the backup: first error 133, and 2 + 1 adds.
    err.RestoreError(data, false, true);
    EXPECT_EQ(err.EStr(), estr);
    EXPECT_EQ(err.XFirstError(), 105);
    EXPECT_EQ(err.XLastError(), 108);
    EXPECT_EQ(err.AddCounter(), 2);
    EXPECT_EQ(err.GeneralErrorFirst(), 133); // general fields not restored
    EXPECT_EQ(err.AddCounterGeneral(), 3);

    // Now the first flag is true, so the general fields go back to the saved state and the later
    // add of 133 disappears from the counter.
    err.RestoreError(data, true, false);
    EXPECT_EQ(err.GeneralErrorFirst(), 105);
    EXPECT_EQ(err.AddCounterGeneral(), 2);

    TErrBackupData notGeneral;
    err.BackupError(notGeneral, false, false);
    err.AddError(133, u"d", false, false);
    // General fields are asked for, but this backup was taken without them, so the general last
    // error stays 133 from the add just above. The current error does return to 108.
    err.RestoreError(notGeneral, true, true);
    EXPECT_EQ(err.GeneralErrorLast(), 133);
    EXPECT_EQ(err.XLastError(), 108);
}

TEST_F(ErrorObject, ExceptionsBecomeCode101)
{
    // The detail is the given place, a colon, the type name of the exception and its message.
    err.AddErrorException(std::runtime_error("boom"), u"RDO", false, false);
    EXPECT_EQ(err.XLastError(), 101);
    EXPECT_EQ(err.XLastErrorExtraText(), u"RDO:std::runtime_error boom"_s);
    try {
        throw std::out_of_range("index");
    } catch (...) {
        // Has to run inside the catch block, where the exception being handled can still be
        // reached. A blank place adds neither a name nor a colon.
        err.AddErrorCurrentException(u" ", false, false);
    }
    EXPECT_EQ(err.XLastErrorExtraText(), u"std::out_of_range index"_s);
    try {
        // An int carries no message to read, so the detail falls back to a fixed wording.
        throw 5;
    } catch (...) {
        err.AddErrorCurrentException(u"USBWR", false, false);
    }
    EXPECT_EQ(err.XLastErrorExtraText(), u"USBWR:unknown exception"_s);
    // The template of 101 has no "%s", so the detail is appended after a blank and a single blank
    // follows it.
    EXPECT_EQ(err.EStrMsg().split(u"\r\n"_s).first(),
              u"Chyba aplikace RDO:std::runtime_error boom "_s);
}

TEST_F(ErrorObject, AddGetLastError)
{
    // The system error is read from errno and reset to 0, so the second call below finds none. The
    // boolean then decides: false adds nothing, true adds the error with the fallback text.
    errno = ENOENT;
    err.AddGetLastError(nullptr, 114, u"open x", false, u"unused");
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(err.XLastError(), 114);
    EXPECT_EQ(err.XLastErrorExtraText(), u"open x "_s + SysErrorText(ENOENT));
    EXPECT_EQ(gCalls.take().size(), 1); // logged, not shown

    err.ClearError();
    err.AddGetLastError(nullptr, 114, u"open x", false, u"fallback");
    EXPECT_EQ(err.AddCounter(), 0);
    err.AddGetLastError(nullptr, 114, u" open x ", true, u"fallback");
    // Two blanks remain inside: the one that ends the detail and the one put before the fallback.
    // Only the outer ends are trimmed.
    EXPECT_EQ(err.XLastErrorExtraText(), u"open x  fallback"_s);
    err.AddGetLastError(nullptr, 114, u" open x ", true, u"  ");
    EXPECT_EQ(err.XLastErrorExtraText(), u"open x"_s);
}

TEST(ErrorObjectGlobal, GlobalObjectAndReports)
{
    gCalls.take();
    // No callbacks are set yet, so this report leaves no line in the recorder.
    ReportErrorTo(105, u"before", nullptr, false);
    SetGlobalErrCallbacks(onError, onInfo, onLog);
    ReportErrorTo(105, u"a\r\nb", nullptr, false);
    // Without an error object the raw text goes to the log with its line break kept, and the
    // handle flag has no one to act on.
    EXPECT_EQ(gCalls.take(), QStringList{u"log 105|a\r\nb"_s});

    TErr *global = GetGlobalErr();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(GlobalErr(), global);
    EXPECT_EQ(global->OnMsgLog(), onLog);
    ReportErrorTo(105, u"x", global, true);
    EXPECT_EQ(gCalls.take(), (QStringList{u"log 105|Chyba IO u souboru x  "_s,
                                          u"error 105|[105]:Chyba IO u souboru x  ||0|0"_s}));

    // Changes the callbacks of the global object that exists already, not just those given to a
    // later one.
    SetGlobalErrCallbacks(nullptr, nullptr, onLog);
    EXPECT_EQ(global->OnErrMsgError(), nullptr);
    freeGlobalErr();
    SetGlobalErrCallbacks(nullptr, nullptr, nullptr);
    // The object was freed above, so this call creates a new one, which takes the current
    // defaults, now null.
    EXPECT_EQ(GetGlobalErr()->OnMsgLog(), nullptr);
    freeGlobalErr();
}

// Concurrent adds keep every text whole and every counter exact, and the two accumulated
// texts list the errors in the same order.
TEST(ErrorObjectThreads, ConcurrentAddsStayConsistent)
{
    constexpr int kThreads = 8;
    constexpr int kAdds = 400;
    TErr err;
    std::atomic<int> logged{0};
    // The log callback is a plain function pointer, so the lambda cannot capture. It reaches the
    // counter through this static pointer, which must be set before the threads start.
    static std::atomic<int> *loggedCounter;
    loggedCounter = &logged;
    err.SetOnMsgLog([](ObjectRef, int32_t, const QString &) { ++*loggedCounter; });

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // err is captured by reference and t by value, because t changes while the threads are
        // already running.
        threads.emplace_back(QThread::create([&err, t] {
            for (int i = 0; i < kAdds; ++i)
                err.AddError(nullptr, 105, u"t%1-%2"_s.arg(t).arg(i), false, true);
        }));
        threads.back()->start();
    }
    // Every thread has to end before the texts and counters are read, and before err goes out of
    // scope.
    for (auto &thread : threads)
        thread->wait();

    constexpr int kTotal = kThreads * kAdds;
    EXPECT_EQ(err.AddCounter(), kTotal);
    EXPECT_EQ(err.ErrCounter(), kTotal);
    EXPECT_EQ(err.AddCounterGeneral(), kTotal);
    EXPECT_EQ(logged.load(), kTotal);
    // The template of 105 has no line break of its own, so each add gives exactly one line: 8 *
    // 400 = 3200.
    const QStringList lines = err.EStr().split(u"\r\n"_s);
    const QStringList msgLines = err.EStrMsg().split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), kTotal);
    ASSERT_EQ(msgLines.size(), kTotal);
    std::set<QString> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kAdds; ++i)
            expected.insert(u"[105]:Chyba IO u souboru t%1-%2  "_s.arg(t).arg(i));
    // The details are all different, so equal sets together with the equal line count mean that
    // each text arrived once and undamaged.
    EXPECT_EQ(std::set<QString>(lines.begin(), lines.end()), expected);
    for (int i = 0; i < kTotal; ++i)
        ASSERT_EQ(u"[105]:"_s + msgLines[i], lines[i]) << i;
    EXPECT_EQ(err.XFirstError(), 105);
    // The last detail and the last line must come from the same add, which fails if the fields and
    // the text are updated in separate steps.
    EXPECT_EQ(u"[105]:"_s + ComposeErrorText(105, err.XLastErrorExtraText()), lines.last());
}
