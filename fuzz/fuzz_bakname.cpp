// The names the log clean-up takes as backups of a file. Input: file name \0 extension \0
// candidate (an input without NUL bytes is a candidate for "run.log"), each byte a character,
// the candidate also as a file's raw name. A name is taken
// only when it is, as a whole, the stem, "_", an eight-digit and a six-digit stamp, an optional
// counter and the extension: no byte before or after it (a line end included), no other digits.
#include "fuzzsupport.h"

#include "framework/base/appfolders.h"
#include "framework/base/cachedfile.h"
#include "platform/paths.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool asciiDigits(QStringView Text)
{
    if (Text.isEmpty())
        return false;
    for (QChar c : Text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The rule written out by hand: stem + "_" + 8 digits + "_" + 6 digits [+ "_" + digits] + ext.
bool isBakName(QStringView Name, QStringView Stem, QStringView Ext)
{
    if (Name.size() < Stem.size() + 16 + Ext.size() || !Name.startsWith(Stem) ||
        !Name.endsWith(Ext))
        return false;
    const QStringView stamp = Name.sliced(Stem.size(), Name.size() - Stem.size() - Ext.size());
    if (stamp[0] != u'_' || !asciiDigits(stamp.sliced(1, 8)) || stamp[9] != u'_' ||
        !asciiDigits(stamp.sliced(10, 6)))
        return false;
    const QStringView counter = stamp.sliced(16);
    return counter.isEmpty() || (counter[0] == u'_' && asciiDigits(counter.sliced(1)));
}

// A file of the candidate's raw name in a folder of its own: the listing takes it exactly
// when the rule does (a name that is no text never reaches it).
void checkListing(const QString &FileName, const QByteArray &Raw, const QString &Stem,
                  const QString &Ext)
{
    if (Raw.isEmpty() || Raw.size() > 255 || Raw.contains('/') || Raw.contains('\0') ||
        Raw == "." || Raw == "..")
        return;
    const QString folder = fuzz::scratchDir() + u"/bak"_s;
    const QByteArray folderBytes = QFile::encodeName(folder);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray file = folderBytes + '/' + Raw;
    const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::close(fd);
    const QStringList names = BakFileNamesOf(FileName, Ext, folder);
    const QString text = QString::fromUtf8(Raw);
    const bool isText = text.toUtf8() == Raw && !text.contains(u'\\');
    fuzz::require(names.size() <= 1, "one file is listed once at most");
    fuzz::require(names.isEmpty() || (isText && names.front() == text),
                  "only the file's own name is listed");
    if (isText)
        fuzz::require(!names.isEmpty() == isBakName(text, Stem, Ext),
                      "a file is listed exactly when its name is a backup name");
    (void)::unlink(file.constData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        fuzz::isolate();
        return true;
    }();
    (void)ready;
    // Three parts, the rest of the input in the candidate; missing parts are empty ones in front.
    QList<QByteArray> parts = fuzz::bytePartsOf(data, size, 3);
    while (parts.size() < 3)
        parts.prepend(QByteArray());
    // The file's name without folders or macros, so that its stem is the bytes as given.
    QString base = QString::fromLatin1(parts[0]);
    for (QChar &c : base) {
        if (c == u'/' || c == u'\\' || c == u'%' || c == u'\0')
            c = u'_';
    }
    if (base.isEmpty())
        base = u"run.log"_s;
    const QString fileName = u"/logs/"_s + base;
    QString ext = QString::fromLatin1(parts[1]);
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        ext.prepend(u'.');
    const QString stem = ExtractFileNameNoExt(base);
    const QString bakExt = ext.isEmpty() ? ExtractFileExt(base) : ext;

    // Every byte as a character, and the candidate as UTF-8 too (as a file name reads).
    for (const QString &name : {QString::fromLatin1(parts[2]), QString::fromUtf8(parts[2])}) {
        fuzz::require(IsBakFileNameOf(name, fileName, ext) == isBakName(name, stem, bakExt),
                      "a name is a backup name exactly by the rule");
    }
    checkListing(fileName, parts[2], stem, bakExt);
    return 0;
}
