// Precompiled header: the Qt headers nearly every file includes.
#pragma once
#ifdef __cplusplus
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#endif
