/*
 * Loads a text file into Text and remembers how it was encoded, so that Save can write it back
 * alike. Load passes the raw bytes to DetectOwnTextEncoding, which prefers a byte-order mark and
 * then asks DeclaredTextEncoding; ANSI is the fallback. The mark is kept apart from Text and put
 * in front again on saving.
 */
#include "owntextfile.h"

#include "framework/base/fileutils.h"
#include "framework/text/encodings.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Only the start of a file can hold the declaration.
constexpr int kDeclarationWindow = 200;

} // namespace

const TEncoding *DeclaredTextEncoding(const QByteArray &Bytes, bool &Owned)
{
    // The shared encodings returned below are not the caller's to delete; only EncodingByName may
    // set this.
    Owned = false;
    static const QRegularExpression declaration(
        uR"(^\s*<\?xml[^>]*\sencoding\s*=\s*["']([A-Za-z0-9_.:-]+)["'])"_s);
    const QString head = QString::fromLatin1(Bytes.left(kDeclarationWindow));
    const QRegularExpressionMatch match = declaration.match(head);
    if (!match.hasMatch())
        return nullptr;
    QString name = match.captured(1).toLower();
    if (name == u"utf-8" || name == u"utf8")
        return TEncoding::UTF8();
    if (name == u"windows-1250" || name == u"cp1250")
        return TEncoding::ANSI();
    // Reduces the name to the form looked up: "windows-1251" and "cp1251" both become "1251", and
    // "iso-8859-2" becomes "ISO8859-2".
    if (name.startsWith(u"windows-") || name.startsWith(u"cp"))
        name = name.mid(name.indexOf(u'-') + 1).remove(u"cp"_s);
    else if (name.startsWith(u"iso-8859-"))
        name = u"ISO8859-"_s + name.mid(9);
    else
        return nullptr;
    return EncodingByName(name, Owned, nullptr);
}

const TEncoding *DetectOwnTextEncoding(const QByteArray &Bytes, int &PreambleLength,
                                       std::unique_ptr<const TEncoding> &Owned)
{
    const TEncoding *marked = TEncoding::Detect(Bytes, nullptr, PreambleLength);
    if (PreambleLength > 0)
        return marked;
    bool owned = false;
    const TEncoding *declared = DeclaredTextEncoding(Bytes, owned);
    // A shared encoding must not enter the unique_ptr, which would delete it.
    if (owned)
        Owned.reset(declared);
    return declared;
}

TOwnTextFile::TOwnTextFile() = default;
TOwnTextFile::~TOwnTextFile() = default;

bool TOwnTextFile::Load(QStringView FileName)
{
    Text.clear();
    m_owned.reset();
    m_preamble.clear();
    QFile file;
    if (!openFileForReading(file, FileName))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    int preambleLength = 0;
    const TEncoding *found = DetectOwnTextEncoding(bytes, preambleLength, m_owned);
    m_encoding = found ? found : TEncoding::ANSI();
    m_preamble = bytes.left(preambleLength);
    Text = m_encoding->GetString(QByteArrayView(bytes).sliced(preambleLength));
    return true;
}

bool TOwnTextFile::Save(QStringView FileName) const
{
    // Without an earlier Load the text goes out as ANSI with no mark.
    const TEncoding *encoding = m_encoding ? m_encoding : TEncoding::ANSI();
    return SaveBytesReplacing(m_preamble + encoding->GetBytes(Text), nativePath(FileName));
}
