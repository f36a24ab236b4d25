// Objects as the framework's log and clean-up routines see them: a reference to a component
// (QObject) or to any other framework object (TListObject), checks of liveness, freeing with
// the reference cleared first, and the name an object shows in log lines.
#pragma once

#include "framework/base/objectref.h"
#include "framework/text/stringlist.h"

#include <QFlags>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// False for nothing and for a component that is being destroyed; True otherwise.
bool IsObjectAlive(ObjectRef Obj);

// The component is being destroyed (a TComponentQZ past the start of its destructor).
bool IsComponentDestroying(const QObject *Obj);

// The reference is cleared first, then the object is deleted (a component that is already
// being destroyed is only let go); exceptions are swallowed.
template <class T> void SafeFreeAndNil(T *&Obj)
{
    T *object = Obj;
    Obj = nullptr;
    if (!object)
        return;
    if constexpr (std::is_base_of_v<QObject, T>) {
        if (IsComponentDestroying(object))
            return;
    }
    try {
        delete object;
    } catch (...) {
    }
}
template <class T> void SafeFreeAndNil(std::unique_ptr<T> &Obj)
{
    T *object = Obj.release();
    SafeFreeAndNil(object);
}

// Every object held by the list is freed with SafeFreeAndNil (its slot set to nullptr), then
// the list is cleared (fClear) and freed (fFreeList, List set to nullptr); exceptions are
// swallowed.
void FreeListObjects(TStringList *&List, bool fClear, bool fFreeList);
void FreeListAndObjects(TStringList *&List);

enum TGetObjectNameOpt {
    gonNoLogDescr = 0x1,
    gonNoAction = 0x2,
    gonNoComponent = 0x4,
    gonNoPropName = 0x8,
    gonNoClassName = 0x10,
};
Q_DECLARE_FLAGS(TGetObjectNameOpts, TGetObjectNameOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGetObjectNameOpts)

// The name an object shows in log lines: the first non-empty of the naming hook, the
// LogDescription (TComponentQZ), the component's object name, its "Name" property and the
// class name, each unless its option says no. A name of the single character 0 is empty.
void ObjectLogName(ObjectRef Obj, TGetObjectNameOpts Options, QString &Name);
QString ObjectLogName(ObjectRef Obj, TGetObjectNameOpts Options = {});

// The naming hook (set at start by the widget layer for its action objects): an empty answer
// passes the object on.
using TObjectLogNameHook = std::function<QString(ObjectRef Obj, TGetObjectNameOpts Options)>;
void SetObjectLogNameHook(TObjectLogNameHook Hook);
// The form the hook gives an action: its name, "[", checked 0/1, enabled 0/1, "]".
QString ActionLogName(const QString &Name, bool Checked, bool Enabled);
