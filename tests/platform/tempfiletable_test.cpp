#include "platform/tempfiletable.h"

#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

// What the table holds at the net's moment goes; what was released before, and what its owner
// releases after the net took it, stays its owner's. One run per process: the removal keeps
// the entries it took.
TEST(TempFileTable, RemovesWhatIsRegisteredAtThatMoment)
{
    ScratchDir dir;
    const auto made = [&dir](const char *Name) {
        const QString name = dir.filePath(QString::fromLatin1(Name));
        writeFile(name, "part");
        return name;
    };
    const QString held = made("cpyAAAAAA.tmp");
    const QString renamed = made("cpyBBBBBB.tmp");
    const QString tooLong = made("x");
    // An old target set aside while a new one is made: put back over what was made.
    const QString target = made("target.txt");
    const QString aside = dir.filePath(u"mrgCCCCCC.tmp"_s);
    writeFile(aside, "old");
    const RegisteredTempFile setAside(QFile::encodeName(aside), QFile::encodeName(target));
    RegisteredTempFile first(QFile::encodeName(held));
    auto second = std::make_unique<RegisteredTempFile>(QFile::encodeName(renamed));
    const RegisteredTempFile unnoted(QByteArray(8192, 'x'));
    const RegisteredTempFile empty(QByteArray{});
    EXPECT_TRUE(first.isRegistered());
    EXPECT_FALSE(unnoted.isRegistered());
    EXPECT_FALSE(empty.isRegistered());
    second.reset();
    removeRegisteredTempFiles();
    EXPECT_FALSE(QFileInfo::exists(held));
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_TRUE(QFileInfo::exists(tooLong));
    EXPECT_FALSE(QFileInfo::exists(aside));
    EXPECT_EQ(readFile(target), "old");
    // Made again under the same name after the net took the entry: not removed a second time.
    first.release();
    writeFile(held, "again");
    removeRegisteredTempFiles();
    EXPECT_TRUE(QFileInfo::exists(held));
}
