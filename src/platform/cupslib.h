// libcups, loaded on first use: only printing to a queue needs it, and it brings in its TLS,
// Kerberos and Avahi libraries.
#pragma once

#include <QString>

#include <cups/cups.h>

struct CupsLibrary
{
    decltype(&cupsGetDests2) getDests2 = nullptr;
    decltype(&cupsGetDest) getDest = nullptr;
    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    decltype(&cupsLastError) lastError = nullptr;
    decltype(&cupsLastErrorString) lastErrorString = nullptr;
    decltype(&cupsDoRequest) doRequest = nullptr;
    decltype(&cupsCreateJob) createJob = nullptr;
    decltype(&cupsStartDocument) startDocument = nullptr;
    decltype(&cupsWriteRequestData) writeRequestData = nullptr;
    decltype(&cupsFinishDocument) finishDocument = nullptr;
    decltype(&cupsCancelJob2) cancelJob2 = nullptr;
    decltype(&httpAssembleURIf) assembleUri = nullptr;
    decltype(&ippNewRequest) newRequest = nullptr;
    decltype(&ippDelete) deleteIpp = nullptr;
    decltype(&ippAddString) addString = nullptr;
    decltype(&ippAddStrings) addStrings = nullptr;
    decltype(&ippFindAttribute) findAttribute = nullptr;
    decltype(&ippGetCount) getCount = nullptr;
    decltype(&ippGetInteger) getInteger = nullptr;
    decltype(&ippGetString) getString = nullptr;
};

// libcups, loaded on the first call; nullptr, with Error naming the library or the missing
// function, when it cannot be used.
const CupsLibrary *cupsLibrary(QString &Error);
