// Serial port names in device parameter texts: "COM" + the port number (1 to 255) as the first
// comma piece of a serial device's parameters.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// "COM" + Nr (256 for 0); with the prefix "\\.\" in front when asked.
QString ComPortName(int32_t Nr, bool WithDevicePrefix = false);
// The number after "COM" (case ignored), trimmed; 0 when it is not a number below 256.
int32_t ComPortNrFromText(QStringView Text);
// The same for the first piece of a parameter text.
int32_t ComPortNrFromParams(QStringView Params);
// ComPortName of that number, without the prefix.
QString ComPortNameFromParams(QStringView Params);
