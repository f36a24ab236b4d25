// The machine-bound scrambler for kept passwords: the framework's twin-letter scrambling keyed
// with the machine's serial number, so a copied value is useless on another computer. Anyone
// on the machine can derive the key: files that hold such values are kept private to their
// owner.
#pragma once

#include <QString>
#include <QStringView>

void EncodeWithMachineKey(QStringView Text, QString &Result);
QString EncodeWithMachineKey(QStringView Text);
// "=" + text gives the text, "?" asks the user, anything else is unscrambled (empty when the
// form is bad).
void DecodePasswordParam(QStringView Value, QString &Result);
QString DecodePasswordParam(QStringView Value);

// Before a machine-bound value is written into the file: mode 0600 (created so when missing).
bool KeepMachineBoundFilePrivate(QStringView FileName);
