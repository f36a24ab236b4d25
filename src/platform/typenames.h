// Readable C++ type names from run-time type information (the compiler's names demangled).
#pragma once

#include <QString>

#include <typeinfo>

// The full demangled name ("ns::Class<int>"); the raw name when it cannot be demangled.
QString demangledTypeName(const std::type_info &type);
