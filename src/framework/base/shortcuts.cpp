/*
 * Turns a written shortcut into a key text. The text is first adapted to Qt's spelling and parsed
 * by QKeySequence, then the key is mapped to its virtual-key code and the modifiers are added as
 * letters.
 */
#include "framework/base/shortcuts.h"

#include <QKeySequence>

using namespace Qt::StringLiterals;

namespace {

// The virtual-key code of a key; 0 for a key without one.
int virtualKeyOf(int key)
{
    // For digits and capital letters Qt's key value equals the virtual-key code, so A gives 65 in
    // both.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    // The function keys are consecutive in both numberings: F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    struct Pair
    {
        int key;
        int vkey;
    };
    // Return and Enter share code 13. A key not listed here yields 0, which the caller treats as
    // no shortcut.
    static constexpr Pair pairs[] = {
        {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},     {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
        {Qt::Key_Escape, 27},    {Qt::Key_Space, 32},  {Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34},
        {Qt::Key_End, 35},       {Qt::Key_Home, 36},   {Qt::Key_Left, 37},   {Qt::Key_Up, 38},
        {Qt::Key_Right, 39},     {Qt::Key_Down, 40},   {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46},
        {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107},  {Qt::Key_Minus, 109}, {Qt::Key_Period, 190},
        {Qt::Key_Comma, 188},    {Qt::Key_Slash, 111},
    };
    for (const Pair &p : pairs) {
        if (p.key == key)
            return p.vkey;
    }
    return 0;
}

// The platform's menu names that Qt spells differently.
QString portableText(QStringView text)
{
    QString s = text.trimmed().toString();
    // "Ctrl+BkSp" becomes "Ctrl+Backspace" and so ends as "8|C".
    s.replace(u"BkSp"_s, u"Backspace"_s, Qt::CaseInsensitive);
    s.replace(u"PgDn"_s, u"PgDown"_s, Qt::CaseInsensitive);
    return s;
}

} // namespace

QString ShortCutToKeyText(QStringView ShortCutText)
{
    const QKeySequence sequence =
        QKeySequence::fromString(portableText(ShortCutText), QKeySequence::PortableText);
    // An empty text has no combination and "Ctrl+K, Ctrl+C" has two; only exactly one can be
    // expressed, and sequence[0] needs it to exist.
    if (sequence.count() != 1)
        return u"0|"_s;
    const QKeyCombination combination = sequence[0];
    const int vkey = virtualKeyOf(combination.key());
    if (vkey == 0)
        return u"0|"_s;
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    // The letters follow in a fixed order whatever the order in the input: "Alt+Ctrl+F5" gives
    // "116|CA". Other modifiers leave no trace.
    QString text = QString::number(vkey) + u'|';
    if (mods & Qt::ControlModifier)
        text += u'C';
    if (mods & Qt::ShiftModifier)
        text += u'S';
    if (mods & Qt::AltModifier)
        text += u'A';
    return text;
}
