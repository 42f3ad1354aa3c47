/*
 * Checks two environment helpers. ExpandEnvironmentStrings replaces %NAME% references with process
 * variables, matching names without regard to case. It leaves unknown names, values that are not
 * UTF-8 and stray percent signs as written. GetUserName must agree with the password database
 * entry of the effective user.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/environment.h"

namespace {

TEST(Environment, ExpandsNamesWithoutCaseAndKeepsUnknownOnes) {
    ::setenv("VTLTEST_HOME", "/home/taro", 1);
    ::setenv("VTLTEST_JP", "\xE3\x81\x82", 1);  // あ in UTF-8
    ::setenv("VTLTEST_BAD", "\xFF\xFE", 1);    // not UTF-8
    // In the row with two references, the unknown VTLTEST_NOPE keeps its opening percent, and its
    // closing percent is reused to open %VTLTEST_HOME%: "a%VTLTEST_NOPE" plus "/home/taro".
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"%VTLTEST_HOME%\\Favorites", "/home/taro\\Favorites"},
        {"%vtltest_home%/x", "/home/taro/x"},
        {"%VTLTEST_JP%", "あ"},
        {"%VTLTEST_NOPE%/x", "%VTLTEST_NOPE%/x"},
        {"%VTLTEST_BAD%", "%VTLTEST_BAD%"},
        {"100% sure", "100% sure"},
        {"%%", "%%"},
        {"a%VTLTEST_NOPE%VTLTEST_HOME%", "a%VTLTEST_NOPE/home/taro"},
        {"表%VTLTEST_HOME%", "表/home/taro"},
    };
    // Each row is checked separately, so every mismatch is reported with its input.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(plat::ExpandEnvironmentStrings(r.in), r.out);
    }
    ::unsetenv("VTLTEST_HOME");
    ::unsetenv("VTLTEST_JP");
    ::unsetenv("VTLTEST_BAD");
}

TEST(Environment, UserNameComesFromThePasswordDatabase) {
    // Skips instead of failing where the effective user has no entry, since there is then nothing
    // to compare.
    struct passwd* pw = ::getpwuid(::geteuid());
    if (!pw) GTEST_SKIP() << "no password entry";
    std::string name;
    ASSERT_TRUE(plat::GetUserName(&name));
    EXPECT_EQ(name, pw->pw_name);
}

}  // namespace
