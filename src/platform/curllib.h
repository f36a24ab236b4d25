// libcurl, loaded on first use: only FTP and mail need it, and it brings in its TLS, Kerberos and
// LDAP libraries. The FTP and mail transfer units of this folder are its only users.
#pragma once

#include <QString>
#include <QStringList>

#include <curl/curl.h>

struct CurlLibrary
{
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    // Variadic: the value travels as curl_easy_setopt's third argument (long, pointer,
    // curl_off_t or callback), without the header's type-checking macro.
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// libcurl, loaded and globally set up on the first call; nullptr, with Error naming the library
// or the missing function, when it cannot be used.
const CurlLibrary *curlLibrary(QString &Error);

// TLS when the server offers it; $SSL_CERT_FILE, when set, names the certificates to trust.
void curlSetTls(const CurlLibrary &Curl, CURL *Handle);
// A failed request's text: the error buffer's, else libcurl's text for the code.
QString curlFailureText(const CurlLibrary &Curl, CURLcode Code, const char *ErrorBuffer);

// A libcurl string list of the items (UTF-8), freed with it; no items give no list.
class CurlSList
{
public:
    CurlSList(const CurlLibrary &Curl, const QStringList &Items) : m_curl(Curl)
    {
        for (const QString &item : Items)
            m_list = m_curl.slistAppend(m_list, item.toUtf8().constData());
    }
    ~CurlSList()
    {
        if (m_list)
            m_curl.slistFreeAll(m_list);
    }
    CurlSList(const CurlSList &) = delete;
    CurlSList &operator=(const CurlSList &) = delete;
    curl_slist *list() const { return m_list; }

private:
    const CurlLibrary &m_curl;
    curl_slist *m_list = nullptr;
};
