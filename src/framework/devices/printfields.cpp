/*
 * Stores the text printer's columns and converts them to and from delimited strings and XML. The
 * per-column setters go through TestIndexAdd, which grows the list on demand, while the getters
 * answer an unknown index with an unset value, so callers need no range checks. A layout comes in
 * through FillFromStrings or FillFromXML, both of which replace the old one, and FillSumType can
 * then set sum types by field name. AddToSum adds up cell texts in aSum, and GetSumText turns the
 * total into text according to the column's sum type.
 */
#include "printfields.h"

#include "framework/formats/numberformat.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "platform/rtlstrings.h"

#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kPrintFieldsSep = QString(cPDFieldSep);

// Empty pieces are kept, so piece i stays column i: "a,,c" gives three pieces. Pieces past
// cPDFieldsMax are dropped.
QStringList printFieldsPieces(QStringView Text, QChar Sep)
{
    QStringList pieces;
    for (QStringView piece : Text.tokenize(Sep)) {
        if (pieces.size() == cPDFieldsMax)
            break;
        pieces.append(piece.toString());
    }
    return pieces;
}

// A number of a comma list item; -1 when missing or not a number.
int32_t printFieldsNumber(QStringView Text)
{
    int32_t value = 0;
    return TryStrToInt(Text.trimmed(), value) ? value : -1;
}

QString printFieldsAlignName(int32_t Align)
{
    switch (Align) {
    case cPDAlignLeft:
        return u"left"_s;
    case cPDAlignRight:
        return u"right"_s;
    case cPDAlignCenter:
        return u"center"_s;
    // An empty name reads back through PDAlignFromWord as cPDAlignNone.
    default:
        return {};
    }
}

// The value of a child element of that name, else of the attribute; false when neither exists.
bool printFieldsValue(const TALXMLNode &Node, QStringView Name, QString &Out)
{
    // The first child element of that name wins even when its text is empty; the attribute is the
    // fallback. Out stays untouched on false.
    for (TALXMLNode child = Node.FirstChild(); child; child = child.NextSibling()) {
        if (XMLNodeIsElement(child) && child.NameIs(Name)) {
            Out = child.Text();
            return true;
        }
    }
    if (!Node.HasAttribute(Name))
        return false;
    Out = Node.Attribute(Name);
    return true;
}

} // namespace

int32_t PDAlignFromWord(QStringView Text)
{
    const QString word = Text.trimmed().toString().toLower();
    if (word == u"l"_s || word == u"left"_s)
        return cPDAlignLeft;
    if (word == u"r"_s || word == u"right"_s)
        return cPDAlignRight;
    if (word == u"c"_s || word == u"center"_s)
        return cPDAlignCenter;
    return cPDAlignNone;
}

int32_t PDAlignFromText(QStringView Text)
{
    const QStringView item = Text.trimmed();
    if (item.isEmpty())
        return cPDAlignNone;
    // The first letter decides, so "centre" is centered here, while PDAlignFromWord returns none
    // for it.
    switch (item[0].toLower().unicode()) {
    case u'c':
        return cPDAlignCenter;
    case u'l':
        return cPDAlignLeft;
    case u'r':
        return cPDAlignRight;
    default:
        return cPDAlignNone;
    }
}

void TPDField::Clear()
{
    *this = TPDField();
}

int32_t TPDField::AlignWithDef(int32_t fDefAlign) const
{
    return aAlign == cPDAlignNone ? fDefAlign : aAlign;
}

void TPDField::SetPosRight(int32_t Value)
{
    fPosRight = Value;
    // EffectiveRight prefers left plus width over a stored right edge, so a width left in place
    // would hide the new value.
    fWidth = -1;
}

void TPDField::SetWidth(int32_t Value)
{
    fWidth = Value;
    fPosRight = -1;
}

// Left 100 and width 250 give 350. Unless both are set, the stored right edge is returned, which
// may be -1.
int32_t TPDField::EffectiveRight() const
{
    return fPosLeft >= 0 && fWidth >= 0 ? fPosLeft + fWidth : fPosRight;
}

