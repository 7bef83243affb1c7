// Replays every input of fuzz/corpus/<target>/ through the same checks the fuzz targets run
// (fuzz/*Checks.h): the seeds, and every input a fuzz run once failed on, which is kept there under
// a name that says what it broke. Under the sanitizer build a memory error in one of them fails the
// program as it failed the fuzz target.

#include "fuzz/FuzzTargets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

std::string TargetName(const testing::TestParamInfo<fuzzchecks::FuzzTarget> &info)
{
  return info.param.name;
}
} // namespace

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
