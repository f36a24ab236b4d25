/*
 * Checks how the text of a failed answer becomes an error code with an extra text, and where that
 * error is sent. The first test feeds answers straight to ReportAnswerError and reads the outcome
 * from a fresh TErr. The second goes through ReportAnswerErrorByMode, where the mode picks between
 * a log line, the error object and no report.
 */
#include "framework/base/answererror.h"

#include "framework/base/errorobject.h"
#include "support/loggedcodes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AnswerError, ReportsCodeOfAnswerOrDefault)
{
    struct Case
    {
        QString answer;
        int32_t defaultCode;
        // A code in brackets beats the default: E016.02 gives 10001602, which ends in the digits
        // 16 and 02. Brackets without a valid code, as in [abc], stay part of the text and the
        // default code is used.
        int32_t code;  // 0: nothing reported
        QString extra; // the extra text of the error
    } cases[] = {
        {u"ERR#[2301]:Tiskárna nepřipravena"_s, 14005, 2301, u"Tiskárna nepřipravena"_s},
        {u"ERR#[E016.02]:Info"_s, 14005, 10001602, u"Info"_s},
        {u"ERR#Papír došel"_s, 14005, 14005, u"Papír došel"_s},
        {u"ERR#[abc]:text"_s, 14005, 14005, u"[abc]:text"_s},
        {u"ERR"_s, 14005, 14005, u"Chybná odpověď"_s},
        {u"ERR#"_s, 14005, 14005, u"Chybná odpověď"_s},
        {u"NOK something"_s, 14005, 14005, u"NOK something"_s},
        {u"ERR#Papír došel"_s, 0, 0, QString()},
        {u"ERR#[7]:coded wins over no default"_s, 0, 7, u"coded wins over no default"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        TErr err;
        // The answer also serves as the fallback text here, so both arguments lead to the same
        // extra text.
        ReportAnswerError(&err, c.answer, c.defaultCode, c.answer);
        EXPECT_EQ(err.XLastError(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(err.XLastErrorExtraText(), c.extra);
        }
    }
}

TEST(AnswerError, ModeChoosesTheRoute)
{
    struct Case
    {
        // 130 is 128 + 2 and takes the same route as 2, so a higher bit in the mode must not
        // change the choice.
        int32_t mode;
        QString answer;
        QString fallback;
        int32_t code; // 0: nothing reported
        bool toErr;   // the error object gets it
        // An answer with a code keeps its own text; one without a code takes the text of the
        // fallback, so "jen text" is reported as "Náhradní".
        QString extra;
    } cases[] = {
        {1, u"ERR#[2301]:Tiskárna"_s, u"ERR#x"_s, 2301, false, {}},
        {2, u"ERR#[2301]:Tiskárna"_s, u"ERR#x"_s, 2301, true, u"Tiskárna"_s},
        {130, u"ERR#jen text"_s, u"ERR#Náhradní"_s, 14005, true, u"Náhradní"_s},
        {2, u"ERR#jen text"_s, u"ERR#"_s, 14005, true, u"Chybná odpověď"_s},
        {2, u"NOK"_s, u"NOK"_s, 14005, true, u"NOK"_s},
        {0, u"ERR#[2301]:Tiskárna"_s, u"ERR#x"_s, 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        TErr err;
        LoggedCodes codes;
        ReportAnswerErrorByMode(c.mode, c.answer, &err, c.fallback, 14005);
        // Mode 1 writes the log line itself; the error modes log through the error object.
        EXPECT_EQ(codes.codes.contains(c.code), c.mode == 1);
        EXPECT_EQ(err.XLastError(), c.toErr ? c.code : 0);
        if (c.toErr) {
            EXPECT_EQ(err.XLastErrorExtraText(), c.extra);
        }
    }
}
