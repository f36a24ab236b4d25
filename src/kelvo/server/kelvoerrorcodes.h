// Error codes of the server session and the family: the general catalogue plus the codes that
// only the session, its data tables and the family procedures raise.
#pragma once

#include "framework/base/errorcodes.h"

#include <cstdint>

// Files.
inline constexpr int32_t cErrSourceMissing = 604; // the source file of an upload is missing

// Connection and hello.
inline constexpr int32_t cErrIdentification = 11000;    // "Chyba serveru:"
inline constexpr int32_t cErrCannotActivateTcp = 11001; // "Nelze aktivovat TCP!"
inline constexpr int32_t cErrCannotSendQuit = 11002;
inline constexpr int32_t cErrSameNodeLoggedIn = 11003; // this node is logged in already
inline constexpr int32_t cErrCannotSendData = 11007;
inline constexpr int32_t cErrCannotDisconnect = 11018;
inline constexpr int32_t cErrChangeIPWhileConnected = 11019;
inline constexpr int32_t cErrClientData = 11021; // another client's data while not logged in
inline constexpr int32_t cErrConnectionLost = 11025;
inline constexpr int32_t cErrServerTimeout = 11026;
inline constexpr int32_t cErrNoSession = 11030; // the link is not a server session
inline constexpr int32_t cErrBadServerData = 11032;
inline constexpr int32_t cErrInitStopped = 11061; // the connection's initialisation was stopped
inline constexpr int32_t cErrWrongVersion = 11062;

// Local server control.
inline constexpr int32_t cErrCannotStopServer = 11045; // "Nelze zastavit server.\r\n%s"

// Session services and printing.
// The main code of the server's user messages (16, E016.x): logged without a code.
inline constexpr int32_t cErrMainServerMessage = 16;
inline constexpr int32_t cErrCannotLogout = 16008;
inline constexpr int32_t cErrDeviceNotReady = 16013;
inline constexpr int32_t cErrPrint = 16019;      // "Chyba tisku"
inline constexpr int32_t cErrServerSays = 16020; // "Server :"
inline constexpr int32_t cErrLockLocked = 16023;
inline constexpr int32_t cErrServerTimeDiff = 16024;
inline constexpr int32_t cErrReceiveData = 18009;  // a refused or failed incoming file
inline constexpr int32_t cErrKitchenOrder = 20011; // an order did not reach the kitchen
inline constexpr int32_t cErrDevice = 17001;       // "Chyba zařízení:\r\n%s"

// SendAndWait's ErrorCode when no reply came: none at all, or the wait timed out.
inline constexpr int32_t cWaitNoReply = 5;
inline constexpr int32_t cWaitTimedOut = 6;

// Decoding of scanned codes.
inline constexpr int32_t cErrEANCheckDigit = 11043;  // "Chybný kontrolní součet EAN %s"
inline constexpr int32_t cErrEANEmptyResult = 11044; // "Prázdná výsledná hodnota EAN %s"
inline constexpr int32_t cErrEANBadChars = 11051;    // "Chybné znaky EAN %s"
inline constexpr int32_t cErrEANValueCheckDigit =
    11055; // "Chybný kontrolní součet hodnoty v EAN %s"
