// The "$" escapes and the separated lists. Input: text \0 list \0 separator.
// Every encoder's output decodes back to the text; comma pieces give back their items.
#include "fuzzsupport.h"

#include "framework/text/dollarescapes.h"
#include "framework/text/seplists.h"

using namespace Qt::StringLiterals;

namespace {

void checkEscapes(const QString &text)
{
    const QString encoded[] = {
        EncodeDollarHexSafe(text),        EncodeDollarHexCtl(text),
        EncodeDollarHexCtlEx(text, true), EncodeDollarHexCtlEx(text, false),
        EncodeDollarHexNonAscii(text),    EncodeDollarHexNonAsciiCRLF(text),
        EncodeDollarHexHash(text),        EncodeDollarHexComma(text),
        EncodeDollarHexChar(text, u';'),
    };
    for (const QString &e : encoded)
        fuzz::require(DecodeDollarHex(e) == text, "escape then decode gives the text back");
    fuzz::require(DecodeDollarHex(RecodeDollarHex(EncodeDollarHexSafe(text), true)) == text,
                  "recoded escapes decode to the text");

    // The text itself as escaped input.
    const QString decoded = DecodeDollarHex(text);
    (void)DecodeDollarText(text);
    (void)RecodeDollarHex(text, false);
    (void)EncodeDollarHexAnsi(decoded);
}

void checkCommaPieces(const QString &text)
{
    const QStringList items = text.split(u'\n');
    const QString joined = JoinCommaEscaped(items);
    for (int i = 0; i < items.size(); ++i)
        fuzz::require(CommaPiece(joined, i + 1) == items[i], "comma piece gives its item back");
    (void)CommaPieceTrim(text, 2, 2);
    (void)CommaPieceInt(text, 1, 0);
    (void)CommaPieceSet(text, fuzz::pickOf(text, 8), u"v$,"_s);
}

void checkLists(const QString &items, const QString &list, QString sep)
{
    if (sep.isEmpty())
        sep = u","_s;
    (void)ItemInSepList(items, list, sep);
    (void)ItemInSepListCS(items, list, sep);
    (void)SepListHasItems(items, list, true, sep);
    (void)SepListHasItems(items, list, false, sep);
    QString work = list;
    ChangeListItems(items, list, items, QStringView(sep), work);
    (void)AddUniqueItemsTo(items, list, sep);
    (void)RemoveItemsFrom(items, list, sep);
    (void)ApplyListSpecTo(items, list, sep);
    QString allowed = list;
    QString kept;
    KeepAllowedItems(allowed, items, sep, kept);

    // With a longer separator an item's end and the separator can overlap, and the pieces of
    // a joined list are then not the items that were joined. A letter as separator splits by
    // its case but is trimmed from the ends in either case, so a trailing "c" of a "C"-list
    // goes on every pass.
    QString once = list;
    RemoveDuplicateItems(once, sep);
    QString twice = once;
    RemoveDuplicateItems(twice, sep);
    if (sep.size() == 1 && sep.toUpper() == sep.toLower())
        fuzz::require(once == twice, "removing duplicates twice changes nothing more");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 3);
    checkEscapes(parts[0]);
    checkCommaPieces(parts[0]);
    checkLists(parts[0], parts[1], parts[2]);
    return 0;
}
