// The platform's format settings record: separators, date and time patterns, month and day
// names, currency. Values are filled by the framework (pinned Czech display settings, data
// settings with "." and no thousands separator); the Linux locale is never consulted.
#pragma once

#include <QChar>
#include <QString>

#include <array>

struct TFormatSettings
{
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = QChar(); // QChar() is the character 0: no separator
    QChar DateSeparator = u'.';
    QChar TimeSeparator = u':';
    QChar ListSeparator = u';';
    QString ShortDateFormat = QStringLiteral("d.m.yyyy");
    QString LongDateFormat = QStringLiteral("d. mmmm yyyy");
    QString ShortTimeFormat = QStringLiteral("h:nn");
    QString LongTimeFormat = QStringLiteral("h:nn:ss");
    QString TimeAMString = QStringLiteral("dop.");
    QString TimePMString = QStringLiteral("odp.");
    QString CurrencyString = QStringLiteral("Kč");
    int CurrencyFormat = 3;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 8;   // platform's code for "-1 $"
    int CurrencyDecimals = 2;
    int TwoDigitYearCenturyWindow = 50;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames; // Sunday first, as the platform
    std::array<QString, 7> LongDayNames;
};