// Left 100 and right 350 give 250. A right edge below the left one gives a negative width, which
// ResizeToMaxWidth treats as unset.
int32_t TPDField::EffectiveWidth() const
{
    return fPosLeft >= 0 && fPosRight >= 0 ? fPosRight - fPosLeft : fWidth;
}

QString TPDField::GetXML() const
{
    QString xml = u"<field"_s;
    if (!aFieldName.isEmpty())
        xml += u" name=\""_s + EncodeXMLAttrValue(aFieldName, false) + u'"';
    xml += u'>';
    if (!aCaption.isEmpty())
        xml += u"<caption>"_s + EncodeXMLMarkup(aCaption) + u"</caption>"_s;
    if (!aFieldFormat.isEmpty())
        xml += u"<format>"_s + EncodeXMLMarkup(aFieldFormat) + u"</format>"_s;
    // A column set by its right edge goes out as a width: left 100 and right 350 are written as
    // 100 and 250. Unset values are written as -1 and read back as -1. The running sum is not
    // written.
    xml += u"<left>"_s + QString::number(fPosLeft) + u"</left><width>"_s +
           QString::number(EffectiveWidth()) + u"</width>"_s;
    if (aAlign != cPDAlignNone)
        xml += u"<align>"_s + printFieldsAlignName(aAlign) + u"</align>"_s;
    if (aSumType != 0)
        xml += u"<sumtype>"_s + QString::number(aSumType) + u"</sumtype>"_s;
    return xml + u"</field>"_s;
}

// A value missing from the node keeps what the field already holds; FillFromXML passes a fresh
// field, so there it is the default.
void TPDField::FillFromXMLNode(const TALXMLNode &xNode)
{
    QString value;
    if (printFieldsValue(xNode, u"name", value))
        aFieldName = value;
    if (printFieldsValue(xNode, u"caption", value))
        aCaption = value;
    if (printFieldsValue(xNode, u"format", value))
        aFieldFormat = value;
    if (printFieldsValue(xNode, u"left", value))
        fPosLeft = printFieldsNumber(value);
    if (printFieldsValue(xNode, u"right", value))
        SetPosRight(printFieldsNumber(value));
    // Read after the right edge on purpose of order: when a node gives both, the width stays,
    // since SetWidth unsets the right edge.
    if (printFieldsValue(xNode, u"width", value))
        SetWidth(printFieldsNumber(value));
    if (printFieldsValue(xNode, u"align", value))
        aAlign = PDAlignFromWord(value);
    // The clamp must come before the cast: a text that is no number gives -1 and becomes 0, where
    // a bare cast would give 255. A 7 becomes 4.
    if (printFieldsValue(xNode, u"sumtype", value))
        aSumType = uint8_t(std::clamp(printFieldsNumber(value), 0, 4));
}

void TPDFields::Clear()
{
    Fields.clear();
    FontSizeKoef = 1;
}

void TPDFields::SetCount(int Value)
{
    // A negative count has to stop here, because as size_t it would turn into a huge size.
    if (Value > cPDFieldsMax || Value < 0)
        return;
    Fields.resize(size_t(Value));
}

bool TPDFields::TestIndex(int index) const
{
    return index >= 0 && index < GetCount();
}

// Index 4 on an empty list creates columns 0 to 4, the new ones unset. A negative index, or one of
// 50 and above, adds nothing and returns false, so the setters drop the value.
bool TPDFields::TestIndexAdd(int index)
{
    if (index >= GetCount() && index < cPDFieldsMax)
        SetCount(index + 1);
    return TestIndex(index);
}

QString TPDFields::GetCaption(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].aCaption : QString();
}

QString TPDFields::GetFieldName(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].aFieldName : QString();
}

QString TPDFields::GetFieldFormat(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].aFieldFormat : QString();
}

int32_t TPDFields::GetPosLeft(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].fPosLeft : -1;
}

int32_t TPDFields::GetPosRight(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].EffectiveRight() : -1;
}

int32_t TPDFields::GetWidth(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].EffectiveWidth() : -1;
}

int32_t TPDFields::GetAlign(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].aAlign : cPDAlignNone;
}

uint8_t TPDFields::GetSumType(int index) const
{
    return TestIndex(index) ? Fields[size_t(index)].aSumType : 0;
}

