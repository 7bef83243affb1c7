/*
 * Checks the text form of GUIDs, the room it needs and the random GUIDs that CoCreateGuid makes.
 */
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

namespace
{
TEST(Guid, TextIsBracedUpperCaseRegistryForm)
{
  const GUID guid = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  wchar_t text[64];
  // The count includes the terminator: 32 digits, 4 hyphens and 2 braces are 38 characters, so 39
  // is the smallest buffer that works and 38 is refused with 0.
  ASSERT_EQ(39, StringFromGUID2(guid, text, 64));
  EXPECT_STREQ(L"{0123ABCD-4567-89EF-0123-456789ABCDEF}", text);

  ASSERT_EQ(39, StringFromGUID2(GUID_NULL, text, 39));
  EXPECT_STREQ(L"{00000000-0000-0000-0000-000000000000}", text);
}

TEST(Guid, TextRefusesTooSmallBuffer)
{
  wchar_t text[38];
  EXPECT_EQ(0, StringFromGUID2(GUID_NULL, text, 38));
  EXPECT_EQ(0, StringFromGUID2(GUID_NULL, nullptr, 64));
}

TEST(Guid, CreatedGuidsAreRandomVersion4AndDistinct)
{
  std::set<std::wstring> seen;
  for (int i = 0; i < 100; i++)
  {
    GUID guid = GUID_NULL;
    ASSERT_EQ(S_OK, CoCreateGuid(&guid));
    // The top four bits of Data3 hold the version, and the top two bits of Data4[0] must be binary
    // 10.
    EXPECT_EQ(0x4000, guid.Data3 & 0xF000) << "version 4";
    EXPECT_EQ(0x80, guid.Data4[0] & 0xC0) << "variant 1";
    wchar_t text[39];
    ASSERT_EQ(39, StringFromGUID2(guid, text, 39));
    seen.insert(text);
  }
  EXPECT_EQ(100u, seen.size());
  EXPECT_EQ(E_POINTER, CoCreateGuid(nullptr));
}
} // namespace
