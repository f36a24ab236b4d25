// The compatibility switches the server session, its data tables and the family procedures
// test, by what each one changes.
#pragma once

#include "framework/text/compatcodes.h"

// Connection and hello.
// No client hello; the server version is checked first.
inline constexpr TCompatCode ccNoClientHello = cc_zr3;
// The server time is checked before the key is taken.
inline constexpr TCompatCode ccTimeBeforeKey = cc_zr32;
// A failed hello confirmation is not logged.
inline constexpr TCompatCode ccQuietHelloConfirm = cc_zr33;
// A clock that disagrees is logged, not refused.
inline constexpr TCompatCode ccTakeServerTime = cc_z2;
// A refused retry ends as "cannot connect".
inline constexpr TCompatCode ccRefusedRetryFails = cc_a6;
// The retry pause sleeps without processing events.
inline constexpr TCompatCode ccPlainRetryPause = cc_zj;
// A break keeps the socket; disconnect drops it after a pause.
inline constexpr TCompatCode ccDropOnDisconnectOnly = cc_3n;
// A lost connection does not break the session.
inline constexpr TCompatCode ccLostWithoutBreak = cc_3n2;
// Packets are built in the old format.
inline constexpr TCompatCode ccOldPacketFormat = cc_3m;

// Requests and tables.
// A device's node list admits only the nodes it names ("-": devices without nodes).
inline constexpr TCompatCode ccNodeListExact = cc_b2;
// Escape sets join the two parts of every sequence in the database query.
inline constexpr TCompatCode ccEscSeqJoinInQuery = cc_k6;
// Template types are read with DISTINCT.
inline constexpr TCompatCode ccDistinctTemplateTypes = cc_y2;
// An empty item document means "not found".
inline constexpr TCompatCode ccEmptyItemNotFound = cc_v7a;
// A reload's session errors are logged and cleared.
inline constexpr TCompatCode ccReloadClearsErrors = cc_g4;
// The client-reset flag is neither read nor cleared.
inline constexpr TCompatCode ccNoClientReset = cc_f1;
// No client data reset on the server before a reload.
inline constexpr TCompatCode ccNoClientDataReset = cc_f2;
inline constexpr TCompatCode ccNoCompanyOnConfig =
    cc_b5; // the configurator may not switch the company
// Company certificates are not checked.
inline constexpr TCompatCode ccNoCertCheck = cc_y9;

// Family procedures.
// "*" in a node list is not every node.
inline constexpr TCompatCode ccStarNotEveryNode = cc_zu;
// A file's CRC32 is taken over its content read at once.
inline constexpr TCompatCode ccCrcOfWholeFile = cc_3;
