// 8-bit code pages: the "ANSI" and "OEM" code pages of the process and any single-byte code
// page by its Windows number. Conversions are reversible: a byte the code page leaves
// undefined decodes to the character of the same value and encodes back to that byte.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>

class CodePage
{
public:
    // The code page with that Windows number (1250, 852, 28591, 28592, 1252, ...), built once
    // and kept for the life of the process; nullptr when no single-byte table is known for it.
    static const CodePage *byNumber(int number);

    int number() const { return m_number; }
    char16_t toChar(uchar byte) const { return m_toChar[byte]; }
    // The byte of c, or -1 when the code page has none.
    int toByte(char16_t c) const;
    QString decode(QByteArrayView bytes) const;
    // The same into out, whose storage is reused when it is not shared.
    void decodeInto(QByteArrayView bytes, QString &out) const;
    // Characters the code page lacks become defaultByte (no best-fit mapping).
    QByteArray encode(QStringView text, char defaultByte = '?') const;
    // The same into out, which takes text.size() bytes (one per UTF-16 unit).
    void encodeTo(QStringView text, char *out, char defaultByte = '?') const;
    bool canEncode(char16_t c) const { return toByte(c) >= 0; }
    // Bytes below 128 are their own characters: ASCII bytes are the same text in UTF-8.
    bool asciiSame() const { return m_asciiSame; }

    CodePage(int number, const std::array<char16_t, 256> &table);

private:
    int m_number;
    std::array<char16_t, 256> m_toChar;
    bool m_asciiSame = false; // bytes below 128 are their own characters
    std::unique_ptr<std::array<int16_t, 65536>> m_toByte;
};

// The process-wide ANSI (default Windows-1250) and OEM (default CP852) code pages.
const CodePage &ansiCodePage();
const CodePage &oemCodePage();
// Changes the process-wide code pages; false (and no change) for an unknown number.
// Meant for start-up, before other threads run.
[[nodiscard]] bool setAnsiCodePageNumber(int number);
[[nodiscard]] bool setOemCodePageNumber(int number);
