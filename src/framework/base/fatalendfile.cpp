#include "framework/base/fatalendfile.h"

#include <QSaveFile>

namespace {

QString &endFileName()
{
    static QString name;
    return name;
}

} // namespace

void SetFatalEndFileName(QStringView FileName)
{
    endFileName() = FileName.toString();
}

bool WriteFatalEndFile(int32_t Code)
{
    if (endFileName().isEmpty())
        return false;
    QSaveFile file(endFileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(Code));
    return file.commit();
}
