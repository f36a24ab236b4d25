// The process-wide routines through which XML node names are compared and lower-cased. The
// installed routines look only at the ASCII letters A to Z, so names in other scripts compare
// exactly.
#pragma once

#include <QString>
#include <QStringView>

using TSameNodeNameFunc = bool (*)(QStringView A, QStringView B);
using TLowerNodeNameFunc = QString (*)(QStringView Name);

// The installed routines: equal when the texts differ at most in the case of A to Z; only A to
// Z lower-cased. Callers holding UTF-8 bytes may compare the bytes directly while these are
// installed.
bool SameNodeNameAscii(QStringView A, QStringView B);
QString LowerNodeNameAscii(QStringView Name);

extern TSameNodeNameFunc SameNodeName;
extern TLowerNodeNameFunc LowerNodeName;
