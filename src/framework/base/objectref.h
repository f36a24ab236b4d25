// A reference to "an object" as the log and the clean-up routines take it.
#pragma once

#include <QString>

#include <cstddef>

class QObject;
class TListObject;

// A non-owning reference to "an object": a QObject, another polymorphic framework object, or
// nothing.
class ObjectRef
{
public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(const QObject *object) : m_qobject(object) {}
    ObjectRef(const TListObject *object) : m_object(object) {}

    bool isNull() const { return !m_qobject && !m_object; }
    const QObject *qobject() const { return m_qobject; }
    const TListObject *object() const { return m_object; }
    // The dynamic class name without namespaces ("TProcessBase"); empty for nothing.
    QString className() const;
    bool operator==(const ObjectRef &other) const = default;

private:
    const QObject *m_qobject = nullptr;
    const TListObject *m_object = nullptr;
};
