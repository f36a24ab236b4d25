#include "framework/base/objectref.h"

#include "framework/text/stringlist.h"
#include "platform/typenames.h"

#include <QObject>

#include <typeinfo>

namespace {

QString demangledName(const std::type_info &type)
{
    QString text = demangledTypeName(type);
    // Without namespaces and template arguments.
    const qsizetype angle = text.indexOf(u'<');
    if (angle >= 0)
        text.truncate(angle);
    const qsizetype colons = text.lastIndexOf(QStringLiteral("::"));
    if (colons >= 0)
        text.remove(0, colons + 2);
    return text;
}

} // namespace

QString ObjectRef::className() const
{
    if (m_qobject)
        return demangledName(typeid(*m_qobject));
    if (m_object)
        return demangledName(typeid(*m_object));
    return {};
}
