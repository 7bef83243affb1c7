#include "common/Collection.h"
#include "common/ParameterCollection.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// An item that counts its destructions, in a plain (not keyed) collection.
struct CountedItem
{
  explicit CountedItem(int value, int *destroyed = nullptr) : value(value), destroyed(destroyed) {}
  ~CountedItem()
  {
    if (this->destroyed != nullptr)
      (*this->destroyed)++;
  }
  int value;
  int *destroyed;
};

class CCountedCollection : public CCollection<CountedItem>
{
public:
  ~CCountedCollection() override { this->Clear(); }
  CountedItem *CloneItem(CountedItem *item) const override
  {
    return item == nullptr ? nullptr : new CountedItem(item->value, item->destroyed);
  }
};

// A collection whose items cannot be copied.
class CUncopyableCollection : public CCollection<CountedItem>
{
public:
  ~CUncopyableCollection() override { this->Clear(); }
  CountedItem *CloneItem(CountedItem *) const override { return nullptr; }
};

std::string Values(const CCollection<CountedItem> &collection)
{
  std::string text;
  for (unsigned i = 0; i < collection.Count(); i++)
    text += collection.ItemAt(i) == nullptr ? std::string("-") : std::to_string(collection.ItemAt(i)->value);
  return text;
}

TEST(Collection, StartsEmptyWithSixteenSlots)
{
  CCountedCollection collection;
  EXPECT_EQ(0u, collection.Count());
  EXPECT_EQ(16u, collection.Capacity());
  EXPECT_EQ(nullptr, collection.ItemAt(0));
  EXPECT_FALSE(collection.RemoveAt(0));
}

TEST(Collection, GrowsToExactlyTheCount)
{
  CCountedCollection collection;
  for (int i = 0; i < 15; i++)
    ASSERT_TRUE(collection.Add(new CountedItem(i % 10)));
  EXPECT_EQ(16u, collection.Capacity());
  for (int i = 15; i < 20; i++)
    ASSERT_TRUE(collection.Add(new CountedItem(i % 10)));
  EXPECT_EQ(20u, collection.Count());
  EXPECT_EQ(20u, collection.Capacity());
  EXPECT_EQ("01234567890123456789", Values(collection));
}

TEST(Collection, AddAndInsertPositions)
{
  CCountedCollection collection;
  EXPECT_FALSE(collection.Add(nullptr));
  EXPECT_EQ(0u, collection.Count());
  ASSERT_TRUE(collection.Add(new CountedItem(1)));
  ASSERT_TRUE(collection.Add(new CountedItem(3)));
  EXPECT_TRUE(collection.Insert(1, new CountedItem(2)));
  EXPECT_TRUE(collection.Insert(0, new CountedItem(0)));
  EXPECT_TRUE(collection.Insert(collection.Count(), new CountedItem(4))) << "insert at the count appends";
  CountedItem *refused = new CountedItem(9);
  EXPECT_FALSE(collection.Insert(collection.Count() + 1, refused));
  delete refused;
  EXPECT_EQ("01234", Values(collection));
  EXPECT_TRUE(collection.Insert(2, nullptr)) << "insert does not refuse null";
  EXPECT_EQ("01-234", Values(collection));
}

TEST(Collection, RemoveAndClearDestroyItems)
{
  int destroyed = 0;
  {
    CCountedCollection collection;
    for (int i = 0; i < 4; i++)
      collection.Add(new CountedItem(i, &destroyed));
    EXPECT_TRUE(collection.RemoveAt(1));
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ("023", Values(collection));
    EXPECT_FALSE(collection.RemoveAt(3));
    collection.Clear();
    EXPECT_EQ(4, destroyed);
    EXPECT_EQ(0u, collection.Count());
    EXPECT_EQ(16u, collection.Capacity()) << "clear keeps the array";
    collection.Add(new CountedItem(7, &destroyed));
  }
  EXPECT_EQ(5, destroyed) << "destruction destroys what is left";
}