void TPDFields::SetCaption(int index, const QString &Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].aCaption = Value;
}

void TPDFields::SetFieldName(int index, const QString &Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].aFieldName = Value;
}

void TPDFields::SetFieldFormat(int index, const QString &Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].aFieldFormat = Value;
}

// A column with a width moves as a whole when its left edge changes; one with a right edge keeps
// that edge and changes its width.
void TPDFields::SetPosLeft(int index, int32_t Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].fPosLeft = Value;
}

void TPDFields::SetPosRight(int index, int32_t Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].SetPosRight(Value);
}

void TPDFields::SetWidth(int index, int32_t Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].SetWidth(Value);
}

void TPDFields::SetAlign(int index, int32_t Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].aAlign = Value;
}

void TPDFields::SetSumType(int index, uint8_t Value)
{
    if (TestIndexAdd(index))
        Fields[size_t(index)].aSumType = Value;
}

int32_t TPDFields::AlignWithDef(int index, int32_t fDefAlign) const
{
    return TestIndex(index) ? Fields[size_t(index)].AlignWithDef(fDefAlign) : fDefAlign;
}

// Surplus pieces add columns, and columns beyond the last piece keep their captions.
void TPDFields::SetTextHeaderSeparated(QStringView Value)
{
    const QStringList pieces = printFieldsPieces(Value, cPDFieldSep);
    for (int i = 0; i < pieces.size(); ++i)
        SetCaption(i, pieces[i]);
}

QString TPDFields::GetTextHeaderSeparated() const
{
    QStringList captions;
    for (const TPDField &field : Fields)
        captions.append(field.aCaption);
    return captions.join(cPDFieldSep);
}

bool TPDFields::HasSum() const
{
    return std::any_of(Fields.begin(), Fields.end(),
                       [](const TPDField &field) { return field.aSumType != 0; });
}

void TPDFields::AddToSum(int index, QStringView Text)
{
    if (!TestIndex(index))
        return;
    TPDField &field = Fields[size_t(index)];
    // An integer column skips a text that is not an integer, so "12.5" adds nothing. The other
    // types read the text loosely and add 0 when it cannot be read.
    if (field.aSumType == 1) {
        int32_t value = 0;
        if (TryStrToInt(Text.trimmed(), value))
            field.aSum += value;
    } else if (field.aSumType >= 2 && field.aSumType <= 4)
        field.aSum += StrToFloatLooseDef(Text, 0);
}

QString TPDFields::GetSumText(int index) const
{
    if (!TestIndex(index))
        return {};
    const TPDField &field = Fields[size_t(index)];
    QString text;
    switch (field.aSumType) {
    case 1:
        // aSum is a long double for integer columns too, so it is rounded to a whole number first.
        text = QString::number(int64_t(std::nearbyint(field.aSum)));
        break;
    case 2:
        text = FloatToDataText(field.aSum);
        break;
    case 3:
        FormatAmountComma(text, 1, field.aSum);
        break;
    case 4:
        FormatCountComma(text, 1, field.aSum);
        break;
    default:
        break;
    }
    return text;
}

// Columns without a sum give empty pieces, so each total stays under its own column.
QString TPDFields::GetTextSumSeparated() const
{
    QStringList sums;
    for (int i = 0; i < GetCount(); ++i)
        sums.append(GetSumText(i));
    return sums.join(cPDFieldSep);
}

// Starts from an empty list, so the longest of the four lists sets the number of columns, up to
// cPDFieldsMax. Entries belong together by position. The header is split at cPDFieldSep, the other
// three at commas.
void TPDFields::FillFromStrings(QStringView atHeader, QStringView atPoss, QStringView atAligns,
                                QStringView atSums)
{
    Clear();
    SetTextHeaderSeparated(atHeader);
    const QStringList poss = printFieldsPieces(atPoss, u',');
    for (int i = 0; i < poss.size(); ++i) {
        const QString &pair = poss[i];
        // "100-350" gives left 100 and right 350; "100" gives left 100 with right edge and width
        // unset. The first dash splits the pair, so a negative left edge cannot be written.
        const qsizetype dash = pair.indexOf(u'-');
        SetPosLeft(i,
                   printFieldsNumber(dash < 0 ? QStringView(pair) : QStringView(pair).left(dash)));
        SetPosRight(i, dash < 0 ? -1 : printFieldsNumber(QStringView(pair).mid(dash + 1)));
    }
    const QStringList aligns = printFieldsPieces(atAligns, u',');
    for (int i = 0; i < aligns.size(); ++i)
        SetAlign(i, PDAlignFromText(aligns[i]));
    const QStringList sums = printFieldsPieces(atSums, u',');
    for (int i = 0; i < sums.size(); ++i)
        SetSumType(i, uint8_t(std::clamp(printFieldsNumber(sums[i]), 0, 4)));
}

