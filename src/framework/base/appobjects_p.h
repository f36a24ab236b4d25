// Internals of the object registry for the components (baseclasses).
#pragma once

class QObject;

namespace detail {
// Marks or unmarks a component as being destroyed (IsComponentDestroying).
void markComponentDestroying(const QObject *Obj, bool Destroying);
} // namespace detail
