// The printing code's context texts (separator line characters, barcode templates). The POS
// tables hold their current values and install the lookup at start-up; without it each text
// is its default.
#pragma once

#include <QString>
#include <QStringView>

// (identifier, default) -> the text to use.
using TPrnCtxtLookup = QString (*)(QStringView Id, QStringView Default);

void SetPrnCtxtLookup(TPrnCtxtLookup Lookup);
QString PrnCtxtText(QStringView Id, QStringView Default);

inline constexpr QStringView cPrnCtxtSepLine = u"PRNSEPLINE";
inline constexpr QStringView cPrnCtxtSepLineSect = u"PRNSEPLINESECT";
inline constexpr QStringView cPrnCtxtQrTemplate = u"ESCQrCodeTemplate";
inline constexpr QStringView cPrnCtxtEanTemplate = u"ESCEANTemplate";

inline constexpr QStringView cPrnSepLineDefault = u"_";
inline constexpr QStringView cPrnSepLineSectDefault = u"=";
// GS ( k: model 2, module size, error correction 51, store the data, print.
inline constexpr QStringView cPrnQrTemplateDefault =
    u"\\#029\\#040\\#107\\#004\\#000\\#049\\#065\\#050\\#000\\#029\\#040\\#107\\#003\\#000\\#049"
    u"\\#067%SIZE%\\#029\\#040\\#107\\#003\\#000\\#049\\#069\\#051\\#029\\#040\\#107%LEN%\\#049"
    u"\\#080\\#048%DATA%\\#029\\#040\\#107\\#003\\#000\\#049\\#081\\#048";
// GS f 0, GS w 3, GS h 80, GS H 2, then GS k with the type, the length and the digits.
inline constexpr QStringView cPrnEanTemplateDefault =
    u"\\#029\\#102\\#000\\#029\\#119\\#003\\#029\\#104\\#080\\#029\\#072\\#002\\#029\\#107"
    u"%EANTYPE%%LEN%%DATA%";
