/*
 * Fills a table of libcups function pointers on the first request and answers later requests from
 * the same table. A failed load is kept too, so it is not tried again while the process runs.
 */
#include "cupslib.h"

#include "platform/lazylibrary.h"

namespace {

LazyLibraryTable<CupsLibrary> cupsLibraryLoad()
{
    LazyLibraryTable<CupsLibrary> load;
    LazyLibrary lib("libcups.so.2");
    CupsLibrary &a = load.api;
    // The chain stops at the first name that does not resolve and leaves the pointers after it
    // null, so the table is usable only when ok is true.
    load.ok =
        lib.isLoaded() && lib.resolve("cupsGetDests2", a.getDests2) &&
        lib.resolve("cupsGetDest", a.getDest) && lib.resolve("cupsGetNamedDest", a.getNamedDest) &&
        lib.resolve("cupsFreeDests", a.freeDests) && lib.resolve("cupsLastError", a.lastError) &&
        lib.resolve("cupsLastErrorString", a.lastErrorString) &&
        lib.resolve("cupsDoRequest", a.doRequest) && lib.resolve("cupsCreateJob", a.createJob) &&
        lib.resolve("cupsStartDocument", a.startDocument) &&
        lib.resolve("cupsWriteRequestData", a.writeRequestData) &&
        lib.resolve("cupsFinishDocument", a.finishDocument) &&
        lib.resolve("cupsCancelJob2", a.cancelJob2) &&
        lib.resolve("httpAssembleURIf", a.assembleUri) &&
        lib.resolve("ippNewRequest", a.newRequest) && lib.resolve("ippDelete", a.deleteIpp) &&
        lib.resolve("ippAddString", a.addString) && lib.resolve("ippAddStrings", a.addStrings) &&
        lib.resolve("ippFindAttribute", a.findAttribute) &&
        lib.resolve("ippGetCount", a.getCount) && lib.resolve("ippGetInteger", a.getInteger) &&
        lib.resolve("ippGetString", a.getString);
    load.error = lib.error();
    return load;
}

} // namespace

const CupsLibrary *cupsLibrary(QString &Error)
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const LazyLibraryTable<CupsLibrary> load = cupsLibraryLoad();
    return load.get(Error);
}
