#pragma once

// Helpers shared by the tests: temporary data folders, fixtures, reading the log.

#include "common/ParameterCollection.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace testsupport
{
// A temporary folder, removed with everything in it at the end of the scope.
class TemporaryFolder
{
public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;
  const std::string &Path() const { return this->path; }

private:
  std::string path;
};

// Points the logger's data folder (VELMORA_APPDATA) at a temporary folder with the log folder
// created, and restores the previous value at the end of the scope.
class TemporaryLogFolder
{
public:
  TemporaryLogFolder();
  ~TemporaryLogFolder();
  // The data folder itself (the value of VELMORA_APPDATA).
  const std::string &DataFolder() const { return this->folder.Path(); }
  std::string LogFilePath() const;
  std::string BackupFilePath() const;
  std::string LogFolder() const;
  // The log file decoded from UTF-16LE (empty when there is none).
  std::wstring ReadLog() const;
  // The log's lines without their CR LF (a last line without CR LF is kept as it is).
  std::vector<std::wstring> ReadLogLines() const;
  std::vector<uint8_t> ReadLogBytes() const;

private:
  TemporaryFolder folder;
  std::string previous;
  bool hadPrevious = false;
};

std::vector<uint8_t> ReadFileBytes(const std::string &path);
std::string ReadFileText(const std::string &path);
// A file of tests/fixtures/; fails the test when it is missing or empty.
std::vector<uint8_t> ReadFixture(const std::string &name);
std::wstring DecodeUtf16Le(const std::vector<uint8_t> &bytes);
std::vector<std::wstring> SplitLines(const std::wstring &text);
// The raw text of one value of a flat JSON object (a string keeps its quotes); "(absent)" when
// the key is missing.
std::string JsonField(const std::string &json, const std::string &key);
std::string FixturePath(const std::string &name);
// Built with the address sanitizer: its runtime reserves terabytes of address space, inflates
// resident memory and opens descriptors of its own, so limits on those test the runtime there.
bool IsAddressSanitized();
// Lowers the descriptor limit of the process so that exactly `count` descriptor numbers stay free
// (the numbers free below the highest one in use are filled first): 0 leaves none to create.
void LeaveFreeDescriptors(unsigned count);
// The longest a step that ends by its own time-outs may take before a test calls it hung: four
// times what it takes, and at least ten seconds more, so that a loaded machine (or a sanitizer
// build) never fails it. A bound only tells "ends" from "hangs"; a test that must tell one wait
// from two gives the wrong outcome a much longer time-out instead of a tight bound.
std::chrono::milliseconds HangBound(std::chrono::milliseconds expected);

// Checks measured gaps between events (milliseconds) against the intended ones on a machine that
// may be loaded: each gap is at least half and at most twice its intended length plus a second,
// and all of them together are within 200 ms before and half again after the intended total.
void ExpectGaps(const std::vector<long long> &measured, const std::vector<long long> &intended);

// A parameter collection holding the name/value pairs, as a host hands its configuration over.
std::unique_ptr<CParameterCollection> Parameters(
    std::initializer_list<std::pair<const wchar_t *, const wchar_t *>> pairs = {});
} // namespace testsupport
