// The printer object that recovers a failing start of a print job: it re-reads the print
// server's queue list and resolves the default printer again before the page printer retries
// once. There are no device contexts to recreate; it never prints.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <stdexcept>
#include <vector>

// A printer failure; the text is for the user.
class EPrinter : public std::runtime_error
{
public:
    explicit EPrinter(const QString &Text) : std::runtime_error(Text.toStdString()), m_text(Text) {}
    const QString &Text() const { return m_text; }

private:
    QString m_text;
};

class TPrinterDevice
{
public:
    TPrinterDevice(const QString &aDriver, const QString &aDevice, const QString &aPort)
        : Driver(aDriver), Device(aDevice), Port(aPort)
    {}
    // Same device, and no port or the same port.
    bool IsEqual(QStringView aDevice, QStringView aPort) const;

    QString Driver;
    QString Device;
    QString Port;
};

class TPrinterVQZ
{
public:
    // The default printer found again and checked with the server; EPrinter when it is gone.
    void ReCreateHandle();
    // Resolves the default printer while none is selected; -1 never leaves it.
    int GetPrinterIndex();
    // Queue names, read from the server on first use.
    const QStringList &GetPrinters();
    void SetPrinter(const QString &ADevice, const QString &ADriver, const QString &APort);
    const TPrinterDevice *Printer(int Index) const;
    // Forgets the list and the selection; the next use reads them again.
    void Refresh();

private:
    void selectDefaultPrinter();

    QStringList FPrinters;
    std::vector<TPrinterDevice> m_devices;
    bool m_listRead = false;
    int FPrinterIndex = -1;
};

// The process's one instance, made on first use.
TPrinterVQZ *PrinterVQZ();

// The texts of the printer errors.
inline constexpr char16_t cPrnNoDefaultPrinterText[] =
    u"There is no default printer currently selected";
inline constexpr char16_t cPrnInvalidPrinterText[] = u"Printer selected is not valid";
