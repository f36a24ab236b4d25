// A temporary folder for one test, removed with the object.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

class ScratchDir
{
public:
    ScratchDir() : m_dir(QDir::tempPath() + QStringLiteral("/tessmar-test-XXXXXX")) {}
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
