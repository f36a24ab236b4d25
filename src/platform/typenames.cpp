/*
 * Turns a type_info's name into readable text; the demangler's malloc'ed buffer is freed after the
 * QString has copied it.
 */
#include "typenames.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

QString demangledTypeName(const std::type_info &type)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}
