// Sound events: the registration of an application's events in the user's sound scheme (kept
// in the registry as the platform does), and playing them. This system has no sound scheme
// player: an event with a sound plays the display's bell.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The default value of "AppEvents\Schemes\Apps\" + AppKey becomes DisplayName. Always True.
bool RegisterSoundApp(QStringView AppKey, QStringView DisplayName);
// Registers the event's default and current sound (a text beginning "\" refers to the default
// value of "AppEvents\Schemes\Apps" + that text), an empty ".none" and the label. Always True.
bool RegisterSoundEvent(QStringView AppKey, QStringView EventKey, QStringView Label,
                        QStringView DefaultSound, QStringView CurrentSound);
struct TSoundEventRow
{
    QStringView EventKey, Label, DefaultSound, CurrentSound;
};
// The application's key with DisplayName when the key is missing, then each event whose key is
// missing, as RegisterSoundEvent would; existing keys stay as they are. One store write.
bool RegisterMissingSoundEvents(QStringView AppKey, QStringView DisplayName,
                                const QList<TSoundEventRow> &Events);
// Plays the event's sound without waiting; nothing for an empty name or an event without a
// sound. True when a sound was given.
bool PlaySoundEvent(QStringView EventName);
// The framework's error-sound event ("SystemExclamation" until set).
QString ErrorSoundEvent();
void SetErrorSoundEvent(QStringView EventName);
void PlayErrorSound();
// The bell when both are above 0 (the display decides pitch and length).
void BeepTone(int Frequency, int Duration);
