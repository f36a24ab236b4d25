/*
 * Passes each line through the line works, then hands back the changed text and the skip and
 * change flags.
 */
#include "lineprocessorex.h"

void TLineProcessorEx::ProcessOneLine()
{
    TFileProcLine *d = FileProcLine();
    QString result;
    ApplyLineWorks(d->OneLine(), fLineWorks, result);
    if (fLineWorks.WasChanged)
        d->SetOneLine(result);
    d->SkipWriteThisLine = fLineWorks.SkipThisLine;
    d->WasLineChanged = fLineWorks.WasChanged;
}
