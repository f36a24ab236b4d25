/*
 * Registers sound events in the user's registry and plays them as the display's bell. Registration
 * writes a key per event below the application's key, and PlaySoundEvent later looks through those
 * keys to decide whether an event has a sound. The error sound is a name kept in memory under a
 * mutex and played the same way.
 */
#include "framework/base/soundevents.h"

#include "framework/base/registry.h"
#include "platform/registrystore.h"

#include <QApplication>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace {

const QString appsKey = u"AppEvents\\Schemes\\Apps"_s;

QMutex gSoundMutex;
QString gErrorSound = u"SystemExclamation"_s;

// A reference "\X" stands for the default value of the apps key + "\X".
QString resolveSound(QStringView Sound)
{
    // "\App\Event\.current" is read from "AppEvents\Schemes\Apps\App\Event\.current"; a text
    // without the leading backslash is the sound itself.
    if (!Sound.startsWith(u'\\'))
        return Sound.toString();
    return RegReadStringDef(HKEY_CURRENT_USER, appsKey + Sound.toString(), {}, {});
}

// The events of the platform's own scheme, which always have a sound.
bool isSystemEvent(QStringView EventName)
{
    static const QStringList names{u"SystemAsterisk"_s, u"SystemExclamation"_s, u"SystemHand"_s,
                                   u"SystemQuestion"_s, u".Default"_s,          u"SystemDefault"_s};
    return names.contains(EventName.toString(), Qt::CaseInsensitive);
}

// Looks under every application's key, so an event registered by another program counts too. Only
// a non-blank ".current" makes a sound; ".default" is not consulted.
bool hasRegisteredSound(QStringView EventName)
{
    QStringList apps;
    RegGetKeyNames(HKEY_CURRENT_USER, appsKey, apps);
    for (const QString &app : std::as_const(apps)) {
        const QString key = appsKey + u'\\' + app + u'\\' + EventName.toString() + u"\\.current"_s;
        if (!RegReadStringDef(HKEY_CURRENT_USER, key, {}, {}).trimmed().isEmpty())
            return true;
    }
    return false;
}

void bell()
{
    // The cast fails without an application object or with one that is not a QApplication, and the
    // call is then silent.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

} // namespace

bool RegisterSoundApp(QStringView AppKey, QStringView DisplayName)
{
    // The empty value name addresses the key's default value.
    RegWriteStringRoot(HKEY_CURRENT_USER, appsKey + u'\\' + AppKey.toString(), {}, DisplayName);
    return true;
}

bool RegisterSoundEvent(QStringView AppKey, QStringView EventKey, QStringView Label,
                        QStringView DefaultSound, QStringView CurrentSound)
{
    // References are resolved now and the result is stored, so a later change of the referenced
    // sound does not carry over.
    const QString defaultSound = resolveSound(DefaultSound);
    const QString currentSound = resolveSound(CurrentSound);
    const QString key = appsKey + u'\\' + AppKey.toString() + u'\\' + EventKey.toString();
    RegWriteStringRoot(HKEY_CURRENT_USER, key + u"\\.default"_s, {}, defaultSound);
    RegWriteStringRoot(HKEY_CURRENT_USER, key + u"\\.current"_s, {}, currentSound);
    RegWriteStringRoot(HKEY_CURRENT_USER, key + u"\\.none"_s, {}, {});
    // The label lies outside the application's key, so applications using the same EventKey share
    // it.
    RegWriteStringRoot(HKEY_CURRENT_USER, u"AppEvents\\EventLabels\\"_s + EventKey.toString(), {},
                       Label);
    return true;
}

bool RegisterMissingSoundEvents(QStringView AppKey, QStringView DisplayName,
                                const QList<TSoundEventRow> &Events)
{
    const QString appKey = appsKey + u'\\' + AppKey.toString();
    // Writes are only collected here and reach the store together at the end. Until then the key
    // checks and resolveSound see the old state: an event listed twice is queued twice, and a
    // reference to another new row does not find its sound.
    QList<RegistryStore::ValueWrite> writes;
    const auto add = [&writes](const QString &Key, QStringView Value) {
        RegValue value;
        value.text = Value.toString();
        writes.append({Key, {}, value});
    };
    if (!RegKeyExistsRO(HKEY_CURRENT_USER, appKey))
        add(appKey, DisplayName);
    for (const TSoundEventRow &e : Events) {
        const QString key = appKey + u'\\' + e.EventKey.toString();
        // Checked for each event separately, so events added to the list later are still
        // registered for an application that already has its key.
        if (RegKeyExistsRO(HKEY_CURRENT_USER, key))
            continue;
        add(key + u"\\.default"_s, resolveSound(e.DefaultSound));
        add(key + u"\\.current"_s, resolveSound(e.CurrentSound));
        add(key + u"\\.none"_s, {});
        add(u"AppEvents\\EventLabels\\"_s + e.EventKey.toString(), e.Label);
    }
    return RegistryStore::writeValues(HKEY_CURRENT_USER, writes);
}

bool PlaySoundEvent(QStringView EventName)
{
    if (EventName.trimmed().isEmpty())
        return false;
    // System events are accepted by name first, which spares them the walk through the registry.
    if (!isSystemEvent(EventName) && !hasRegisteredSound(EventName))
        return false;
    bell();
    // True says that the event has a sound, not that the bell could be heard.
    return true;
}

QString ErrorSoundEvent()
{
    QMutexLocker lock(&gSoundMutex);
    return gErrorSound;
}

void SetErrorSoundEvent(QStringView EventName)
{
    QMutexLocker lock(&gSoundMutex);
    gErrorSound = EventName.toString();
}

void PlayErrorSound()
{
    // ErrorSoundEvent returns a copy, so the mutex is already free while the registry is searched
    // and the bell rings.
    PlaySoundEvent(ErrorSoundEvent());
}

void BeepTone(int Frequency, int Duration)
{
    // The values only decide whether the bell rings; a zero or negative one keeps it silent.
    if (Frequency > 0 && Duration > 0)
        bell();
}
