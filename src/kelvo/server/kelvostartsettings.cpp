/*
 * Holds the process-wide settings, created with their defaults on first use.
 */
#include "kelvo/server/kelvostartsettings.h"

TKelvoStartSettings &KelvoStartSettings()
{
    static TKelvoStartSettings settings;
    return settings;
}
