// Replays inputs of the fuzz targets through the same checks the targets run (fuzz/*Checks.h):
// every seed of fuzz/corpus/<target>/, and every input a fuzz run once failed on, kept in
// fuzz/regressions/<target>/ and named in the table below with the fault it showed. Under the
// sanitizer build a memory error in one of them fails the program as it failed the fuzz target.

#include "fuzz/FuzzTargets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace
{
const std::string kFuzzFolder = std::string(VELMORA_SOURCE_DIR) + "/fuzz";

fuzzchecks::CheckFunction CheckOf(const std::string &target)
{
  for (const fuzzchecks::FuzzTarget &candidate : fuzzchecks::kFuzzTargets)
    if (target == candidate.name)
      return candidate.check;
  return nullptr;
}

// The input files of a folder in name order (notes such as README.md are not inputs).
std::vector<std::string> InputsIn(const std::string &folder)
{
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().extension() != ".md")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first broken invariant for the input file, empty when all hold.
std::string Replay(const std::string &target, const std::string &path)
{
  const fuzzchecks::CheckFunction check = CheckOf(target);
  if (check == nullptr)
    return "no fuzz target " + target;
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return check(bytes.data(), bytes.size());
}

// An input a fuzz run failed on: its file in fuzz/regressions/<target>/ and what it broke.
struct Regression
{
  const char *name;
  const char *target;
  const char *file;
  const char *fault;
};

// One entry per file of fuzz/regressions/<target>/, for example
//   {"ContentLengthPastTheBuffer", "rtsp_response", "content-length-past-the-buffer",
//    "read past the end of the buffer when the body was announced longer than received"},
// No fuzz run has failed yet: the table is empty.
const std::vector<Regression> kRegressions = {};

void PrintTo(const Regression &regression, std::ostream *out)
{
  *out << regression.target << "/" << regression.file;
}

std::string RegressionName(const testing::TestParamInfo<Regression> &info)
{
  return info.param.name;
}

std::string TargetName(const testing::TestParamInfo<fuzzchecks::FuzzTarget> &info)
{
  return info.param.name;
}
} // namespace

class FuzzRegressionTest : public testing::TestWithParam<Regression>
{
};

TEST_P(FuzzRegressionTest, KeepsEveryInvariant)
{
  const Regression &regression = GetParam();
  const std::string path = kFuzzFolder + "/regressions/" + regression.target + "/" + regression.file;
  ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
  EXPECT_EQ(Replay(regression.target, path), "") << regression.fault;
}

INSTANTIATE_TEST_SUITE_P(Findings, FuzzRegressionTest, testing::ValuesIn(kRegressions), RegressionName);
// While the table is empty the suite has no case, which is not a mistake here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegressionTest);

// A kept input that is not in the table would never be replayed on its own.
TEST(FuzzRegressions, EveryKeptInputIsACaseOfTheTable)
{
  std::set<std::string> listed;
  for (const Regression &regression : kRegressions)
    listed.insert(std::string(regression.target) + "/" + regression.file);
  for (const fuzzchecks::FuzzTarget &target : fuzzchecks::kFuzzTargets)
    for (const std::string &name : InputsIn(kFuzzFolder + "/regressions/" + target.name))
      EXPECT_EQ(listed.count(std::string(target.name) + "/" + name), 1u) << target.name << "/" << name;
}

class FuzzCorpusTest : public testing::TestWithParam<fuzzchecks::FuzzTarget>
{
};

TEST_P(FuzzCorpusTest, EverySeedKeepsEveryInvariant)
{
  const std::string target = GetParam().name;
  const std::vector<std::string> seeds = InputsIn(kFuzzFolder + "/corpus/" + target);
  EXPECT_FALSE(seeds.empty()) << "no seeds in fuzz/corpus/" << target;
  for (const std::string &seed : seeds)
    EXPECT_EQ(Replay(target, kFuzzFolder + "/corpus/" + target + "/" + seed), "") << seed;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest, testing::ValuesIn(fuzzchecks::kFuzzTargets), TargetName);
