// One call runs a whole transform: template, source, result and output file.
#pragma once

#include "framework/formats/transformbase.h"

#include <QString>

class TErr;
class TStringList;

// A short-lived engine reporting to aErrLink runs TransformEasyFile: 1 done and written, 0
// failed, -1 stopped by the user. aMaxOutputItemsCount < 0: no limit.
int TransformTemplateFile(TErr *aErrLink, const QString &fTemplateFile,
                          const QString &aDataFileNameOrEmpty,
                          const QString &aOutputDataFileOrEmpty,
                          const TStringList *aOptionalVariablesLink, int aMaxOutputItemsCount,
                          const QString &aTranformProgressPrefix);