TEST(Collection, AppendCopiesCopiesInOrder)
{
  CCountedCollection source;
  CCountedCollection target;
  for (int i = 1; i <= 3; i++)
    source.Add(new CountedItem(i));
  target.Add(new CountedItem(0));
  EXPECT_TRUE(target.AppendCopies(&source));
  EXPECT_TRUE(target.AppendCopies(nullptr));
  EXPECT_EQ("0123", Values(target));
  EXPECT_NE(source.ItemAt(0), target.ItemAt(1));
  // Appending a collection to itself copies each item once.
  EXPECT_TRUE(source.AppendCopies(&source));
  EXPECT_EQ("123123", Values(source));
}

TEST(Collection, AppendFromUncopyableAddsNothingAndFails)
{
  CUncopyableCollection source;
  source.Add(new CountedItem(1));
  CUncopyableCollection target;
  EXPECT_FALSE(target.AppendCopies(&source));
  EXPECT_EQ(0u, target.Count());
}

TEST(Collection, RefusedGrowthKeepsTheItems)
{
  CCountedCollection collection;
  for (int i = 0; i < 15; i++)
    collection.Add(new CountedItem(i % 10));
  PlatformFailAllocationAfter(0);
  CountedItem *item = new CountedItem(5);
  const bool added = collection.Add(item);
  PlatformFailAllocationAfter(-1);
  EXPECT_FALSE(added);
  delete item;
  EXPECT_EQ(15u, collection.Count());
  EXPECT_EQ(16u, collection.Capacity());
  EXPECT_EQ(4, collection.ItemAt(14)->value);
}

// ---- keyed collection and parameters

CParameterCollection *MakeParameters(std::initializer_list<std::pair<const wchar_t *, const wchar_t *>> pairs)
{
  CParameterCollection *parameters = new CParameterCollection();
  for (const auto &pair : pairs)
    parameters->Add(new CParameter(pair.first, pair.second));
  return parameters;
}

std::wstring Names(const CParameterCollection &parameters)
{
  std::wstring text;
  for (unsigned i = 0; i < parameters.Count(); i++)
    text += std::wstring(i == 0 ? L"" : L",") + parameters.ItemAt(i)->name;
  return text;
}

TEST(ParameterCollection, FindHonoursTheCaseFlag)
{
  std::unique_ptr<CParameterCollection> parameters(MakeParameters({{L"url", L"rtsp://h/x"}, {L"Other", L"1"}}));
  EXPECT_NE(nullptr, parameters->Find(L"Url", &kIgnoreCase));
  EXPECT_EQ(nullptr, parameters->Find(L"Url", &kMatchCase));
  EXPECT_EQ(nullptr, parameters->Find(L"Url", nullptr)) << "no context: case matters";
  EXPECT_NE(nullptr, parameters->Find(L"url", &kMatchCase));
  EXPECT_TRUE(parameters->Contains(L"OTHER", &kIgnoreCase));
  EXPECT_EQ(1, parameters->IndexOfKey(L"other", &kIgnoreCase));
  EXPECT_EQ(-1, parameters->IndexOfKey(L"missing", &kIgnoreCase));
  EXPECT_EQ(-1, parameters->IndexOfKey(nullptr, &kIgnoreCase));
}

TEST(ParameterCollection, DuplicateKeysFindTheEarliest)
{
  std::unique_ptr<CParameterCollection> parameters(MakeParameters({{L"A", L"1"}, {L"a", L"2"}, {L"A", L"3"}}));
  EXPECT_STREQ(L"1", parameters->Find(L"a", &kIgnoreCase)->value);
  EXPECT_TRUE(parameters->RemoveKey(L"a", &kIgnoreCase));
  EXPECT_STREQ(L"2", parameters->Find(L"a", &kIgnoreCase)->value);
  EXPECT_FALSE(parameters->RemoveKey(L"b", &kIgnoreCase));
}

