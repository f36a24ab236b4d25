// The keyed byte scrambler with its outer forms, its text, list and marked-block forms, and
// the resolution of stored password values. The byte layout is shared with the server and
// with stored files, so it never changes; inputs and outputs are never logged.
#pragma once

#include "framework/text/texthooks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>

// Outer forms of a scrambled value.
constexpr uint8_t sofNone = 0;
constexpr uint8_t sofBase64 = 1;
constexpr uint8_t sofTwinChars = 2;
constexpr uint8_t sofLowByteEscape = 3;

// Key 0 only applies or removes the outer form. Empty input, or an outer form that does not
// decode, answers false and leaves the bytes empty.
[[nodiscard]] bool KeyedScrambleBytes(QByteArray &bytes, uint32_t key, bool encode,
                                      uint8_t outerForm);
[[nodiscard]] bool ScrambleBytes(QByteArray &bytes, uint32_t key, uint8_t outerForm);
[[nodiscard]] bool UnscrambleBytes(QByteArray &bytes, uint32_t key, uint8_t outerForm);

// Scrambles (sofNone; key 0 leaves them) the bytes from position from to the end, in place: a
// packet's payload behind its header. UnscrambleTail undoes it.
void ScrambleTail(QByteArray &bytes, qsizetype from, uint32_t key);
void UnscrambleTail(QByteArray &bytes, qsizetype from, uint32_t key);
// The same on Size bytes at Data, wherever they lie (a packet inside a read buffer).
void UnscrambleSpan(char *Data, qsizetype Size, uint32_t key);
// Count random bytes from the kernel's secure source, never 255, read a buffer at a time (per
// thread) rather than one call per use.
void SecureRandomBytesNo255(uchar *out, int count);

// Through the text's ANSI bytes and back; on failure the text becomes empty.
bool ScrambleTextVar(QString &text, uint32_t key, uint8_t outerForm);
bool UnscrambleTextVar(QString &text, uint32_t key, uint8_t outerForm);

// The twin-letter form of stored passwords, and the Base64 form; empty on failure.
QString ScrambleToTwinChars(QStringView text, uint32_t key);
QString UnscrambleTwinChars(QStringView text, uint32_t key);
QString ScrambleToBase64(QStringView text, uint32_t key);
QString UnscrambleBase64(QStringView text, uint32_t key);

// In place: every whole line, or the value part (after the first "=") of every name=value
// line. The first failure stops the run with false; a null list gives false.
[[nodiscard]] bool ScrambleListValues(QStringList *list, uint32_t key, uint8_t outerForm,
                                      bool wholeLines);
[[nodiscard]] bool UnscrambleListValues(QStringList *list, uint32_t key, uint8_t outerForm,
                                        bool wholeLines);

// "{$CRYPT}" plain "{$CRYPTEND}" blocks become "{$CRYPTED}" Base64-scrambled "{$CRYPTEDEND}"
// (encode), and back (decode, only when the encoding step found no block). changed tells
// whether any block was found.
[[nodiscard]] bool ProcessCryptBlocks(QString &text, bool &changed, uint32_t key, bool decode,
                                      bool encode);

// "=" + plain password gives the plain password; "?" asks the user through the password
// prompt when one is installed; anything else is unscrambled from twin letters (empty when
// the form is bad).
QString ResolvePasswordValue(QStringView stored, uint32_t key);
