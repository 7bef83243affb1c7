/*
 * Checks ResolveUrlReference by comparing the text it returns with the expected absolute URL. A
 * table of cases shares one fixed base and runs through a parameterized test. A separate test
 * varies the base as well, and covers the bases for which there is no result. Both wrap the result
 * in CWideString and compare it as std::wstring, so contents are compared and not addresses.
 */
#include "common/UrlReference.h"

#include "common/StringHelpers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
struct ReferenceCase
{
  const char *name;
  const wchar_t *reference;
  const wchar_t *resolved;
};

// googletest finds this overload by argument-dependent lookup and prints the row name in failure
// messages, in place of the raw bytes of the struct.
void PrintTo(const ReferenceCase &row, std::ostream *out)
{
  *out << row.name;
}

// The reference resolution examples of the URI standard, against its base "http://a/b/c/d;p?q",
// normal and abnormal ones.
const ReferenceCase kReferenceCases[] = {
    {"other_scheme", L"g:h", L"g:h"},
    {"sibling", L"g", L"http://a/b/c/g"},
    {"dot_sibling", L"./g", L"http://a/b/c/g"},
    {"directory", L"g/", L"http://a/b/c/g/"},
    {"absolute_path", L"/g", L"http://a/g"},
    {"network_path", L"//g", L"http://g"},
    {"query_only", L"?y", L"http://a/b/c/d;p?y"},
    {"path_and_query", L"g?y", L"http://a/b/c/g?y"},
    {"fragment_only", L"#s", L"http://a/b/c/d;p?q#s"},
    {"path_and_fragment", L"g#s", L"http://a/b/c/g#s"},
    {"semicolon", L";x", L"http://a/b/c/;x"},
    {"empty", L"", L"http://a/b/c/d;p?q"},
    {"dot", L".", L"http://a/b/c/"},
    {"dot_slash", L"./", L"http://a/b/c/"},
    {"parent", L"..", L"http://a/b/"},
    {"parent_sibling", L"../g", L"http://a/b/g"},
    {"grandparent", L"../..", L"http://a/"},
    {"grandparent_sibling", L"../../g", L"http://a/g"},
    {"above_root", L"../../../g", L"http://a/g"},
    {"far_above_root", L"../../../../g", L"http://a/g"},
    {"absolute_dots", L"/./g", L"http://a/g"},
    {"absolute_parent", L"/../g", L"http://a/g"},
    {"trailing_dot_name", L"g.", L"http://a/b/c/g."},
    {"leading_dot_name", L".g", L"http://a/b/c/.g"},
    {"inner_dots", L"./../g", L"http://a/b/g"},
    {"inner_dot_directory", L"g/./h", L"http://a/b/c/g/h"},
    {"inner_parent", L"g/../h", L"http://a/b/c/h"},
    {"query_keeps_dots", L"g?y/./x", L"http://a/b/c/g?y/./x"},
    {"fragment_keeps_dots", L"g#s/../x", L"http://a/b/c/g#s/../x"},
};

class UrlReferenceTest : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(UrlReferenceTest, ResolvesAgainstTheBase)
{
  const ReferenceCase &row = GetParam();
  CWideString resolved(ResolveUrlReference(L"http://a/b/c/d;p?q", row.reference));
  // Has to be fatal: the next line compares a std::wstring with this pointer, which is undefined
  // for null.
  ASSERT_NE(nullptr, resolved.Get());
  EXPECT_EQ(std::wstring(row.resolved), resolved.Get());
}

// The row names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Standard, UrlReferenceTest, ::testing::ValuesIn(kReferenceCases),
                         [](const ::testing::TestParamInfo<ReferenceCase> &info) { return std::string(info.param.name); });

// The redirects servers send: relative to a stream URL with port, query or no path at all.
TEST(UrlReferenceRedirectTest, RelativeLocationsOfRtspServers)
{
  // Turns a null result into the text "<null>", so failed and successful resolutions go through
  // the same string comparison.
  auto resolve = [](const wchar_t *base, const wchar_t *reference) {
    CWideString resolved(ResolveUrlReference(base, reference));
    return std::wstring(resolved == nullptr ? L"<null>" : resolved.Get());
  };
  // The last path segment and the query of the base are dropped: "/live/cam1?a=1" leaves "/live/",
  // and "other" is added to it.
  EXPECT_EQ(L"rtsp://127.0.0.1:8554/live/other", resolve(L"rtsp://127.0.0.1:8554/live/cam1?a=1", L"other"));
  EXPECT_EQ(L"rtsp://127.0.0.1:8554/test?b=2", resolve(L"rtsp://127.0.0.1:8554/live/cam1?a=1", L"/test?b=2"));
  // The base has no path, so a slash must be put between the port and "s".
  EXPECT_EQ(L"rtsp://127.0.0.1:8554/s", resolve(L"rtsp://127.0.0.1:8554", L"s"));
  EXPECT_EQ(L"rtsp://10.0.0.2/x", resolve(L"rtsp://127.0.0.1:8554/a", L"rtsp://10.0.0.2/x"));
  // Without a scheme in the base, or without a base, a relative reference has nothing to resolve
  // against and the result is null.
  EXPECT_EQ(L"<null>", resolve(L"no-scheme/a", L"b"));
  EXPECT_EQ(L"<null>", resolve(nullptr, L"b"));
}
} // namespace
