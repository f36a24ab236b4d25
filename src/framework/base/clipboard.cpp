/*
 * Puts text on the system clipboard and reads it back, so true means the clipboard returned the
 * same text, not merely that it was asked.
 */
#include "framework/base/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

bool SetClipboardText(QStringView Text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QString text = Text.toString();
    clipboard->setText(text, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == text;
}