// The columns and their names must already be filled in, as names without a column are ignored.
// Trimming each line also takes off the carriage return of CRLF text. A value that is not a number
// selects fDefSumType, and all columns of a matching name get the type.
void TPDFields::FillSumType(QStringView fSumFieldsDefs, uint8_t fDefSumType)
{
    for (QStringView line : fSumFieldsDefs.tokenize(u'\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView name = line.left(eq).trimmed();
        int32_t type = 0;
        const uint8_t sumType = TryStrToInt(line.mid(eq + 1).trimmed(), type)
                                    ? uint8_t(std::clamp(type, 0, 4))
                                    : fDefSumType;
        for (TPDField &field : Fields) {
            if (field.aFieldName.compare(name, Qt::CaseInsensitive) == 0)
                field.aSumType = sumType;
        }
    }
}

QString TPDFields::TextFromXMLData(QStringView xmldata) const
{
    QStringList texts;
    for (const TPDField &field : Fields) {
        QString text;
        if (!field.aFieldName.isEmpty())
            GetXMLTagText(xmldata, field.aFieldName, {}, text);
        // A separator inside a value would push the later texts one column on, so it becomes a
        // space. A column without a name still contributes an empty piece.
        texts.append(text.replace(cPDFieldSep, u' '));
    }
    return texts.join(cPDFieldSep);
}

// Shrinks the layout and never widens it. With a rightmost edge of 1200 and fDstSize 1000, a
// column at left 600 with width 600 ends at left 500 with width 500. Nothing changes when no right
// edge is known.
void TPDFields::ResizeToMaxWidth(int32_t fDstSize)
{
    int32_t maxRight = 0;
    for (const TPDField &field : Fields)
        maxRight = std::max(maxRight, field.EffectiveRight());
    if (maxRight <= 0 || fDstSize <= 0 || fDstSize >= maxRight)
        return;
    const long double factor = (long double)fDstSize / maxRight;
    for (TPDField &field : Fields) {
        // Taken before the left edge is scaled, because it may be derived from that edge. SetWidth
        // then drops the stored right edge, which would otherwise stay unscaled.
        const int32_t width = field.EffectiveWidth();
        field.SetWidth(width < 0 ? -1 : int32_t(std::nearbyint(width * factor)));
        if (field.fPosLeft >= 0)
            field.fPosLeft = int32_t(std::nearbyint(field.fPosLeft * factor));
    }
}

bool TPDFields::FillFromXML(QStringView aXmlData)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    // Parsing comes before Clear, so that a failed parse leaves the columns intact.
    if (!XMLDocLoadText(doc.get(), aXmlData, {}))
        return false;
    Clear();
    const TALXMLNode root = doc->DocumentElement();
    // A text that parses but has another root has emptied the list by now and still counts as
    // success.
    if (!IsNamedActiveNode(root, u"fields"))
        return true;
    for (TALXMLNode child = root.FirstChild(); child && GetCount() < cPDFieldsMax;
         child = child.NextSibling()) {
        if (!IsNamedActiveNode(child, u"field"))
            continue;
        TPDField field;
        field.FillFromXMLNode(child);
        Fields.push_back(field);
    }
    return true;
}

QString TPDFields::GetXML() const
{
    QString xml = u"<fields>\r\n"_s;
    for (const TPDField &field : Fields)
        xml += field.GetXML() + u"\r\n"_s;
    return xml + u"</fields>"_s;
}
