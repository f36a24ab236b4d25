// The filter text of the open and save dialogs for a list of file extensions.
#pragma once

#include <QStringList>
#include <QStringView>

// Filters "description (masks)|masks" joined by "|": the custom filters (name = masks,
// value = description), "Všechny podporované formáty" for several extensions, the known
// formats among the extensions (or "Soubor"), and "Všechny soubory" last. With
// aAddDefault the character 31 and the first filter's masks follow.
QString BuildOpenDialogFilter(QStringView Extensions, bool aAddDefault,
                              const QStringList &CustomFilters = {});