TEST(ParameterCollection, ReplaceMovesToTheEnd)
{
  std::unique_ptr<CParameterCollection> parameters(MakeParameters({{L"A", L"1"}, {L"B", L"2"}, {L"C", L"3"}}));
  EXPECT_TRUE(parameters->Replace(L"a", &kIgnoreCase, new CParameter(L"A", L"9")));
  EXPECT_EQ(L"B,C,A", Names(*parameters));
  EXPECT_STREQ(L"9", parameters->ItemAt(2)->value);
  EXPECT_TRUE(parameters->Replace(L"D", &kIgnoreCase, new CParameter(L"D", L"4")));
  EXPECT_EQ(L"B,C,A,D", Names(*parameters));
}

TEST(ParameterCollection, CompareKeysPutsNullLast)
{
  CParameterCollection parameters;
  EXPECT_EQ(0, parameters.CompareKeys(L"Url", L"URL", &kIgnoreCase));
  EXPECT_NE(0, parameters.CompareKeys(L"Url", L"URL", &kMatchCase));
  EXPECT_EQ(1, parameters.CompareKeys(nullptr, L"a", &kIgnoreCase));
  EXPECT_EQ(-1, parameters.CompareKeys(L"a", nullptr, &kIgnoreCase));
  EXPECT_EQ(0, parameters.CompareKeys(nullptr, nullptr, &kMatchCase));
  CParameter a(L"a", L"1");
  CParameter b(L"B", L"2");
  EXPECT_LT(parameters.CompareItems(&a, &b, &kIgnoreCase), 0);
  EXPECT_GT(parameters.CompareItems(&a, &b, &kMatchCase), 0);
}

TEST(ParameterCollection, CopiesAreIndependent)
{
  std::unique_ptr<CParameterCollection> source(MakeParameters({{L"Url", L"rtsp://h/x"}, {L"MaxLogSize", L"100"}}));
  CParameterCollection copy;
  EXPECT_TRUE(copy.AppendCopies(source.get()));
  source->Clear();
  source.reset();
  ASSERT_EQ(2u, copy.Count());
  EXPECT_STREQ(L"Url", copy.ItemAt(0)->name);
  EXPECT_STREQ(L"rtsp://h/x", copy.ItemAt(0)->value);
  EXPECT_EQ(100, copy.GetLongValue(L"maxlogsize", 7));
}

TEST(ParameterCollection, CopyFailureIsReported)
{
  std::unique_ptr<CParameterCollection> source(MakeParameters({{L"A", L"1"}, {L"B", L"2"}}));
  CParameterCollection copy;
  // The first allocation of the copy is the name of A.
  PlatformFailAllocationAfter(0);
  const bool copied = copy.AppendCopies(source.get());
  PlatformFailAllocationAfter(-1);
  EXPECT_FALSE(copied);
  EXPECT_EQ(L"B", Names(copy)) << "what could be copied stays";
}

TEST(Parameter, FailedCopyLeavesBothFieldsNull)
{
  PlatformFailAllocationAfter(1);
  CParameter parameter(L"name", L"value");
  PlatformFailAllocationAfter(-1);
  EXPECT_EQ(nullptr, parameter.name);
  EXPECT_EQ(nullptr, parameter.value);
}

struct LongValueCase
{
  const char *name;
  const wchar_t *value; // null: no parameter
  long result;          // with default 42
};

const LongValueCase kLongValueCases[] = {
    {"missing", nullptr, 42},
    {"number", L"5000", 5000},
    {"zero_is_a_value", L"0", 0},
    {"negative", L"-5", -5},
    {"trailing_unit", L"12ms", 12},
    {"leading_whitespace", L"  7", 7},
    {"not_numeric", L"abc", 42},
    {"empty", L"", 42},
    {"saturates", L"99999999999", 2147483647},
};

class LongValue : public ::testing::TestWithParam<LongValueCase>
{
};

TEST_P(LongValue, ReadsTheNumberOrTheDefault)
{
  CParameterCollection parameters;
  if (GetParam().value != nullptr)
    parameters.Add(new CParameter(L"RtspReceiveDataTimeout", GetParam().value));
  EXPECT_EQ(GetParam().result, parameters.GetLongValue(L"rtspreceivedatatimeout", 42));
}

INSTANTIATE_TEST_SUITE_P(, LongValue, ::testing::ValuesIn(kLongValueCases),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
