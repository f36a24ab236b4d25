/*
 * Keeps one caption for the whole process under a mutex; callers receive their own QString,
 * unaffected by later changes.
 */
#include "framework/base/apploadingcaption.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex captionMutex;
QString loadingCaption;

} // namespace

QString AppLoadingCaption()
{
    QMutexLocker lock(&captionMutex);
    return loadingCaption;
}

void SetAppLoadingCaption(QStringView Caption)
{
    QMutexLocker lock(&captionMutex);
    loadingCaption = Caption.toString();
}
