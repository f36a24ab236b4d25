// Placeholder joins: a delimiter, a value-format piece and the delimiter again are replaced by
// a value looked up in a chain of sources (events, "_self", an XML node, an XML text, a
// name=value list) and formatted by the piece. "@" pieces compute their own values.
#pragma once

#include "framework/formats/valueformat.h"
#include "framework/formats/xmldocument.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <functional>

class TListObject;
class TStringList;

enum TJoinDataOption {
    jdoDecodeHTML = 0x01,                    // found values decoded with the full HTML table
    jdoReplaceNonExistingWithDefault = 0x02, // a missing value with a default counts as found
    jdoReplaceNonExistingAll = 0x04,         // every missing value counts as found
    jdoReplaceProcOnEnd = 0x08,              // "%%" becomes "%" after each pass
    jdoMultiProcess = 0x10,                  // passes repeat while the text changes
    jdoUseRawGetField = 0x20                 // the XML text read through a document
};
Q_DECLARE_FLAGS(TJoinDataOptions, TJoinDataOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TJoinDataOptions)

// The option sets callers name by their numbers.
constexpr TJoinDataOptions jdoOptions11 =
    jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd;
constexpr TJoinDataOptions jdoOptions29 =
    jdoDecodeHTML | jdoReplaceNonExistingAll | jdoReplaceProcOnEnd | jdoMultiProcess;

class TJoinData;
using TFmtValueGetValue =
    std::function<void(TJoinData *Sender, TFmtValueSet &FmtValueSet, QString &fValue,
                       bool &ReplaceValue, bool &StopGetValue)>;
using TFmtValueGetValueObj = TFmtValueGetValue;
using TFmtValuePrepareValue = std::function<void(TJoinData *Sender, TFmtValueSet &FmtValueSet,
                                                 QString &fValue, bool &ReplaceValue)>;

class TJoinData
{
public:
    TJoinData();
    virtual ~TJoinData();

    void ClearEvents();
    void ClearData();
    QString JoinData(QStringView msg, TJoinDataOptions aJoinDataOptions);

    QString Delimiter;
    void *UserObj = nullptr;
    const TListObject *ValueListLink = nullptr; // a TStringList or a TStringListObj
    const TListObject *ValuesListZavinac = nullptr;
    TALXMLNode XMLNodeLink;
    const QString *XMLDataLink = nullptr;
    const QString *SelfValueLink = nullptr;
    TJoinDataOptions JoinDataOptions;
    TFmtValueGetValue OnGetValue;
    TFmtValueGetValueObj OnGetValueObj;
    TFmtValuePrepareValue OnPrepareValue;
    void *GetValueData = nullptr;
    TFmtValueOptions FmtValueOptions;

protected:
    virtual void GetValueFromSources(TFmtValueSet &set, QString &value, bool &found);

private:
    void GetValue(TFmtValueSet &set, QString &value, bool &found);
    bool resolvePlaceholder(QStringView placeholder, QString &value);
    QString onePass(const QString &text);
    QString protect(QStringView value, bool fromData) const;
    QString unprotect(QStringView text) const;

    QChar m_marker; // set while a multi-pass join keeps inserted data from being expanded
};

// The value stored for name in a TStringList (its name lookup) or a TStringListObj; false for
// any other object, no list or a missing name.
bool ListValueByName(const TListObject *list, QStringView name, QString &out);

QString JoinDataFull(QStringView msg, const QString *xmlData, const TListObject *strings,
                     TJoinDataOptions options, const TFmtValueGetValue &onGetValue,
                     const TFmtValueGetValueObj &onGetValueObj,
                     const TFmtValuePrepareValue &onPrepareValue, QStringView delimiter = u"%");
QString JoinDataObj(QStringView msg, const QString *xmlData, const TListObject *listObject,
                    TJoinDataOptions options);
QString JoinDataStrings(QStringView msg, const QString *xmlData, const TStringList *strings,
                        TJoinDataOptions options);
void JoinDataStrings(QStringView msg, const QString *xmlData, const TStringList *strings,
                     QString &out, TJoinDataOptions options);
// The text unchanged when the list is missing or empty.
QString JoinWithList(QStringView text, const TStringList *strings, TJoinDataOptions options);
// Copies every name=value of src into dest; with resolve each value is first joined against
// src, then against dest (options 11).
void CopyValuesJoined(const TStringList *src, TStringList *dest, bool clearDest, bool resolve);

// An OnPrepareValue handler: the value counts as found and goes into parentheses.
void WrapInParentheses(TJoinData *Sender, TFmtValueSet &FmtValueSet, QString &fValue,
                       bool &ReplaceValue);

// Formats the value by a single piece (a bare parameter list is taken as such).
void FormatValueByFmtPiece(QString &value, QStringView piece, TFmtValueOptions options = {});

// The "@" pieces: DATE, HEX, HEXA, GUID, CALC, TWO. False for another id or a failure.
bool ProcessAtValue(QString &value, QStringView id, QStringView params, QStringView def,
                    const TListObject *valueList, QStringView xmlText);
