// ESC/POS bytes decoded by an independent reference decoder (tests/support/escposdecode.py): one
// JSON array per command or text run, for example ["bold", 1], ["cut", "partial", 0],
// ["barcode", "EAN13", "8594001234567"], ["text", "..."]; a malformed command gives one
// ["error", why]. Text runs are decoded through the code page ESC t selected, else CodePage.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

QJsonArray decodeEscPos(const QByteArray &Bytes,
                        const QString &CodePage = QStringLiteral("latin-1"));
// The same list as compact JSON text, for comparisons that print well on failure.
QString decodeEscPosText(const QByteArray &Bytes,
                         const QString &CodePage = QStringLiteral("latin-1"));
