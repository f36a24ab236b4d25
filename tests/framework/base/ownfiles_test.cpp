/*
 * Checks that OwnFilePath finds a file whose name differs only in case, and that the log tells
 * which file was taken.
 */
#include "framework/base/ownfiles.h"

#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The texts the global log receives while it lives.
struct LoggedTexts
{
    LoggedTexts()
    {
        // The callback holds this object's address, so the destructor has to remove it from the
        // global log.
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) { texts.append(What); };
    }
    ~LoggedTexts() { GlobalLog().OnRawLog = nullptr; }
    QStringList texts;
};

} // namespace

TEST(OwnFiles, LogsOnceWhichFileWasReadWhenItsNameDiffers)
{
    ScratchDir dir;
    const QString folder = dir.path() + u'/';
    writeFile(folder + u"KELVO.INI"_s, "x");
    // These two names differ only in case, so the test needs a file system that tells them apart.
    writeFile(folder + u"Forms.ini"_s, "x");
    writeFile(folder + u"forms.ini"_s, "x");
    LoggedTexts log;
    EXPECT_EQ(OwnFilePath(folder, u"kelvo.ini"), folder + u"KELVO.INI"_s);
    // The same question again: the path is the same, but no second line may reach the log.
    EXPECT_EQ(OwnFilePath(folder, u"kelvo.ini"), folder + u"KELVO.INI"_s);
    EXPECT_EQ(OwnFilePath(folder, u"Forms.ini"), folder + u"Forms.ini"_s);
    // No such file in any spelling: the path comes back as asked for and nothing is logged.
    EXPECT_EQ(OwnFilePath(folder, u"Tessmar.tsc"), folder + u"Tessmar.tsc"_s);
    EXPECT_EQ(log.texts, (QStringList{u"File kelvo.ini read as "_s + folder + u"KELVO.INI"_s,
                                      u"File Forms.ini read as "_s + folder +
                                          u"Forms.ini (not taken: forms.ini)"_s}));
}
