// Runs xmllint as a reference peer on XML bytes: well-formedness, canonical form, XPath.
#pragma once

#include "runprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

using XmllintResult = ProcessResult;

// `xmllint <args> file` on the bytes written to a temporary file.
XmllintResult runXmllint(const QByteArray &xml, const QStringList &args);
// True when xmllint finds the bytes well-formed; message gets its complaint.
bool xmllintAccepts(const QByteArray &xml, QString *message = nullptr);
// The canonical form (C14N 1.0 without comments), empty when the bytes are not well-formed.
QByteArray xmllintC14N(const QByteArray &xml);
// The nodes an XPath expression selects, as xmllint prints them; empty for none.
QByteArray xmllintXPath(const QByteArray &xml, const QString &expression);
