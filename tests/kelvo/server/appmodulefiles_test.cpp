#include "sessionfixture.h"

#include "support/scratchdir.h"
#include "support/tempfileswap.h"
#include "support/testfiles.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/text/replytexts.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QString kScenario = u"tests/kelvo/server/data/files.json"_s;

class FileTransfer : public SessionTest
{
protected:
    // The simulator keeps its files in serverFiles.
    SimServer startSim() { return SimServer(kScenario, {u"--files"_s, serverFiles.path()}); }

    QStringList localEntries() const
    {
        return QDir(local.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    ScratchDir serverFiles;
    ScratchDir local;
};

QByteArray bytesOfSize(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 256) & 0xFF);
    return data;
}

} // namespace

TEST_F(FileTransfer, UploadAndDownloadKeepEveryByte)
{
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += char(b);
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty.bin", {}},
        {"chunk.bin", bytesOfSize(512000)},
        {"chunkplus.bin", bytesOfSize(512001)},
        {"bytes.bin", allBytes},
    };
    SimServer sim = startSim();
    connectOK(sim);
    const QString target = local.path() + u'/';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ScratchDir source;
        writeFile(source.filePath(name), c.data);
        ASSERT_TRUE(module->SendFileToServer(source.filePath(name), {}))
            << err.EStr().toStdString();
        EXPECT_EQ(readFile(serverFiles.filePath(name)), c.data);

        ASSERT_TRUE(module->GetFileFromServer(name, {}, target, gfoNoTestChanged))
            << err.EStr().toStdString();
        EXPECT_EQ(module->ReceivedFileName(), target + name);
        EXPECT_EQ(readFile(target + name), c.data);
    }
    // 512001 bytes go as a full chunk and one byte, both ways.
    int uploadData = 0;
    for (const QJsonObject &r : sim.records()) {
        if (r[u"type"_s].toInt() == 9 && r[u"key"_s].toString() == u"DATA")
            ++uploadData;
    }
    EXPECT_EQ(uploadData, 0 + 1 + 2 + 1);
}

TEST_F(FileTransfer, UnchangedFileIsNotFetchedAgain)
{
    SimServer sim = startSim();
    connectOK(sim);
    writeFile(serverFiles.filePath(u"same.txt"_s), "obsah");
    const QString target = local.path() + u'/';
    ASSERT_TRUE(module->GetFileFromServer(u"same.txt"_s, {}, target, {}));
    ASSERT_TRUE(module->GetFileFromServer(u"same.txt"_s, {}, target, {}));
    int downloads = 0;
    for (const QJsonObject &r : sim.records())
        downloads += r[u"inal"_s].toString() == u"GETSERVERFILE" ? 1 : 0;
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(module->ReceivedFileName(), target + u"same.txt"_s);
}

