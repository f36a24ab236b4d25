// The table's side of its source object (the server session): queries and scripts that the
// session runs on the server. The session offers only the generic request, so these build the
// "RUNQUERY" and "RUNSCRIPT" requests over AppModuleSendCMDRes.
#pragma once

#include "framework/base/appobjects.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// Bits of the query's data options, sent as the digit list of the set bits.
using TGetAsDataOpts = uint8_t;

// True with the decoded reply when the server ran the query; a system-error reply is logged
// with code 701 and gives False, as does a link that is no session.
[[nodiscard]] bool AppModuleRunQuery(ObjectRef link, QStringView sql, QString &res,
                                     TGetAsDataOpts aGetXMLAsTypes);
// The reply of AppModuleRunQuery, fDefault when it fails.
QString AppModuleRunQueryRes(ObjectRef link, QStringView sql, TGetAsDataOpts aGetXMLAsTypes,
                             QStringView fDefault);
// The server runs the script; False when the reply is not OK or the link is no session.
bool AppModuleRunScript(ObjectRef link, QStringView sql);

// Options of the query's data (bits of TGetAsDataOpts).
inline constexpr TGetAsDataOpts gxtXmlHTMLEntEncode = 0x01; // text fields with HTML entities
inline constexpr TGetAsDataOpts gxtTrimText = 0x02;         // text fields trimmed
