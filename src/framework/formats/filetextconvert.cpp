/*
 * Reads a whole file into memory, brings it to ANSI text, lets the keywords change that text and
 * saves the result, over the source itself when no destination is named.
 */
#include "filetextconvert.h"

#include "framework/base/fileutils.h"
#include "framework/formats/textkeywords.h"
#include "framework/text/encodings.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QFile>

#include <memory>

bool ConvertFileText(QStringView Source, QStringView Keywords, QStringView Dest,
                     QStringView DestEncodingName, QStringView SourceEncodingName, TErr *aErr)
{
    const QString source = nativePath(Source);
    QFile file;
    // These failures return without touching aErr; only the save at the end reports through it.
    if (!FileExists(source) || !openFileForReading(file, source))
        return false;
    const QByteArray bytes = file.readAll();
    // Closed before saving, because the destination may be the same path.
    file.close();
    int preamble = 0;
    const TEncoding *detected = TEncoding::Detect(bytes, nullptr, preamble);
    bool owned = false;
    const TEncoding *src = SourceEncodingName.isEmpty()
                               ? detected
                               : EncodingByName(SourceEncodingName, owned, detected);
    // Deletes the encoding on return only when EncodingByName reported it as owned; otherwise the
    // holder stays empty.
    std::unique_ptr<const TEncoding> holder(owned ? src : nullptr);

    QByteArray ansi;
    ConvertBytesEncoding(src, TEncoding::ANSI(), bytes, ansi, false, true);
    QString text = LocaleCharsToText(ansi.constData(), int(ansi.size()));
    ConvertTextByKeywords(text, Keywords);

    QByteArray out;
    ConvertBufferEncoding(TextToLocaleChars(text), out, u"ANSI", DestEncodingName, src, true);
    return SaveBytesReplacing(out, Dest.isEmpty() ? source : nativePath(Dest), aErr);
}
