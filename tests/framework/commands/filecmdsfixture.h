// The file commands' fixture tree copied to a scratch folder, with the general group installed;
// "%1" in a command line stands for the scratch folder.
#pragma once

#include "framework/commands/generalcommands.h"
#include "support/cmdinterpreter.h"
#include "support/filetree.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

class FileCmdsTest : public ::testing::Test
{
protected:
    FileCmdsTest()
    {
        InstallGeneralCmdGroup();
        copyTree(testFixtureDir(QStringLiteral("framework/commands/filecmds")), dir.path());
        before = treeOf(dir.path());
    }
    ~FileCmdsTest() override { SetQZCmdGroupHandler(u"", {}); }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString withDir(const QString &line) const
    {
        return line.contains(u"%1") ? line.arg(dir.path()) : line;
    }
    QString run(const QString &line) { return in.runText(withDir(line)); }

    ScratchDir dir;
    CmdInterpreter in;
    TQZCommand &cmd = in.cmd;
    FileTree before;
};
