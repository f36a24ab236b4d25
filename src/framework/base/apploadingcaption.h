// The application's loading caption.
#pragma once

#include <QString>
#include <QStringView>

// Set once at start-up from the program kind; the tables
// put it in front of their reload progress texts.
QString AppLoadingCaption();
void SetAppLoadingCaption(QStringView Caption);
