// The POS family's short context texts (sale kinds, unit kinds, store movements, receipt
// lines, payment captions, barcode templates): one process-wide current value per identifier,
// filled from the message table and the payment table after each of their loads.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// (identifier, default) -> the text to use.
using TCtxtLookup = std::function<QString(const QString &id, const QString &def)>;

// The default without a callback, else the callback's answer.
QString GetCtxtText(const QString &id, const QString &def, const TCtxtLookup &callback);
// Sets the general context values in their fixed order; four of them through msgLookup.
void InitCTXT(const TCtxtLookup &dataLookup, const TCtxtLookup &msgLookup);
// Sets the seven payment captions.
void InitPayCTXT(const TCtxtLookup &payLookup);

// The current value; empty for an unknown identifier.
QString CtxtText(QStringView id);
// The values as at program start (the family texts empty, the printing ones at their defaults).
void ResetCtxtTexts();
