/*
 * Runs a transform from start to finish and turns its Outcome into the number callers test. The
 * file and the text variant differ in the callback that loads the template; runEasy does the
 * shared work in a fixed order: run settings, template, source file, export, output file. The
 * Outcome then goes through TransformResultOf, with the engine's linked error object or, when
 * there is none, GlobalErr(). TransformTemplateFile wraps the file variant in an engine that lives
 * for one call.
 */
#include "framework/formats/transformentry.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/outcome.h"
#include "framework/base/progress.h"
#include "framework/text/textpadding.h"

#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Resets and hides the progress display however the run ends.
struct TransformEntryProgressReset
{
    ~TransformEntryProgressReset() { qzPBReset(); }
};

} // namespace

int TransformResultOf(const Outcome &Result, TErr *Err)
{
    // The outcome is reported before it is classified, so a stopped run passes through
    // ReportOutcome too and only then becomes -1.
    if (ReportOutcome(Result, Err))
        return 1;
    return Result.isStopped() ? -1 : 0;
}

Outcome TTransformBase::runEasy(const std::function<bool(bool)> &setTemplate,
                                const QString &aDataFileNameOrEmpty,
                                const QString &aOutputDataFileOrEmpty,
                                const TStringList *aOptionalVariablesLink, int aMaxOutputItemsCount,
                                const QString &aTranformProgressPrefix)
{
    // Declared outside the try block, so it also covers the path through the catch: the display is
    // reset after the result has been made.
    const TransformEntryProgressReset reset;
    try {
        // The pointer is kept, not a copy of the list, so the caller's list has to live as long as
        // the run uses it.
        fOptionalVariablesLink = aOptionalVariablesLink;
        MaxItemsCount = aMaxOutputItemsCount;
        fTranformProgressPrefix = aTranformProgressPrefix;
        qzShowPB(0, -2, TranformProgressPrefixPrepared(u"příprava"), paNoChange);
        // The callback gets true when a data file name other than blanks is given, and the
        // template's own source is then to be ignored in favour of that file.
        if (!setTemplate(!aDataFileNameOrEmpty.trimmed().isEmpty()))
            return Outcome::failed(0);
        takeSourceFile(aDataFileNameOrEmpty);
        const Outcome result = ExportDataOutcome();
        // The file is written only after an ok result; a failed or stopped export returns its own
        // outcome without reaching WriteOutputFile.
        if (result.isOk() && !WriteOutputFile(aOutputDataFileOrEmpty, true))
            return Outcome::failed(0);
        return result;
    } catch (const std::exception &e) {
        // Engine failures end here as one numbered error; the caller sees only the result.
        return Outcome::failed(cErrCodeException, ExceptionText(u"Transform", e));
    }
}

int TTransformBase::TransformEasyFile(const QString &fTemplateFile,
                                      const QString &aDataFileNameOrEmpty,
                                      const QString &aOutputDataFileOrEmpty,
                                      const TStringList *aOptionalVariablesLink,
                                      int aMaxOutputItemsCount,
                                      const QString &aTranformProgressPrefix)
{
    const auto setTemplate = [&](bool ignoreSource) {
        if (SetTemplateFile(fTemplateFile, ignoreSource))
            return true;
        // The numbered error is added here because runEasy returns just code 0 when the callback
        // fails.
        addEngineError(cErrCodeTransformInit, QFileInfo(fTemplateFile).fileName());
        return false;
    };
    return TransformResultOf(runEasy(setTemplate, aDataFileNameOrEmpty, aOutputDataFileOrEmpty,
                                     aOptionalVariablesLink, aMaxOutputItemsCount,
                                     aTranformProgressPrefix),
                             fErrLink ? fErrLink : GlobalErr());
}

int TTransformBase::TransformEasyData(const QString &fTemplateData,
                                      const QString &aDataFileNameOrEmpty,
                                      const QString &aOutputDataFileOrEmpty,
                                      const TStringList *aOptionalVariablesLink,
                                      int aMaxOutputItemsCount,
                                      const QString &aTranformProgressPrefix)
{
    // Relative names in the template are taken in the data file's folder.
    const QString folder = NormalizeDirPath(QFileInfo(aDataFileNameOrEmpty).path(), true);
    // The template comes as text and has no folder of its own, so the one worked out above goes
    // with it: for in/data.csv that is the folder in.
    const auto setTemplate = [&](bool ignoreSource) {
        return SetTemplateData(fTemplateData, folder, ignoreSource, u"Template Data"_s);
    };
    return TransformResultOf(runEasy(setTemplate, aDataFileNameOrEmpty, aOutputDataFileOrEmpty,
                                     aOptionalVariablesLink, aMaxOutputItemsCount,
                                     aTranformProgressPrefix),
                             fErrLink ? fErrLink : GlobalErr());
}

int TransformTemplateFile(TErr *aErrLink, const QString &fTemplateFile,
                          const QString &aDataFileNameOrEmpty,
                          const QString &aOutputDataFileOrEmpty,
                          const TStringList *aOptionalVariablesLink, int aMaxOutputItemsCount,
                          const QString &aTranformProgressPrefix)
{
    TTransformBase engine(aErrLink);
    return engine.TransformEasyFile(fTemplateFile, aDataFileNameOrEmpty, aOutputDataFileOrEmpty,
                                    aOptionalVariablesLink, aMaxOutputItemsCount,
                                    aTranformProgressPrefix);
}
