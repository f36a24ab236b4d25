/*
 * Tracks which components are in the middle of destruction, frees the objects held by string lists
 * and finds the name an object shows in the log. The TComponentQZ destructor enters its address in
 * a shared set and DestroyMark takes it out again, and SafeFreeAndNil consults the set to avoid a
 * second delete. The set is guarded by objectsMutex, with an atomic copy of its size for the
 * common empty case.
 */
#include "framework/base/appobjects.h"
#include "framework/base/appobjects_p.h"

#include "framework/base/baseclasses.h"
#include "framework/base/basehooks.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QVariant>

#include <atomic>

namespace {

QMutex objectsMutex;
QSet<const QObject *> destroyingComponents;
// The set's size, read without the lock: usually nothing is being destroyed.
std::atomic<qsizetype> destroyingCount{0};

} // namespace

namespace detail {

void markComponentDestroying(const QObject *Obj, bool Destroying)
{
    QMutexLocker lock(&objectsMutex);
    if (Destroying)
        destroyingComponents.insert(Obj);
    else
        destroyingComponents.remove(Obj);
    // Stored while the lock is still held, so the count follows the set's changes in order.
    destroyingCount.store(destroyingComponents.size(), std::memory_order_release);
}

// The address has to leave the set, because a later component allocated at the same place would
// otherwise be taken for a dying one.
DestroyMark::~DestroyMark()
{
    if (m_marked)
        markComponentDestroying(m_marked, false);
}

} // namespace detail

bool IsComponentDestroying(const QObject *Obj)
{
    if (!Obj || destroyingCount.load(std::memory_order_acquire) == 0)
        return false;
    QMutexLocker lock(&objectsMutex);
    return destroyingComponents.contains(Obj);
}

bool IsObjectAlive(ObjectRef Obj)
{
    if (Obj.isNull())
        return false;
    // An object that is not a QObject has no entry in the set, so any non-null reference to one
    // counts as alive.
    return !IsComponentDestroying(Obj.qobject());
}

void FreeListObjects(TStringList *&List, bool fClear, bool fFreeList)
{
    if (!List)
        return;
    try {
        for (int i = 0; i < List->Count(); ++i) {
            TListObject *object = List->GetObject(i);
            if (!object)
                continue;
            // The slot is emptied before the delete, so a destructor that looks into the list
            // finds nullptr instead of a half-destroyed object.
            List->PutObject(i, nullptr);
            SafeFreeAndNil(object);
        }
        if (fClear)
            List->Clear();
        if (fFreeList)
            SafeFreeAndNil(List);
    } catch (...) {
    }
}

void FreeListAndObjects(TStringList *&List)
{
    FreeListObjects(List, true, true);
}

QString ActionLogName(const QString &Name, bool Checked, bool Enabled)
{
    // For example, "Save" unchecked and enabled gives "Save[01]".
    return Name + u'[' + QChar(Checked ? u'1' : u'0') + QChar(Enabled ? u'1' : u'0') + u']';
}

namespace {

QString firstLogName(ObjectRef Obj, TGetObjectNameOpts Options)
{
    // The hook is asked whatever the options say and receives them, so honouring gonNoAction is up
    // to the hook. An object that is not a QObject goes from here straight to the class name.
    if (const QString name = BaseHooks()->ObjectLogName(Obj, Options); !name.isEmpty())
        return name;
    const QObject *qobject = Obj.qobject();
    if (qobject && !(Options & gonNoLogDescr)) {
        if (auto *component = dynamic_cast<const TComponentQZ *>(qobject)) {
            const QString name = component->LogDescription();
            if (!name.isEmpty())
                return name;
        }
    }
    if (qobject && !(Options & gonNoComponent) && !qobject->objectName().isEmpty())
        return qobject->objectName();
    if (qobject && !(Options & gonNoPropName)) {
        // Most objects have no such property: no text is made of nothing.
        if (const QVariant property = qobject->property("Name"); property.isValid()) {
            const QString name = property.toString();
            if (!name.isEmpty())
                return name;
        }
    }
    if (!(Options & gonNoClassName))
        return Obj.className();
    return {};
}

} // namespace

void ObjectLogName(ObjectRef Obj, TGetObjectNameOpts Options, QString &Name)
{
    Name.clear();
    if (Obj.isNull())
        return;
    try {
        Name = firstLogName(Obj, Options);
    } catch (...) {
        // A failing name source must not disturb the logging caller, so it yields an empty name.
        Name.clear();
    }
    if (Name.size() == 1 && Name[0].unicode() == 0)
        Name.clear();
}

QString ObjectLogName(ObjectRef Obj, TGetObjectNameOpts Options)
{
    QString name;
    ObjectLogName(Obj, Options, name);
    return name;
}
