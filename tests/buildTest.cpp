// The build, unit by unit and whole: the city file's lines read into towns,
// the towns' windows entered into the trigram table, each with the log
// entries it writes; whole builds from city files ordinary and hostile,
// where the log is refused, and where memory runs out, with the towns and
// trigram records they leave, the exact bytes of the log, the console report
// and the advice on standard error; the window table; the log's largest
// numbers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "buildLog.h"
#include "cityFile.h"
#include "controll.h"
#include "recordList.h"
#include "testSupport.h"
#include "windowTable.h"

namespace fs = std::filesystem;

namespace {

// Lines of a city file and the names of the towns read from them, indexed
// in order.
struct linesCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> names;
};

const std::vector<linesCase> kLinesCases = {
    {"capitals spaces",
     "2950159\tNew York\tNew York City\t40.7\n",
     {"new_york"}},
    {"file order", "1\tAbc\n2\tXabc\n3\tabc\n", {"abc", "xabc", "abc"}},
    {"carriage returns", "1\tOslo\r\n2\tRIGA\tLV\r\n", {"oslo\r", "riga"}},
    // Lines of fewer than two fields use no number; short and empty names
    // are towns; the last line needs no newline.
    {"short lines", "\n123\n123\t\n4\tab\n5\t\tx\n6\tabc", {"ab", "", "abc"}},
    {"an empty file", "", {}},
    {"a name of a million bytes",
     "1\t" + repeat("A", 1 << 20),
     {repeat("a", 1 << 20)}},
    {"NUL and other bytes",
     std::string("\0\0\0\n1\tA\0B\xff\xfe\tx\n\x01\x02", 17),
     {std::string("a\0b\xff\xfe", 5)}},
};

class CityFile : public rowTest<linesCase> {};

TEST_P(CityFile, ReadsEachLineWithANameAsATownAndLogsIt) {
  const linesCase& c = GetParam();
  scratchDir dir;
  cities(c.bytes);
  buildLog log;
  ASSERT_TRUE(log.open("log"));
  cityFile file;
  ASSERT_TRUE(file.open(controll::kCityFile));
  recordList<town> towns;
  EXPECT_TRUE(file.readTowns(log, towns));
  ASSERT_TRUE(log.close());
  std::vector<std::string> names;
  for (const town* t : towns.get()) {
    EXPECT_EQ(t->getIndex(), names.size());
    names.push_back(t->getName());
  }
  EXPECT_EQ(names, c.names);
  std::string entries = kLogStart;
  for (unsigned int i = 0; i < c.names.size(); ++i) {
    entries += townEntry(c.names[i], i);
  }
  EXPECT_EQ(readFile("log"), entries);
}

INSTANTIATE_TEST_SUITE_P(Rows, CityFile, testing::ValuesIn(kLinesCases),
                         nameOfRow<linesCase>);

// What every row of a whole build starts from: a build replaces it, or
// keeps it.
const std::string kBuiltBefore = "0 old\nold: 0\n";

const std::string kRome = "1\tRome\n";
const std::string kRomeBuilt = "0 rome\nrom: 0\nome: 0\n";
const std::string kRomeLog = kLogStart + townEntry("rome", 0) +
                             firstEntry("rom", 0) + newEntry("ome", 0);
const std::string kLogRefused = "\nError while opening createlog.tri" + kBuilt;
const std::string kCityReadError = "\nError while reading cities15000.txt";

// One whole build: how its files are laid out and what it answers. The log
// is checked only where a row gives it: its bytes, and "" for a log that
// must not be there, nor at the end of its links. With failOpens, every
// file open through the C library fails as if for lack of memory.
struct buildCase {
  const char* label;
  std::function<rowLayout()> setUp;  // lays out the city file and the log
  std::string console;               // what the build prints, timing masked
  std::string built;                 // describeBuild afterwards
  std::string error = "";            // the advice on standard error
  std::optional<std::string> log = std::nullopt;
  bool failOpens = false;
};

// Returns a row whose city file does not open: the log is begun, and the
// old towns stay.
buildCase cityNotOpened(const char* label, const std::string& layout) {
  return {label,        sh(layout), kOpenCityError + kBuilt,
          kBuiltBefore, "",         kLogStart};
}

// A shell command that writes Rome as the city file.
const std::string kRomeThere = "printf '1\\tRome\\n' > $C";

// Shell commands that make the city file a FIFO that feeds Rome to a
// reader, once one opens it.
const std::string kFeedRome = "mkfifo $C && { timeout 20 sh -c \"" +
                              kRomeThere + "\" > /dev/null 2>&1 & }";

// Returns the advice for a folder where the log cannot be made, for reason.
std::string folderAdvice(const std::string& reason) {
  return "farwander: createlog.tri cannot be written here (" + reason +
         "); the build log is written beside cities15000.txt, so start "
         "farwander in a folder you can write to, with the city file or a "
         "link to it\n";
}

