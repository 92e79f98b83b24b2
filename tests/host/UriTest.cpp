/*
 * Checks that absolute addresses parse into a canonical text and parts, and that parsing this text
 * again changes nothing.
 */
#include <gtest/gtest.h>

#include "host/web/Uri.h"

using Tech::Velmo::Host::Uri;

TEST(UriTest, CanonicalFormsReadBackTheSame) {
    struct Case {
        const char* text;
        const char* canonical;
        bool authority;
        const char* host;
        const char* path;
    };
    // In the first row the scheme and host turn to lower case, the default port 80 is dropped, and
    // "/a/./b/../c" folds to "/a/c".
    const Case cases[] = {
        {"HTTP://Example.COM:80/a/./b/../c?x=1#f", "http://example.com/a/c?x=1#f", true, "example.com", "/a/c"},
        {"https://h", "https://h/", true, "h", "/"},
        {"mailto:someone@example.com", "mailto:someone@example.com", false, "", "someone@example.com"},
        // A path that starts with "//" but has no authority must not turn into one.
        {"g:/.//S9on", "g:/.//S9on", false, "", "//S9on"},
        {"g:/..//x/y", "g:/.//x/y", false, "", "//x/y"},
        {"file:///tmp/a b", "file:///tmp/a%20b", true, "", "/tmp/a%20b"},
        {"g://host//p", "g://host//p", true, "host", "//p"},
    };
    for (const Case& c : cases) {
        const auto uri = Uri::ParseAbsolute(c.text);
        // Stops the test before an empty result is dereferenced.
        ASSERT_TRUE(uri) << c.text;
        EXPECT_EQ(uri->ToString(), c.canonical) << c.text;
        EXPECT_EQ(uri->HasAuthority, c.authority) << c.text;
        EXPECT_EQ(uri->Host, c.host) << c.text;
        EXPECT_EQ(uri->Path, c.path) << c.text;
        const auto again = Uri::ParseAbsolute(uri->ToString());
        ASSERT_TRUE(again) << c.text;
        EXPECT_EQ(again->ToString(), uri->ToString()) << c.text;
        EXPECT_EQ(again->HasAuthority, uri->HasAuthority) << c.text;
        EXPECT_EQ(again->Host, uri->Host) << c.text;
        EXPECT_EQ(again->Path, uri->Path) << c.text;
    }
}
