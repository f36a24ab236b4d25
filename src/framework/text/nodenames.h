// The process-wide routines through which XML node names are compared and lower-cased. The
// installed routines look only at the ASCII letters A to Z, so names in other scripts compare
// exactly.
#pragma once

#include <QString>
#include <QStringView>

using TSameNodeNameFunc = bool (*)(QStringView A, QStringView B);
using TLowerNodeNameFunc = QString (*)(QStringView Name);

// Equal when the texts differ at most in the case of A to Z.
extern TSameNodeNameFunc SameNodeName;
// Only A to Z lower-cased.
extern TLowerNodeNameFunc LowerNodeName;