// Lays out Rome in a folder on a read-only file system, and enters it.
rowLayout inReadOnlyFolder() {
  const rowLayout mounted =
      shell(".",
            "mkdir ro && mount -t tmpfs tmpfs ro && cd ro && " + kRomeThere +
                " && cd .. && mount -o remount,ro ro",
            "umount ro")();
  if (mounted.cannotRun.empty()) fs::current_path("ro");
  return mounted;
}

const std::vector<buildCase> kBuildCases = {
    {"lines without a tab", sh("printf '1,Rome\\n2,Oslo\\n' > $C"), kBuilt, "",
     "farwander: no line of cities15000.txt has a tab; no towns were read\n",
     kLogStart},
    cityNotOpened("a first build in an empty folder", "true"),
    cityNotOpened("a missing city file beside the log of an earlier build",
                  "echo an earlier log > $L"),
    cityNotOpened("a log linked to a missing file of another name beside a "
                  "missing city file: created there",
                  "ln -s other.txt $L"),
    cityNotOpened("a city file that is a directory", "mkdir $C"),
    {"a city file whose reads fail", sh("ln -s /proc/self/mem $C"),
     kCityReadError + kBuilt, kBuiltBefore, "", kLogStart},
    {"a city file whose reads fail beside a log whose writes fail: the read "
     "is named",
     sh("ln -s /proc/self/mem $C && ln -s /dev/full $L"),
     kCityReadError + kBuilt, kBuiltBefore},
    {"a build log whose writes fail", sh(kRomeThere + " && ln -s /dev/full $L"),
     "\nError while writing createlog.tri" + kBuilt, kRomeBuilt},
    {"a folder the log cannot be made in",
     shell(".", kRomeThere + " && chmod 555 .", "", true), kLogRefused,
     kBuiltBefore, folderAdvice("Permission denied")},
    {"a folder on a read-only file system", inReadOnlyFolder, kLogRefused,
     kBuiltBefore, folderAdvice("Read-only file system")},
    {"the C library runs out of memory as the log opens", sh(kRomeThere),
     kBuildMemory + kBuilt, kBuiltBefore, "", "", true},
    {"a log linked to the city file: neither is emptied",
     sh(kRomeThere + " && ln -s $C $L"), kLogRefused, kBuiltBefore, "", kRome},
    {"a city file linked to the descriptor that the log opens as",
     [] {
       const int next = open("/dev/null", O_RDONLY);
       close(next);
       fs::create_symlink("/dev/fd/" + std::to_string(next),
                          controll::kCityFile);
       return rowLayout{};
     },
     kLogRefused, kBuiltBefore, "", ""},
    {"a city FIFO fed by a writer beside a log linked to dev null",
     sh(kFeedRome + " && ln -s /dev/null $L"), kBuilt, kRomeBuilt},
    {"a city FIFO fed by a writer beside a log FIFO that another reads",
     sh(kFeedRome +
        " && mkfifo $L && { timeout 20 cat $L > /dev/null 2>&1 & }"),
     kBuilt, kRomeBuilt},
    {"a plain city file in a folder deeper than the longest path",
     shell(kDeep, kRomeThere, "rm -rf " + kDeepTop), kBuilt, kRomeBuilt, "",
     kRomeLog},
};

class Build : public rowTest<buildCase> {};

}  // namespace

TEST_P(Build, AnswersExactlyAndKeepsWhatItHeld) {
  const buildCase& c = GetParam();
  scratchDir dir;
  std::ostringstream out;
  std::ostringstream err;
  controll controller(out, err);
  cities("1\tOld\n");
  controller.initiateSearch();
  fs::remove(controll::kCityFile);
  fs::remove(controll::kLogFile);
  out.str("");

  const rowLayout layout = c.setUp();
  if (!layout.cannotRun.empty()) GTEST_SKIP() << layout.cannotRun;
  failAllocations(-1, SIZE_MAX, c.failOpens);
  const std::clock_t start = std::clock();
  controller.initiateSearch();
  const double most =
      static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  stopFailingAllocations();
  EXPECT_EQ(maskTiming(out.str()), c.console);
  EXPECT_EQ(err.str(), c.error);
  EXPECT_EQ(describeBuild(controller), c.built);
  // The report counts the build's processor time: never 0, as opening files
  // alone takes some, and never more than the time around the call.
  EXPECT_GT(reportedSeconds(out.str()), 0.0);
  EXPECT_LE(reportedSeconds(out.str()), most * 1.0001);
  if (c.log) {  // else a log that may be endless, or a FIFO
    EXPECT_EQ(readFile(controll::kLogFile), *c.log);
    std::error_code unreadable;
    EXPECT_EQ(fs::exists(controll::kLogFile, unreadable), !c.log->empty());
  }
  layout.undo();
}

INSTANTIATE_TEST_SUITE_P(Rows, Build, testing::ValuesIn(kBuildCases),
                         nameOfRow<buildCase>);

