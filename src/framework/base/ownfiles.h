// The program's own files (its ini, Forms.ini, kelvo.ini, the default command file) found
// whatever the case of their names, as settings brought from the original platform often
// differ in case from the names the program asks for.
#pragma once

#include <QString>
#include <QStringView>

// Dir + the name of the existing file named Name without regard to case (the exact name wins;
// see findFileAnyCase), else Dir + Name. When Dir, a folder of an installed copy's program
// folder, has no such file, the name is looked for in the same place beside the executable
// (deployedPath) and taken into Dir: readers get that file through programFileForReading,
// writers make Dir's own. The log says which file it is, once per file, when its name differs
// from Name, when other names differ from it only in case, or when it lies beside the
// executable. A Dir reached through another user's entry in a sticky folder
// (isOthersEntryInStickyFolder) is neither listed nor looked into: Dir + Name.
QString OwnFilePath(QStringView Dir, QStringView Name);
