/*
 * Builds a dialog filter text in three steps: the extension list is normalised, description and
 * mask pairs are collected, and the pairs are joined. Custom filters come first, then the combined
 * entry, then the rows of a fixed table that fit the list, and the entry for all files closes it.
 * The order matters, since the first pair supplies the default masks.
 */
#include "dialogfilter.h"

#include "framework/text/textpadding.h"
#include "framework/text/textsearch.h"
#include "platform/rtlstrings.h"

#include <QList>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// With all set, every extension of the row must be in the list; otherwise one is enough.
struct KnownFormat
{
    QStringView extensions;
    bool all;
    QStringView description;
};

// The certificate row "Certifikáty" covers p12, pfx and pem together.
constexpr KnownFormat cKnownFormats[] = {
    {u"jpg;jpeg;gif;bmp;tif;tiff;png", true, u"Grafické soubory"},
    {u"jpg;jpeg", true, u"Fotografie jpg, jpeg"},
    {u"tif;tiff", true, u"Grafické soubory tif, tiff"},
    {u"htm;html", true, u"Webová stránka HTM, HTML"},
    {u"xlsx;xlsm;xls", true, u"Sešit Excel"},
    {u"p12;pfx;pem", true, u"Certifikáty"},
    {u"cer;der;crt", true, u"Certifikáty CER, DER, CRT"},
    {u"p12;pfx", true, u"Certifikáty P12, PFX"},
    {u"htm", false, u"Webová stránka HTM"},
    {u"htm", false, u"Webová stránka HTM"},
    {u"exe", false, u"Aplikace / program"},
    {u"log", false, u"Soubory Log"},
    {u"csv", false, u"Hodnoty oddělené středníkem"},
    {u"7z", false, u"Archiv SevenZip"},
    {u"ini", false, u"Konfigurační soubor"},
    {u"xml", false, u"Data ve formátu XML"},
    {u"bmp", false, u"Windows BMP"},
    {u"jpg", false, u"Fotografie JPG"},
    {u"png", false, u"Grafika PNG"},
    {u"tif", false, u"Grafika TIF"},
    {u"tiff", false, u"Grafika TIFF"},
    {u"gif", false, u"Grafika GIF"},
    {u"xlsx", false, u"Sešit Excel"},
    {u"xlsm", false, u"Sešit Excel s podporou maker"},
    {u"xls", false, u"Sešit Excel 2000"},
    {u"fbk", false, u"Binární záloha databáze Firebird"},
    {u"snr", false, u"Soubor typu SNR"},
    {u"pfx", false, u"Certifikát typu PFX"},
    {u"p12", false, u"Certifikát typu P12"},
    {u"pem", false, u"Certifikát typu PEM"},
    {u"cer", false, u"Certifikát typu CER"},
    {u"der", false, u"Certifikát typu DER"},
    {u"crt", false, u"Certifikát typu CRT"},
    {u"sql", false, u"Script SQL"},
    {u"dll", false, u"Knihovna DLL"},
    {u"zip", false, u"Archiv ZIP"},
};

// The extensions jpg and jpeg give "*.jpg;*.jpeg"; an item that already holds mask characters is
// taken as it is.
QString masksOf(const QStringList &Extensions)
{
    QStringList masks;
    for (const QString &ext : Extensions)
        masks.append(HasMaskChars(ext) ? ext : u'*' + EnsureLeadingDot(ext));
    return masks.join(u';');
}

// Stops at the first extension that settles the answer. For the list jpg, png the row "jpg;jpeg"
// fails at jpeg, while the row "jpg" matches.
bool rowMatches(const KnownFormat &Row, const QStringList &Items)
{
    const QStringList exts = Row.extensions.toString().split(u';');
    for (const QString &ext : exts) {
        if (Items.contains(ext) != Row.all)
            return !Row.all;
    }
    return Row.all;
}

} // namespace

QString BuildOpenDialogFilter(QStringView Extensions, bool aAddDefault,
                              const QStringList &CustomFilters)
{
    QString list = Trim(Extensions);
    // "*.JPG,*.png" becomes "jpg;png", the form the table uses; "*.*" becomes empty and leaves
    // only the custom filters and the entry for all files.
    list.remove(u'*').remove(u'.').replace(u',', u';');
    list = list.toLower();

    QList<std::pair<QString, QString>> filters; // description, masks
    for (const QString &item : CustomFilters) {
        // Split at the first "=", so a description may contain further ones. Entries without "="
        // or without a description are skipped.
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0 || eq + 1 >= item.size())
            continue;
        filters.append({item.mid(eq + 1), masksOf(item.left(eq).split(u';', Qt::SkipEmptyParts))});
    }
    if (!list.isEmpty() && list != u"*") {
        const QStringList items = list.split(u';', Qt::SkipEmptyParts);
        if (items.size() > 1)
            filters.append({u"Všechny podporované formáty"_s, masksOf(items)});
        for (const KnownFormat &row : cKnownFormats) {
            if (rowMatches(row, items))
                filters.append(
                    {row.description.toString(), masksOf(row.extensions.toString().split(u';'))});
        }
        // Reached by a single extension that no row knows, when there are no custom filters;
        // several extensions already have their combined entry.
        if (filters.isEmpty())
            filters.append({u"Soubor"_s, masksOf(items)});
    }
    filters.append({u"Všechny soubory"_s, u"*.*"_s});

    QStringList parts;
    for (const auto &[description, masks] : filters)
        parts.append(description + u" ("_s + masks + u")|"_s + masks);
    QString text = parts.join(u'|');
    // first() always has an element, as the entry for all files was appended above. For "jpg" the
    // text ends with character 31 and "*.jpg".
    if (aAddDefault)
        text += QChar(31) + filters.first().second;
    return text;
}
