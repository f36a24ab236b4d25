/*
 * Loads libcurl once into a table of function pointers, sets it up, and offers helpers for the TLS
 * options and the error text of a transfer. The table must be obtained from curlLibrary first,
 * since the helpers call through it.
 */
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
    // Runs inside the initialiser of the static below, so the global set-up happens once and
    // before a caller can create a handle.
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

void curlSetTls(const CurlLibrary &Curl, CURL *Handle)
{
    // The cast matters: easySetopt is variadic and reads a long here, while a bare enum could be
    // passed as an int.
    Curl.easySetopt(Handle, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // libcurl keeps its own copy of the text.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        Curl.easySetopt(Handle, CURLOPT_CAINFO, caFile.constData());
}

QString curlFailureText(const CurlLibrary &Curl, CURLcode Code, const char *ErrorBuffer)
{
    // A buffer holding only white space counts as empty and falls back to the code's text.
    const QString text = QString::fromUtf8(ErrorBuffer).trimmed();
    return text.isEmpty() ? QString::fromUtf8(Curl.easyStrerror(Code)) : text;
}
