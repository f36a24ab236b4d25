// The DEV_ group: data sent to a device through a one-off connection.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

class TQZCommand;

// Installs the DEV handler into the interpreter's group table.
void InstallDevCmdGroup();

void QZCmdDevGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);

// Sends Data through a device output object of the VCL kind with the command's error link and
// the one-off setting (device id "*", name "EP", no text or escape conversion, no device XML):
// Connection is the connection code (NIC, COM, LPT, USB, LAN, FIL, ...), Params its parameters.
// The device layer's result text; empty on failure.
QString DevCmdSendEasy(TQZCommand *QZCommand, QStringView Connection, QStringView Params,
                       QStringView Data);