TEST(OutOfMemory, BuildLeavesTheOldTownsOrNoneWhereverItFails) {
  scratchDir dir;
  const std::string fresh = "0 ulm\n1 aaaa\nulm: 0\naaa: 1 1\n";
  std::unique_ptr<controll> controller;
  std::unique_ptr<roomyStream> out;
  std::size_t before = 0;  // bytes of out before the build
  int builds = 0;
  failEachAllocationInTurn(
      [&] {
        controller.reset();
        out = std::make_unique<roomyStream>();
        controller = std::make_unique<controll>(*out);
        cities("1\tOld\n");
        controller->initiateSearch();
        cities("1\tUlm\n2\tAAAA\n");
        before = out->written().size();
      },
      [&] { controller->initiateSearch(); },
      [&](bool failed) {
        ++builds;
        const std::string now = describeBuild(*controller);
        EXPECT_EQ(maskTiming(out->written().substr(before)),
                  failed ? kBuildMemory + kBuilt : kBuilt);
        // Emptied or not, the log begins as a log does, and holds what the
        // build did before it failed: until the last town is read the old
        // towns stay, and once a window goes in, they are gone.
        const std::string log = readFile(controll::kLogFile);
        EXPECT_EQ(log.substr(0, kLogStart.size()), kLogStart);
        const bool allRead = log.find(townEntry("aaaa", 1)) != log.npos;
        const bool windowsIn = log.find(firstEntry("ulm", 0)) != log.npos;
        const bool old = now == kBuiltBefore;
        EXPECT_TRUE(!failed     ? now == fresh
                    : !allRead  ? old
                    : windowsIn ? now.empty()
                                : old || now.empty())
            << now;
        const recordList<town> found(controller->searchTown("old"));
        EXPECT_EQ(found.get().size(), old ? 1u : 0u);
      });
  EXPECT_GT(builds, 20);  // the sweep met the build's allocations
}

namespace {

// Keys entered into a table one by one, and the cost of the same number of
// keys in many small tables.
constexpr std::uint32_t kManyKeys = 100000;
constexpr std::uint32_t kFewKeys = 1000;

// The keys below 2^24, in order, whose product with 2654435769 has its top
// five bits 0: a table that puts a key at the top bits of that product
// (Fibonacci hashing) puts them all into one thirty-second of its slots,
// whatever its size. As many again are kept for lookups of absent keys.
const std::vector<std::uint32_t> kFibonacciCollisions = [] {
  std::vector<std::uint32_t> found;
  for (std::uint32_t key = 0; found.size() < 2 * kManyKeys; ++key) {
    if (key * 2654435769u >> 27 == 0) found.push_back(key);
  }
  return found;
}();

// Enters the first count keys of keyAt into the empty table as positions 0,
// 1, ..., then looks each up, and as many absent keys; returns how many
// answers were wrong.
unsigned int fillAndFind(
    windowTable& table,
    const std::function<std::uint32_t(std::uint32_t)>& keyAt,
    std::uint32_t count) {
  unsigned int wrong = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t& position = table.enter(keyAt(k));
    wrong += position != windowTable::kNoPosition;
    position = k;
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    wrong += table.find(keyAt(k)) != k;
    wrong += table.find(keyAt(count + k)) != windowTable::kNoPosition;
  }
  return wrong;
}

std::uint32_t colliding(std::uint32_t k) { return kFibonacciCollisions[k]; }

}  // namespace

TEST(WindowTable, FindsEveryKeyInTimeThatGrowsWithTheKeysAlone) {
  windowTable table;
  // Keys that differ in one bit of a slot, and keys far apart.
  EXPECT_EQ(fillAndFind(
                table, [](std::uint32_t k) { return k; }, 1 << 16),
            0u);
  table.clear();
  EXPECT_EQ(fillAndFind(table, colliding, kManyKeys), 0u);
  // The least time of filling tables of keys each, for kManyKeys in all.
  // Keys that share a stretch of slots, probed one by one, make one large
  // table cost a hundred times as much as a hundred small ones.
  const auto seconds = [&](std::uint32_t keys) {
    return leastSecondsOf([&] {
      for (std::uint32_t made = 0; made < kManyKeys; made += keys) {
        table.clear();
        fillAndFind(table, colliding, keys);
      }
    });
  };
  EXPECT_LT(seconds(kManyKeys), 10 * seconds(kFewKeys));
}

TEST(BuildLog, WritesTheLargestIndexInFull) {
  scratchDir dir;
  buildLog log;
  ASSERT_TRUE(log.open(controll::kLogFile));
  log.newTown("x", UINT_MAX);
  log.knownTrigram("xyz", UINT_MAX);
  ASSERT_TRUE(log.close());
  EXPECT_EQ(readFile(controll::kLogFile),
            kLogStart + townEntry("x", UINT_MAX) + knownEntry("xyz", UINT_MAX));
}
