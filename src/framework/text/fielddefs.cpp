/*
 * Keeps an ordered list of field definitions and fills in their names and formats from separated
 * texts, from another list or from "name=value" lines. SetFields decides which fields exist; the
 * format methods then change only fields already present, so it has to run first. Name lookups go
 * through GetField, which returns the first match in list order, so a later duplicate name is not
 * reached that way.
 */
#include "framework/text/fielddefs.h"

#include "platform/rtlstrings.h"

namespace {

// fSep-pieces of text; none for an empty text or an empty separator.
QStringList sepPieces(QStringView text, QStringView sep)
{
    QStringList pieces;
    if (text.isEmpty() || sep.isEmpty())
        return pieces;
    for (QStringView piece : text.split(sep))
        pieces.append(piece.toString());
    return pieces;
}

} // namespace

void TFieldDef::Clear()
{
    FieldName.clear();
    FieldFormat.clear();
    FieldHeader.clear();
    ColumnIndex = -1;
}

QString TFieldDef::GetHeaderOrName() const
{
    return FieldHeader.isEmpty() ? FieldName : FieldHeader;
}

void TFieldDefs::Delete(int index)
{
    if (index >= 0 && index < Count())
        m_items.erase(m_items.begin() + index);
}

// The list owns the definition through a unique_ptr. The returned pointer survives growth of the
// vector, but not a Delete of that entry, Clear() or SetFields().
TFieldDef *TFieldDefs::AddNew(const QString &fieldname)
{
    auto def = std::make_unique<TFieldDef>();
    def->FieldName = fieldname;
    m_items.push_back(std::move(def));
    return m_items.back().get();
}

void TFieldDefs::SetFields(QStringView fields, QStringView fSep)
{
    Clear();
    for (const QString &name : sepPieces(fields, fSep))
        AddNew(name);
}

int TFieldDefs::GetField(QStringView FieldName, TFieldDef *&fld) const
{
    fld = nullptr;
    if (TrimView(FieldName).isEmpty())
        return -1;
    for (int i = 0; i < Count(); ++i) {
        if (SameText(m_items[size_t(i)]->FieldName, FieldName)) {
            fld = m_items[size_t(i)].get();
            return i;
        }
    }
    return -1;
}

QString TFieldDefs::GetFormat(QStringView FieldName, const QString &fDef) const
{
    TFieldDef *fld = nullptr;
    return GetField(FieldName, fld) >= 0 ? fld->FieldFormat : fDef;
}

void TFieldDefs::ClearFormats()
{
    for (auto &def : m_items)
        def->FieldFormat.clear();
}

void TFieldDefs::SetFormatsSep(QStringView formats, QStringView fSep)
{
    const QStringList pieces = sepPieces(formats, fSep);
    // Formats pair with fields by position. With three fields and two pieces, value(2) is an empty
    // string and clears the third format; surplus pieces are ignored.
    for (int i = 0; i < Count(); ++i)
        m_items[size_t(i)]->FieldFormat = pieces.value(i);
}

void TFieldDefs::SetFormats(const TFieldDefs &formats)
{
    for (auto &def : m_items)
        def->FieldFormat = formats.GetFormat(def->FieldName, QString());
}

void TFieldDefs::UpdateFormats(const QStringList &formats)
{
    for (const QString &line : formats) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are skipped. Only the first "=" splits, so
        // "A=x=y" gives field A the format "x=y", and "A=" clears its format.
        if (eq <= 0)
            continue;
        TFieldDef *fld = nullptr;
        if (GetField(QStringView(line).left(eq), fld) >= 0)
            fld->FieldFormat = line.mid(eq + 1);
    }
}

void TFieldDefs::GetHeaders(QStringList &strings) const
{
    strings.clear();
    for (const auto &def : m_items)
        strings.append(def->GetHeaderOrName());
}
