#include "framework/base/objectref.h"

#include "framework/text/stringlist.h"
#include "platform/typenames.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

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

// A class's name is demangled once: every log line of a sender asks for it. Kept by the
// compiler's name of the type, not its record, which goes with a library that is unloaded.
// Never freed, so lines logged while the program's statics go still find it.
QString cachedName(const std::type_info &type)
{
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view Name) const
        {
            return std::hash<std::string_view>()(Name);
        }
    };
    struct Names
    {
        std::mutex lock;
        std::unordered_map<std::string, QString, NameHash, std::equal_to<>> byType;
    };
    static Names *const names = new Names;
    const std::string_view key = type.name();
    // The thread's last class answers again without the lock (a sender logs line after line):
    // an entry is never changed or removed once it is in.
    thread_local const std::pair<const std::string, QString> *last = nullptr;
    if (last && last->first == key)
        return last->second;
    std::lock_guard lock(names->lock);
    auto at = names->byType.find(key);
    if (at == names->byType.end())
        at = names->byType.emplace(std::string(key), demangledName(type)).first;
    last = &*at;
    return at->second;
}

} // namespace

QString ObjectRef::className() const
{
    if (m_qobject)
        return cachedName(typeid(*m_qobject));
    if (m_object)
        return cachedName(typeid(*m_object));
    return {};
}
