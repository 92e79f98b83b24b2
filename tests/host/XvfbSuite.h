#pragma once
// A test suite whose tests share one Xvfb server (tests/host/XvfbServer.h):
// started once for the suite, stopped after it. A test that needs it calls
// RequireXvfb() first: skipped without Xvfb, failed when it did not start.

#include <gtest/gtest.h>

#include "tests/host/XvfbServer.h"

namespace velmo::test {

class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (XvfbServer::Installed()) xvfb = new XvfbServer();
    }
    static void TearDownTestSuite() {
        delete xvfb;
        xvfb = nullptr;
    }
    // True when the server runs; otherwise the test is skipped or failed.
    bool RequireXvfb() {
        if (!XvfbServer::Installed()) {
            [] { GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb; ./velmo deps installs it)"; }();
            return false;
        }
        EXPECT_TRUE(xvfb->Running()) << xvfb->Error();
        return xvfb->Running();
    }

    static inline XvfbServer* xvfb = nullptr;
};

}  // namespace velmo::test
