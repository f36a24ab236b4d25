// A text file read and written back in its own encoding: the byte-order mark, else the
// encoding an XML declaration names, else ANSI. Characters that were not changed come back as
// the bytes they were read from, and the new file replaces the old one in one step.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

class TEncoding;

class TOwnTextFile
{
public:
    TOwnTextFile();
    ~TOwnTextFile();
    TOwnTextFile(const TOwnTextFile &) = delete;
    TOwnTextFile &operator=(const TOwnTextFile &) = delete;

    // False when the file cannot be read.
    bool Load(QStringView FileName);
    // Writes Text in the encoding found by Load (with its byte-order mark); the folder is
    // created. False when the file could not be replaced (the old one stays whole).
    bool Save(QStringView FileName) const;
    const TEncoding *Encoding() const { return m_encoding; }

    QString Text;

private:
    const TEncoding *m_encoding = nullptr;
    std::unique_ptr<const TEncoding> m_owned;
    QByteArray m_preamble;
};

// The encoding an XML declaration at the start of Bytes names; nullptr when there is none or
// it is not known. Owned tells that the caller deletes the answer.
const TEncoding *DeclaredTextEncoding(const QByteArray &Bytes, bool &Owned);
// The encoding a text file's Bytes show: the byte-order mark (PreambleLength its length), else
// the declared one (Owned takes it when it is the caller's); nullptr for neither.
const TEncoding *DetectOwnTextEncoding(const QByteArray &Bytes, int &PreambleLength,
                                       std::unique_ptr<const TEncoding> &Owned);
