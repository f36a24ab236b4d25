// Whole files read and written by tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The file's bytes; IfMissing when it cannot be opened (the default tells a missing file from an
// empty one in a failure message).
inline QByteArray readFile(const QString &name, const QByteArray &ifMissing = "<missing>")
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : ifMissing;
}

// Creates or replaces the file; the folder must exist.
inline void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Tells whether a file was replaced rather than rewritten in place.
// A shell script the owner may run: "#!/bin/sh" and Body.
inline void writeScript(const QString &name, const QByteArray &body)
{
    writeFile(name, "#!/bin/sh\n" + body);
    QFile::setPermissions(name, QFile::permissions(name) | QFileDevice::ExeOwner);
}

inline ino_t inodeOf(const QString &name)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(name).constData(), &st);
    return st.st_ino;
}

// A file's text split into its lines, each of which ends with CR LF; nothing for no text.
inline QStringList crlfLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    return text.chopped(2).split(QStringLiteral("\r\n"));
}

// The lines of a Windows-1250 file.
inline QStringList cp1250Lines(const QByteArray &bytes)
{
    return crlfLines(QStringDecoder("windows-1250").decode(bytes));
}
