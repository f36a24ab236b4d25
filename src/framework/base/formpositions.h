// Form positions: a form's state, rectangle and monitor are written to a settings store
// (Forms.ini or the application's user registry key) when it closes and read back when it
// opens; the switch "formpos" (with "monitor") places a form explicitly. Under Wayland the
// compositor places windows: positions are then neither applied nor meaningful.
#pragma once

#include <QRect>
#include <QString>
#include <QStringView>

class QWidget;
class TCustomIniFile;

// Load flags.
enum : int {
    lfpNoPosition = 1,
    lfpNoSize = 2,
    lfpNoState = 4,
    lfpRectOnlyWhenStored = 8,
    lfpSwitchFirst = 16,
};

void LoadFormPos(QWidget *Form, int Flags);
void SaveFormPos(QWidget *Form);
// IniFile when given, else the ini named IniFileName (Forms.ini when empty); Section
// defaults to "Forms".
void LoadFormPosFromIni(QWidget *Form, const QString &IniFileName, TCustomIniFile *IniFile,
                        int Flags, const QString &Section = {});
void SaveFormPosToIni(QWidget *Form, const QString &IniFileName, TCustomIniFile *IniFile,
                      const QString &Section = {});
void FormPosFromSwitch(QWidget *Form);
// RefRect, when valid, replaces the form's client rectangle as reference.
void FormPosFromText(const QString &Text, QWidget *Form, int MonitorIndex,
                     const QRect &RefRect = {});
