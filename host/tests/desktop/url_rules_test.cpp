/*
 * Checks normalised_https_url against a table of HTTPS addresses with their expected normal form,
 * and against a list of other strings that must each fail with "bad_url".
 */
#include "desktop/url_rules.h"

#include <gtest/gtest.h>

namespace diraz::desktop {
namespace {

TEST(NormalisedHttpsUrl, AcceptsHttpsInNormalisedForm) {
    // Each pair is the input and its normal form: the scheme is lower-cased, a missing path
    // becomes "/", port 443 is dropped, dot segments are resolved, a space is percent-encoded and
    // an existing escape is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/help?lang=uz#top", "https://example.com/help?lang=uz#top"},
        {"https://example.com", "https://example.com/"},
        {"HTTPS://example.com:443/a/../b", "https://example.com/b"},
        {"https://example.com:8443/x", "https://example.com:8443/x"},
        {"https://example.com/a%2Fb", "https://example.com/a%2Fb"},
        {"https://example.com/a b", "https://example.com/a%20b"},
    };
    for (const auto& [url, normalised] : cases) {
        auto result = normalised_https_url(url);
        ASSERT_TRUE(result) << url;
        EXPECT_EQ(*result, normalised);
    }
}

TEST(NormalisedHttpsUrl, RefusesEverythingElse) {
    // Refused along with the other schemes are HTTPS addresses with no host, with no "//", or with
    // a malformed percent escape.
    for (const char* url : {"http://example.com/", "ftp://example.com/file", "file:///etc/passwd",
                            "javascript:alert(1)", "/relative/path", "example.com", "", "https://",
                            "https:///path", "https:example.com", "https://example.com/%zz"}) {
        auto result = normalised_https_url(url);
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error(), "bad_url") << url;
    }
}

} // namespace
} // namespace diraz::desktop
