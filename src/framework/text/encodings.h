// Encodings between bytes and 16-bit text, and the 8-bit conversions through the ANSI and OEM
// code pages. An 8-bit text (QByteArray) holds bytes of the ANSI code page.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>

class CodePage;

// Converts between bytes and text and knows its byte-order mark. The shared encodings are
// process-wide objects that nobody frees; EncodingByName may make one that its caller owns.
class TEncoding
{
public:
    virtual ~TEncoding() = default;
    virtual QByteArray GetBytes(QStringView Text) const = 0;
    virtual QString GetString(QByteArrayView Bytes) const = 0;
    // The byte-order mark; empty when the encoding has none.
    virtual QByteArray GetPreamble() const { return {}; }
    // The Windows code page number (1200 UTF-16LE, 1201 UTF-16BE, 65001 UTF-8, 65000 UTF-7,
    // 20127 ASCII, else the code page's own number).
    virtual int CodePage() const = 0;

    static const TEncoding *Default(); // the ANSI code page
    static const TEncoding *Unicode(); // UTF-16 little-endian
    static const TEncoding *BigEndianUnicode();
    static const TEncoding *ANSI();
    static const TEncoding *ASCII();
    static const TEncoding *UTF8();
    static const TEncoding *UTF7();

    // The encoding whose byte-order mark starts Bytes (UTF-8, UTF-16LE, UTF-16BE), else
    // Default (ANSI when nullptr); PreambleLength gets the mark's length (0 for none).
    static const TEncoding *Detect(QByteArrayView Bytes, const TEncoding *Default,
                                   int &PreambleLength);
};

// A single-byte code page (reversible; missing characters become "?").
class TCodePageEncoding : public TEncoding
{
public:
    explicit TCodePageEncoding(const ::CodePage &Page) : m_page(Page) {}
    QByteArray GetBytes(QStringView Text) const override;
    QString GetString(QByteArrayView Bytes) const override;
    int CodePage() const override;

private:
    const ::CodePage &m_page;
};

// By name (case ignored): "", DEFAULT, UNICODE, BEUNICODE, ANSI, ASCII, UTF-8, UTF-7 give shared
// encodings (Owned False); OEM, ISO8859-1, ISO8859-2 and a decimal code page number give a new
// encoding the caller deletes (Owned True). Anything else: Default, or ANSI when nullptr.
const TEncoding *EncodingByName(QStringView Name, bool &Owned, const TEncoding *Default = nullptr);

bool ConvertBytesEncoding(const TEncoding *SrcEncoding, const TEncoding *DstEncoding,
                          QByteArrayView Bytes, QByteArray &Result, bool AddDstPreamble,
                          bool SkipSrcPreamble);
// Source: SrcName, defaulting to the encoding of the buffer's byte-order mark (ANSI without
// one); target: DstName, defaulting to DefaultEncoding or else the source. Always True.
bool ConvertBufferEncoding(QByteArrayView Buffer, QByteArray &Result, QStringView SrcName,
                           bool AddPreamble, const TEncoding *DefaultEncoding = nullptr,
                           QStringView DstName = {});
bool ConvertBufferEncoding(QByteArrayView Buffer, QByteArray &Result, QStringView SrcName,
                           QStringView DstName, const TEncoding *DefaultEncoding, bool AddPreamble);
bool ConvertBufferEncodingEx(QByteArrayView Buffer, QStringView SrcName, QStringView DstName,
                             const TEncoding *DefaultEncoding, bool AddPreamble,
                             QByteArray &Result);
// The raw bytes of an 8-bit text converted; the converted bytes again as an 8-bit text.
bool ConvertAnsiEncoding(const QByteArray &AnsiText, const TEncoding *SrcEncoding,
                         const TEncoding *DstEncoding, QByteArray &Result, bool AddDstPreamble,
                         bool SkipSrcPreamble);
// The raw bytes of an 8-bit text decoded with SrcEncoding; AddDstPreamble puts U+FEFF first.
bool AnsiBytesToUnicodeText(const QByteArray &AnsiText, const TEncoding *SrcEncoding,
                            bool SkipSrcPreamble, QString &Result, bool AddDstPreamble = false);

// Single characters and 8-bit texts through the ANSI code page.
uint8_t UnicodeCharToAnsiByte(QChar C);
QChar AnsiByteToChar(uint8_t B);
QString LocaleCharsToText(const char *Chars, int Len);
QByteArray TextToLocaleChars(QStringView Text);
// The bytes unchanged; with Convert they are re-encoded from ANSI into CodePage.
QByteArray BytesToAnsiCP(QByteArrayView Bytes, int CodePage, bool Convert);
void AnsiToBytes(const QByteArray &AnsiText, QByteArray &Bytes);
QString AnsiBytesToText(QByteArrayView Bytes, int ByteIndex, int ByteCount);
// OEM bytes of Text, each read back as an ANSI character, so that an 8-bit output carries the
// OEM bytes unchanged; OemRawToUnicode is the reverse.
QString UnicodeToOemRaw(QStringView Text);
void UnicodeToOemRaw(QStringView Text, QString &Result);
void UnicodeToOemRawInPlace(QString &Text);
QString OemRawToUnicode(QStringView Text);
// Every non-ASCII character becomes "?".
QString ToAsciiText(QStringView Text);
void ToAsciiText(QStringView Text, QString &Result);
// The UTF-8 bytes of Text, each read back as an ANSI character.
QString TextToUTF8AnsiChars(QStringView Text);
