/*
 * Checks the decoding of stored passwords and the access rights of ini files that hold protected
 * values. The first test feeds plain, encoded and malformed texts to DecodePasswordParam. The
 * second writes through IniWriteValue and reads the mode bits with stat after the writes, as the
 * rights depend on what the file has held so far.
 */
#include "framework/base/machinekey.h"

#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include "framework/base/inifiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString &name)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(name).constData(), &st);
    // The mask drops the file type bits, so the result compares directly with values such as 0600.
    return st.st_mode & 0777;
}

} // namespace

TEST(MachineKey, StoredPasswordValues)
{
    struct Case
    {
        QString stored, plain;
    };
    const QString encoded = EncodeWithMachineKey(u"heslo čaj");
    // A leading "=" marks the rest as plain text; other values are decoded as letter pairs, and
    // XYZ lies beyond the last valid letter P.
    const Case cases[] = {
        {u"=plain text"_s, u"plain text"_s}, {u"="_s, u""_s},   {u""_s, u""_s},
        {encoded, u"heslo čaj"_s},           {u"XYZ"_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodePasswordParam(c.stored), c.plain) << c.stored.toStdString();
    // Two letters "A" to "P" per byte.
    EXPECT_FALSE(encoded.isEmpty());
    for (QChar ch : encoded)
        EXPECT_TRUE(ch >= u'A' && ch <= u'P') << encoded.toStdString();
}

// Any local user can derive the key: ini files with protected values are private.
TEST(MachineKey, FilesWithProtectedValuesStayPrivate)
{
    ScratchDir dir;
    const QString fresh = dir.filePath(u"sub/fresh.ini"_s);
    // The folder "sub" does not exist yet, so the write has to create it as well as the file.
    ASSERT_TRUE(IniWriteValue(u"Login", u"Pass", u"tajne"_s, iniProtectMode2, fresh));
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(IniReadStringDef(u"Login", u"Pass", {}, iniProtectMode2, fresh), u"tajne"_s);

    const QString shared = dir.filePath(u"shared.ini"_s);
    writeFile(shared, "[General]\nName=x\n");
    // The mode is set outright to 0644, so the start does not depend on the umask of the test run.
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::ReadOther);
    ASSERT_TRUE(IniWriteValue(u"General", u"Plain", u"y"_s, 0, shared));
    EXPECT_EQ(modeOf(shared), 0644u);
    // The first protected value narrows the existing file from 0644 to 0600; the plain write
    // before it left the mode alone.
    ASSERT_TRUE(IniWriteValue(u"General", u"Pass", u"tajne"_s, iniProtectMode1, shared));
    EXPECT_EQ(modeOf(shared), 0600u);
    // Later plain writes keep the file private.
    ASSERT_TRUE(IniWriteValue(u"General", u"Plain", u"z"_s, 0, shared));
    EXPECT_EQ(modeOf(shared), 0600u);
    // The key that was there from the start must survive the three writes.
    EXPECT_TRUE(readFile(shared).contains("Name=x"));
}
