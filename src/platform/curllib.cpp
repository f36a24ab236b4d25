#include "curllib.h"

#include "platform/lazylibrary.h"

namespace {

LazyLibraryTable<CurlLibrary> curlLibraryLoad()
{
    LazyLibraryTable<CurlLibrary> load;
    LazyLibrary lib("libcurl.so.4");
    CurlLibrary &a = load.api;
    load.ok = lib.isLoaded() && lib.resolve("curl_global_init", a.globalInit) &&
              lib.resolve("curl_easy_init", a.easyInit) &&
              lib.resolve("curl_easy_setopt", a.easySetopt) &&
              lib.resolve("curl_easy_perform", a.easyPerform) &&
              lib.resolve("curl_easy_strerror", a.easyStrerror) &&
              lib.resolve("curl_easy_cleanup", a.easyCleanup) &&
              lib.resolve("curl_easy_reset", a.easyReset) &&
              lib.resolve("curl_slist_append", a.slistAppend) &&
              lib.resolve("curl_slist_free_all", a.slistFreeAll);
    load.error = lib.error();
    if (load.ok)
        a.globalInit(CURL_GLOBAL_DEFAULT);
    return load;
}

} // namespace

const CurlLibrary *curlLibrary(QString &Error)
{
    static const LazyLibraryTable<CurlLibrary> load = curlLibraryLoad();
    return load.get(Error);
}