TEST_F(FileTransfer, NamesAndFoldersOutsideTheTargetAreRefused)
{
    SimServer sim = startSim();
    connectOK(sim);
    const QString target = local.path() + u"/in/"_s;
    QDir().mkpath(target);
    for (const QString &tab : {u"DOTDOT"_s, u"SLASH"_s, u"ABSDIR"_s}) {
        SCOPED_TRACE(tab.toStdString());
        err.ClearError();
        EXPECT_FALSE(module->GetFileFromServer(tab, {}, target, gfoNoTestChanged));
        EXPECT_EQ(err.XLastError(), 18009);
        EXPECT_TRUE(module->ReceivedFileName().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(local.filePath(u"x"_s)));
    EXPECT_FALSE(QFileInfo::exists(u"/tmp/abs.txt"_s));
    EXPECT_TRUE(QDir(target).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(module->ServerConnected());
}

TEST_F(FileTransfer, ShortOrCutDownloadLeavesTheOldFile)
{
    SimServer sim = startSim();
    connectOK(sim);
    const QString target = local.path() + u'/';
    writeFile(local.filePath(u"short.txt"_s), "old");
    EXPECT_FALSE(module->GetFileFromServer(u"SHORT"_s, {}, target, gfoNoTestChanged));
    EXPECT_EQ(err.XLastError(), 18009);
    EXPECT_EQ(readFile(local.filePath(u"short.txt"_s)), "old");

    writeFile(serverFiles.filePath(u"cut.bin"_s), bytesOfSize(600000));
    writeFile(local.filePath(u"cut.bin"_s), "old");
    EXPECT_FALSE(module->GetFileFromServer(u"cut.bin"_s, {}, target, gfoNoTestChanged));
    EXPECT_FALSE(module->ServerConnected());
    EXPECT_EQ(readFile(local.filePath(u"cut.bin"_s)), "old");
    // No temporary file is left behind.
    EXPECT_EQ(localEntries(), (QStringList{u"cut.bin"_s, u"short.txt"_s}));
}

// Someone who may change the target folder moves the download's new file away and puts a link to
// another file at its name: the download fails, the old file stays, and nothing is written
// through the link.
TEST_F(FileTransfer, DownloadWhoseNewFileWasMovedAwayFailsAndWritesNothingElse)
{
    SimServer sim = startSim();
    connectOK(sim);
    const QString target = local.path() + u'/';
    ScratchDir elsewhere;
    const QString victim = elsewhere.filePath(u"victim.txt"_s);
    writeFile(victim, "private");
    writeFile(serverFiles.filePath(u"get.bin"_s), bytesOfSize(600000));
    writeFile(local.filePath(u"get.bin"_s), "old");
    err.ClearError();
    TempFileSwap swap(local.path(), victim, TempFileSwap::At::ThePut);
    const bool got = module->GetFileFromServer(u"get.bin"_s, {}, target, gfoNoTestChanged);
    swap.stop();
    ASSERT_EQ(swap.swapped(), 1);
    EXPECT_FALSE(got);
    EXPECT_EQ(err.XLastError(), 18009);
    EXPECT_EQ(readFile(local.filePath(u"get.bin"_s)), "old");
    EXPECT_EQ(readFile(victim), "private");
}

TEST_F(FileTransfer, AppendedDownloadAddsToTheOldBytesAndFailureLeavesThem)
{
    SimServer sim = startSim();
    connectOK(sim);
    const QString target = local.path() + u'/';
    const TGetFileOptions append = gfoNoTestChanged | gfoReceivedFileAppendTo;
    const QByteArray added = bytesOfSize(600000);
    writeFile(serverFiles.filePath(u"add.bin"_s), added);
    writeFile(local.filePath(u"add.bin"_s), "old");
    ASSERT_TRUE(module->GetFileFromServer(u"add.bin"_s, {}, target, append))
        << err.EStr().toStdString();
    EXPECT_EQ(readFile(local.filePath(u"add.bin"_s)), "old" + added);
    // The option holds for one download only.
    ASSERT_TRUE(module->GetFileFromServer(u"add.bin"_s, {}, target, gfoNoTestChanged));
    EXPECT_EQ(readFile(local.filePath(u"add.bin"_s)), added);

    writeFile(local.filePath(u"short.txt"_s), "old");
    EXPECT_FALSE(module->GetFileFromServer(u"SHORT"_s, {}, target, append));
    EXPECT_EQ(err.XLastError(), 18009);
    EXPECT_EQ(readFile(local.filePath(u"short.txt"_s)), "old");

    writeFile(serverFiles.filePath(u"cut.bin"_s), bytesOfSize(600000));
    writeFile(local.filePath(u"cut.bin"_s), "old");
    EXPECT_FALSE(module->GetFileFromServer(u"cut.bin"_s, {}, target, append));
    EXPECT_EQ(readFile(local.filePath(u"cut.bin"_s)), "old");
    EXPECT_EQ(localEntries(), (QStringList{u"add.bin"_s, u"cut.bin"_s, u"short.txt"_s}));
}

TEST_F(FileTransfer, MissingServerFileIsAnErrorUnlessIgnored)
{
    SimServer sim = startSim();
    connectOK(sim);
    const QString target = local.path() + u'/';
    EXPECT_FALSE(module->GetFileFromServer(u"none.txt"_s, {}, target, gfoNoTestChanged));
    EXPECT_EQ(err.XLastError(), 103);
    err.ClearError();
    EXPECT_TRUE(
        module->GetFileFromServer(u"none.txt"_s, {}, target, gfoNoTestChanged | gfoIgnoreNotExist));
    EXPECT_EQ(err.XLastError(), 0);
}

TEST_F(FileTransfer, MissingLocalFileIsNotUploaded)
{
    SimServer sim = startSim();
    connectOK(sim);
    EXPECT_FALSE(module->SendFileToServer(local.filePath(u"nothing.txt"_s), {}));
    EXPECT_EQ(err.XLastError(), 604);
}

// Once the program is ending, a request ends its wait at once, but the deletion of a file on
// the server still waits a while for the server's answer; one that never comes ends it all the
// same, with the stop as its error.
TEST_F(FileTransfer, DeletionOnTheServerOutlastsTheProgramsEndForAWhile)
{
    SimServer sim(uR"({"rules": [
        {"match": {"inal": "T", "tab": "HELD"}, "delay_ms": 300, "reply": "OK"},
        {"match": {"inal": "EXCOMMANDS", "par": "held.txt#"}, "delay_ms": 300, "builtin": true},
        {"match": {"inal": "EXCOMMANDS", "par": "silent.txt#"}, "silence": true}]})"_s,
                  {u"--files"_s, serverFiles.path()});
    connectOK(sim);
    writeFile(serverFiles.filePath(u"held.txt"_s), "h");
    writeFile(serverFiles.filePath(u"silent.txt"_s), "s");
    struct Ending
    {
        Ending() { RequestTerminate(); }
        ~Ending() { ResetAppTerminateFlags(); }
    } ending;
    int32_t code = 0;
    EXPECT_FALSE(IsReplyOK(module->SendCMDResEx(u"T", u"HELD", {}, code, false, -1, true, false)));
    EXPECT_EQ(code, cErrCodeUserAbort);
    EXPECT_TRUE(module->DeleteFileOnServer(u"held.txt"_s, {})) << err.EStr().toStdString();
    EXPECT_FALSE(QFileInfo::exists(serverFiles.filePath(u"held.txt"_s)));
    err.ClearError();
    EXPECT_FALSE(module->DeleteFileOnServer(u"silent.txt"_s, {}));
    EXPECT_EQ(err.XLastError(), cErrCodeUserAbort) << err.EStr().toStdString();
}
