// The children of the real program start with the signal dispositions that the program was
// started with: SIGXFSZ, which the program ignores itself, and SIGPIPE, which Qt ignores once it
// has written to a child, are at their defaults there, and SIGHUP that the starter ignored
// (nohup) stays ignored. Each way the program starts a child: EXECUTEEXT (posix_spawn), the
// archiver and the spreadsheet helper (QProcess), each a stand-in that notes its signal state.
#include "app/tessmarbinary.h"
#include "support/peerwait.h"
#include "support/unluckyrun.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Notes the stand-in's SigIgn and SigBlk lines of /proc/self/status beside the script.
constexpr char kNoteSignals[] = "grep -E '^Sig(Ign|Blk):' /proc/self/status > \"$0.sig\"\n";

struct SignalState
{
    quint64 ignored = 0;
    quint64 blocked = 0;
    bool noted = false;
};

SignalState notedState(const QString &Script)
{
    SignalState state;
    const QByteArray text = readFile(Script + u".sig"_s, {});
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() != 2)
            continue;
        const quint64 mask = parts[1].toULongLong(nullptr, 16);
        if (parts[0] == "SigIgn:")
            state.ignored = mask;
        else if (parts[0] == "SigBlk:")
            state.blocked = mask;
    }
    state.noted = text.contains("SigIgn:") && text.contains("SigBlk:");
    return state;
}

bool ignores(const SignalState &State, int Signal)
{
    return (State.ignored >> (Signal - 1)) & 1;
}

using TessmarChildSignals = TessmarBinaryTest;

} // namespace

TEST_F(TessmarChildSignals, ChildrenStartWithTheSignalsTheProgramWasStartedWith)
{
    const QString program = path(u"program.sh"_s);
    const QString archiver = path(u"7zz.sh"_s);
    const QString helper = path(u"calc.sh"_s);
    writeScript(program, kNoteSignals);
    writeScript(archiver, QByteArray(kNoteSignals) + "exec 7zz \"$@\"\n");
    writeScript(helper, QByteArray(kNoteSignals) +
                            "read request\necho '{\"ok\": true, \"kind\": \"csv2wb\"}'\n");
    ASSERT_TRUE(QDir().mkpath(path(u"data"_s)));
    writeFile(path(u"data/a.txt"_s), "a\r\n");
    writeFile(path(u"a.csv"_s), "a;b\r\n");
    // The helper first: Qt ignores SIGPIPE from the moment it writes the helper its request.
    writeTsc("FIL_CSV2XLS(a.csv,a.xls)\r\nFIL_COMPRESS(" + path(u"data"_s).toUtf8() + ",*.txt," +
             path(u"a.7z"_s).toUtf8() + ")\r\nEXECUTEEXT(" + program.toUtf8() + ",,,60000)\r\n");

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TESSMAR_7ZZ"_s, archiver);
    env.insert(u"TESSMAR_CALC"_s, helper);
    run.setProcessEnvironment(env);
    // Under a file-size limit, started as nohup starts a program.
    run.setChildProcessModifier([] {
        limitFileSizeInChild(1 << 20, true);
        ::signal(SIGHUP, SIG_IGN);
    });
    run.start(tessmarBinary(), {});
    ASSERT_TRUE(waitForRunEnd(run));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    EXPECT_EQ(endFile(), "0") << readFile(path(u"Commands.log"_s)).constData();

    for (const QString &child : {helper, archiver, program}) {
        SCOPED_TRACE(child.toStdString());
        const SignalState state = notedState(child);
        ASSERT_TRUE(state.noted);
        EXPECT_FALSE(ignores(state, SIGXFSZ));
        EXPECT_FALSE(ignores(state, SIGPIPE));
        EXPECT_FALSE(ignores(state, SIGINT));
        EXPECT_TRUE(ignores(state, SIGHUP));
        EXPECT_EQ(state.blocked, 0u);
    }
}
