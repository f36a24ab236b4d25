// The lines of Commands.log: kind, code, label and text separated by ";".
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Whether a field of Commands.log holds the character as it is (neither quotes nor drops it).
inline bool IsCmdLogFieldChar(QChar C)
{
    return C != u'\r' && C != u'\n' && C != u'"' && C != u';';
}
// At least 5 digits with leading zeros; a negative code keeps its minus in front ("-0001").
QString FormatCmdLogCode(int32_t Code);
// FormatCmdLogCode appended to Line, without a text of its own.
void AppendCmdLogCode(QString &Line, int32_t Code);
// FormatCmdLogCode put at At, which has room for cCmdLogCodeMaxChars; answers its length.
inline constexpr qsizetype cCmdLogCodeMaxChars = 11;
qsizetype PutCmdLogCodeDigits(QChar *At, int32_t Code);
// Most lines have no code: their "00000" is put inline.
inline qsizetype PutCmdLogCode(QChar *At, int32_t Code)
{
    if (Code != 0)
        return PutCmdLogCodeDigits(At, Code);
    for (int i = 0; i < 5; ++i)
        At[i] = u'0';
    return 5;
}
// The length of FormatCmdLogCode.
qsizetype CmdLogCodeSizeOfDigits(int32_t Code);
inline qsizetype CmdLogCodeSize(int32_t Code)
{
    return Code == 0 ? 5 : CmdLogCodeSizeOfDigits(Code);
}
// One line without its line end. Label and text are masked (log secrets), lose every CR and LF
// and are then put in double quotes when they hold a double quote or ";".
QString CmdLogLine(QStringView Kind, int32_t Code, QStringView Label, QStringView Text);
// What the caller knows of the fields of a line: a field that ShowsLogSecret found free of
// secrets is not searched again.
enum CmdLogFieldFact : uint32_t {
    clfLabelFree = 1u << 0,
    clfTextFree = 1u << 1,
    // The label holds no character that a field quotes or drops (IsCmdLogFieldChar).
    clfLabelFieldChars = 1u << 2,
};
// CmdLogLine appended to Line; Facts are CmdLogFieldFact values.
void AppendCmdLogLine(QString &Line, QStringView Kind, int32_t Code, QStringView Label,
                      QStringView Text, uint32_t Facts = 0);
// Text as ASCII bytes into Out (room for Text.size()) when it is ASCII of field characters only
// (IsCmdLogFieldChar), the field being then its own text and its own bytes; false otherwise,
// what was put in Out then meaning nothing.
bool PutPlainAsciiCmdLogField(QStringView Text, char *Out);
// Line becomes CmdLogLine, its room kept (a buffer reused for every line).
void SetCmdLogLine(QString &Line, QStringView Kind, int32_t Code, QStringView Label,
                   QStringView Text, uint32_t Facts = 0);
