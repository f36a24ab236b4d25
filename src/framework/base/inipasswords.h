// Scrambling the plain passwords of an ini file in place.
#pragma once

#include <QStringView>

#include <cstdint>

// Flags: bit 0 check only (nothing saved), bit 1 enabled unless the enable key says otherwise,
// bit 2 the salted login hash instead of the keyed twin-letter scramble.
constexpr int eipCheckOnly = 0x1;
constexpr int eipEnabledByDefault = 0x2;
constexpr int eipLoginHash = 0x4;

// In the sections of the comma list (all when empty): PlainKeyName=value becomes
// ScrambledKeyName=<scrambled value>, and ScrambledKeyName=@value gets the value scrambled,
// when the last EnableKeyName of those sections reads as true. Answers the number of changed
// lines; the file is saved when some changed (and not with eipCheckOnly).
int EncryptIniPasswords(uint32_t Key, QStringView FileName, QStringView PlainKeyName,
                        QStringView ScrambledKeyName, QStringView EnableKeyName, int Flags,
                        QStringView Sections = {});
