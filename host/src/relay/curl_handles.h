/*
 * Gives `unique_ptr` aliases whose deleters call the matching curl release function, so each
 * handle, header list or curl-made string is freed once when its owner ends.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace diraz::relay {

// Owning wrappers for the curl handles the relay creates.
struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlSlistDeleter {
    // Frees every node, so the pointer must hold the list's head; `build_slist` re-seats it on
    // each list `curl_slist_append` returns.
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
    // Strings from `curl_url_get` go back through `curl_free`; `url_part` wraps them in this.
    void operator()(char* text) const { curl_free(text); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlStringPtr = std::unique_ptr<char, CurlStringDeleter>;

} // namespace diraz::relay
