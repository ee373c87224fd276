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

#include <climits>
#include <cstdint>
#include <cstdlib>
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
#include "trigramTable.h"
#include "windowTable.h"

namespace fs = std::filesystem;

namespace {

// Log entries, spelled as the log spells them.
std::string townEntry(const std::string& name, unsigned int index) {
  return "\nnew town: " + name + " index: " + std::to_string(index);
}
std::string firstEntry(const std::string& window, unsigned int index) {
  return "\nmyTris was empty. " + window + " with index " +
         std::to_string(index) + " was inserted";
}
std::string knownEntry(const std::string& window, unsigned int index) {
  return "\n" + window + " was already in the list. index " +
         std::to_string(index) + " has been added";
}
std::string newEntry(const std::string& window, unsigned int index) {
  return "\n" + window + " wasn't in the list. it has been added with index " +
         std::to_string(index);
}

// Lines of a city file and the names of the towns read from them, indexed
// in order.
struct linesCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> names;
};

const std::vector<linesCase> kLinesCases = {
    {"spaces and capitals fields beyond the name ignored",
     "2950159\tNew York\tNew York City\t40.7\n",
     {"new_york"}},
    {"one town per line in file order",
     "1\tAbc\n2\tXabc\n3\tabc\n",
     {"abc", "xabc", "abc"}},
    {"UTF 8 bytes pass unchanged", "1\t\xC3\x84RHUS\n", {"\xC3\x84rhus"}},
    {"a carriage return stays in the last field of its line",
     "1\tOslo\r\n2\tRIGA\tLV\r\n",
     {"oslo\r", "riga"}},
    {"lines of fewer than two fields are skipped and use no number short and "
     "empty names are towns no final newline",
     "\n123\n123\t\n4\tab\n5\t\tx\n6\tabc",
     {"ab", "", "abc"}},
    {"an empty file", "", {}},
    {"lines without a tab", "1,Rome,x\n2,Oslo,y\n", {}},
    {"binary garbage and NUL bytes",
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

// Towns' normalised names, indexed in order, the posting list of each of
// their windows by position, and the log entries that entering the windows
// writes.
struct windowsCase {
  const char* label;
  std::vector<std::string> names;
  std::string lists;  // "window: index index ..." per position
  std::string log;    // after the opening text
};

const std::vector<windowsCase> kWindowsCases = {
    {"windows in the order of their offsets",
     {"new_york"},
     "new: 0\new_: 0\nw_y: 0\n_yo: 0\nyor: 0\nork: 0\n",
     firstEntry("new", 0) + newEntry("ew_", 0) + newEntry("w_y", 0) +
         newEntry("_yo", 0) + newEntry("yor", 0) + newEntry("ork", 0)},
    {"a window twice in one name enters the town twice",
     {"aaaa"},
     "aaa: 0 0\n",
     firstEntry("aaa", 0) + knownEntry("aaa", 0)},
    {"lists in town order positions in order of first appearance",
     {"abc", "xabc", "abc"},
     "abc: 0 1 2\nxab: 1\n",
     firstEntry("abc", 0) + newEntry("xab", 1) + knownEntry("abc", 1) +
         knownEntry("abc", 2)},
    {"windows may cut a UTF 8 character",
     {"\xC3\x84rhus"},
     "\xC3\x84r: 0\n\x84rh: 0\nrhu: 0\nhus: 0\n",
     firstEntry("\xC3\x84r", 0) + newEntry("\x84rh", 0) + newEntry("rhu", 0) +
         newEntry("hus", 0)},
    {"short and empty names hold no window",
     {"ab", "", "abc"},
     "abc: 2\n",
     firstEntry("abc", 2)},
    {"no towns", {}, "", ""},
};

class TrigramTable : public rowTest<windowsCase> {};

TEST_P(TrigramTable, ListsEachWindowsTownsAndLogsEachWindow) {
  const windowsCase& c = GetParam();
  scratchDir dir;
  recordList<town> towns;
  for (const std::string& name : c.names) towns.make(towns.get().size(), name);
  buildLog log;
  ASSERT_TRUE(log.open("log"));
  trigramTable table;
  table.build(towns.get(), log);
  ASSERT_TRUE(log.close());
  std::ostringstream lists;
  for (std::uint32_t p = 0; p < table.windowCount(); ++p) {
    const std::string window = table.windowAt(p);
    EXPECT_EQ(table.positionOf(window.data()), p);
    lists << window << ':';
    for (const unsigned int index : table.townsHolding(p)) {
      lists << ' ' << index;
    }
    lists << '\n';
  }
  EXPECT_EQ(lists.str(), c.lists);
  EXPECT_EQ(readFile("log"), kLogStart + c.log);
  EXPECT_EQ(table.positionOf("zzz"), trigramTable::kNoPosition);
  ASSERT_EQ(table.townCount(), c.names.size());
  for (unsigned int i = 0; i < c.names.size(); ++i) {
    EXPECT_EQ(&table.townAt(i), *std::next(towns.get().begin(), i));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrigramTable, testing::ValuesIn(kWindowsCases),
                         nameOfRow<windowsCase>);

// What every row of a whole build starts from: a build replaces it, or
// keeps it.
const std::string kBuiltBefore = "0 old\nold: 0\n";

const std::string kCity = controll::kCityFile;
const std::string kLog = controll::kLogFile;
const std::string kRome = "1\tRome\n";
const std::string kRomeBuilt = "0 rome\nrom: 0\nome: 0\n";
const std::string kRomeLog = kLogStart + townEntry("rome", 0) +
                             firstEntry("rom", 0) + newEntry("ome", 0);
const std::string kLogRefused = "\nError while opening createlog.tri" + kBuilt;
const std::string kNoTownAdvice =
    "farwander: no line of cities15000.txt has a tab; no towns were read\n";

// One whole build: how its files are laid out and what it answers. The log
// is checked only where a row says so, through logStarts (its first bytes,
// and its size if given) or logIs; a log that is to be empty must not be
// there, nor at the end of its links. failing plants failures of
// allocations of more than `above` bytes, and of the C library's file opens
// too if opens is set.
struct buildCase {
  const char* label;
  std::function<rowLayout()> setUp;  // lays out the city file and the log
  std::string console;               // what the build prints, timing masked
  std::string built;                 // describeBuild afterwards
  std::string error = "";            // the advice on standard error
  std::optional<std::string> logStart = std::nullopt;
  std::optional<std::size_t> logSize = std::nullopt;
  std::size_t failAbove = SIZE_MAX;
  bool failOpens = false;

  buildCase logStarts(std::string bytes,
                      std::optional<std::size_t> size = {}) const {
    buildCase c = *this;
    c.logStart = std::move(bytes);
    c.logSize = size;
    return c;
  }
  buildCase logIs(const std::string& bytes) const {
    return logStarts(bytes, bytes.size());
  }
  buildCase failing(std::size_t above, bool opens = false) const {
    buildCase c = *this;
    c.failAbove = above;
    c.failOpens = opens;
    return c;
  }
};

// Returns a row whose build refuses the log and keeps the old towns; log is
// what the log's name then holds ("" for nothing there), unchecked if none.
buildCase refused(const char* label, std::function<rowLayout()> setUp,
                  const std::optional<std::string>& log = "") {
  const buildCase row{label, std::move(setUp), kLogRefused, kBuiltBefore};
  return log ? row.logIs(*log) : row;
}

// Returns a row whose city file does not open: the log is begun, and the
// old towns stay.
buildCase cityNotOpened(const char* label, std::function<rowLayout()> setUp) {
  return buildCase{label, std::move(setUp), kOpenCityError + kBuilt,
                   kBuiltBefore}
      .logIs(kLogStart);
}

// Returns a set-up that makes the folders, writes city as the city file if
// it is given, and makes the symbolic links, each a name and its target.
std::function<rowLayout()> laidOut(
    std::optional<std::string> city,
    std::vector<std::pair<std::string, std::string>> links = {},
    std::vector<std::string> folders = {}) {
  return [=] {
    for (const std::string& folder : folders) fs::create_directory(folder);
    if (city) cities(*city);
    for (const auto& [name, target] : links) fs::create_symlink(target, name);
    return rowLayout{};
  };
}

// Returns a set-up that writes bytes as the city file.
std::function<rowLayout()> file(const std::string& bytes) {
  return laidOut(bytes);
}

// A folder path longer than the longest path the system resolves, and the
// folder at its top.
const std::string kDeepTop(200, 'x');
const std::string kDeep = repeat(kDeepTop + "/", 21) + kDeepTop;

// A city file that a loop device can stand for: Rome, and zeros up to a
// whole number of sectors.
const std::string kRomeSectors = kRome + std::string(4096 - kRome.size(), 0);

// Shell commands that feed Rome to the city file, a FIFO, once a reader
// opens it.
const std::string kFeedRome =
    "mkfifo cities15000.txt && { timeout 20 sh -c \"printf '1\\tRome\\n' > "
    "cities15000.txt\" > /dev/null 2>&1 & }";

const std::vector<buildCase> kBuildCases = {
    buildCase{"a name of one million bytes",
              file("1\t" + repeat("A", 1 << 20) + "\n"), kBuilt,
              "0 " + repeat("a", 1 << 20) +
                  "\naaa: " + repeat("0 ", (1 << 20) - 3) + "0\n"}
        // The opening, the town, one "myTris was empty" entry of 48 bytes
        // and an "already in the list" entry of 52 bytes for each later
        // window.
        .logStarts(kLogStart, kLogStart.size() + 11 + (1 << 20) + 9 + 48 +
                                  ((1 << 20) - 3) * 52),
    buildCase{"an empty file", file(""), kBuilt, "", kNoTownAdvice}.logIs(
        kLogStart),
    buildCase{"lines without a tab", file("1,Rome\n2,Oslo\n"), kBuilt, "",
              kNoTownAdvice}
        .logIs(kLogStart),
    cityNotOpened("a first build in an empty folder", laidOut({})),
    cityNotOpened("a missing city file beside the log of an earlier build",
                  shell(".", "echo an earlier log > createlog.tri")),
    cityNotOpened("a log linked to a missing file of another name beside a "
                  "missing city file: created there",
                  laidOut({}, {{kLog, "other.txt"}})),
    cityNotOpened("a city file that is a directory", laidOut({}, {}, {kCity})),
    cityNotOpened("a city file that links to itself",
                  laidOut({}, {{kCity, kCity}})),
    buildCase{"a city file whose reads fail",
              laidOut({}, {{kCity, "/proc/self/mem"}}),
              "\nError while reading cities15000.txt" + kBuilt, kBuiltBefore}
        .logIs(kLogStart),
    buildCase{"a city file whose reads fail beside a log whose writes fail: "
              "the read is named",
              laidOut({}, {{kCity, "/proc/self/mem"}, {kLog, "/dev/full"}}),
              "\nError while reading cities15000.txt" + kBuilt, kBuiltBefore},
    buildCase{"a build log whose writes fail",
              laidOut(kRome, {{kLog, "/dev/full"}}),
              "\nError while writing createlog.tri" + kBuilt, kRomeBuilt},
    buildCase{
        "a folder the log cannot be made in",
        shell(".", "printf '1\\tRome\\n' > cities15000.txt && chmod 555 .", "",
              true),
        kLogRefused, kBuiltBefore,
        "farwander: createlog.tri cannot be written here (Permission "
        "denied); the build log is written beside cities15000.txt, so "
        "start farwander in a folder you can write to, with the city "
        "file or a link to it\n"},
    buildCase{
        "a folder on a read-only file system",
        [] {
          const rowLayout mounted = shell(
              ".",
              "mkdir ro && mount -t tmpfs tmpfs ro && printf '1\\tRome\\n' "
              "> ro/cities15000.txt && mount -o remount,ro ro",
              "umount ro")();
          if (mounted.cannotRun.empty()) fs::current_path("ro");
          return mounted;
        },
        kLogRefused, kBuiltBefore,
        "farwander: createlog.tri cannot be written here (Read-only "
        "file system); the build log is written beside "
        "cities15000.txt, so start farwander in a folder you can write "
        "to, with the city file or a link to it\n"},
    refused("a build log that is a directory", laidOut(kRome, {}, {kLog}),
            std::nullopt),
    buildCase{"the C library runs out of memory as the log opens",
              laidOut(kRome), kBuildMemory + kBuilt, kBuiltBefore}
        .logIs("")
        .failing(SIZE_MAX, true),
    refused("a build log that is a symbolic link to the city file: neither "
            "is emptied",
            laidOut(kRome, {{kLog, kCity}}), kRome),
    refused("a city file linked to the descriptor that the log opens as",
            [] {
              const int next = open("/dev/null", O_RDONLY);
              close(next);
              fs::create_symlink("/dev/fd/" + std::to_string(next), kCity);
              return rowLayout{};
            }),
    refused(
        "a build log linked to a loop device backed by the city file",
        [] {
          cities(kRomeSectors);
          return shell(".",
                       "losetup -f --show cities15000.txt > device && ln "
                       "-s $(cat device) createlog.tri",
                       "losetup -d $(cat device)")();
        },
        kRomeSectors),
    buildCase{"a city FIFO fed by a writer beside a log linked to dev null",
              shell(".", kFeedRome + " && ln -s /dev/null createlog.tri"),
              kBuilt, kRomeBuilt},
    buildCase{
        "a city FIFO fed by a writer beside a log FIFO that another "
        "reads",
        shell(".", kFeedRome + " && mkfifo createlog.tri && { timeout 20 cat "
                               "createlog.tri > /dev/null 2>&1 & }"),
        kBuilt, kRomeBuilt},
    buildCase{"a plain city file in a folder deeper than the longest path",
              shell(kDeep, "printf '1\\tRome\\n' > cities15000.txt",
                    "rm -rf " + kDeepTop),
              kBuilt, kRomeBuilt}
        .logIs(kRomeLog),
    buildCase{"a line too long for memory: the old towns stay, the log keeps "
              "the towns read",
              file("1\tUlm\n2\t" + repeat("x", 2 << 20) + "\n"),
              kBuildMemory + kBuilt, kBuiltBefore}
        .logIs(kLogStart + "\nnew town: ulm index: 0")
        .failing(1 << 20),
    buildCase{"memory runs out for the log's block: the log is emptied and "
              "begun, the old towns stay",
              file("1\tUlm\n"), kBuildMemory + kBuilt, kBuiltBefore}
        .logIs(kLogStart)
        .failing(1 << 17),
    buildCase{"memory runs out once the old towns are released: none",
              file("1\t" + repeat("a", 300000) + "\n"), kBuildMemory + kBuilt,
              ""}
        .logStarts(kLogStart + "\nnew town: aaa")
        .failing(1 << 20),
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
  failAllocations(-1, c.failAbove, c.failOpens);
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
  if (c.logStart) {  // else a log that may be endless, or a FIFO
    const std::string log = readFile(controll::kLogFile);
    EXPECT_EQ(log.substr(0, c.logStart->size()), *c.logStart);
    if (c.logSize == 0u) {
      std::error_code unreadable;
      EXPECT_FALSE(fs::exists(controll::kLogFile, unreadable));
    }
    if (c.logSize) {
      EXPECT_EQ(log.size(), *c.logSize);
    }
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

// Sets of distinct keys below 2^24, each a label and the rule that gives
// the key numbered k.
using keyRule = std::function<std::uint32_t(std::uint32_t)>;
const std::vector<std::pair<const char*, keyRule>> kKeySets = {
    {"a leaf for every key", [](std::uint32_t k) { return k << 5; }},
    {"colliding in a multiplicative hash",
     [](std::uint32_t k) { return kFibonacciCollisions[k]; }},
};

// Enters keys 0 to count - 1 of a set into the empty table as positions 0,
// 1, ..., then looks each up, and as many absent keys; returns how many
// answers were wrong.
unsigned int fillAndFind(windowTable& table, const keyRule& keyAt,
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

}  // namespace

TEST(WindowTable, FindsEveryKeyInTimeThatGrowsWithTheKeysAlone) {
  for (const auto& set : kKeySets) {
    SCOPED_TRACE(set.first);
    const keyRule& keyAt = set.second;
    windowTable table;
    EXPECT_EQ(fillAndFind(table, keyAt, kManyKeys), 0u);
    // The least time of filling tables of keys each, for kManyKeys in all.
    // Keys that share a stretch of slots, probed one by one, make one large
    // table cost a hundred times as much as a hundred small ones.
    const auto seconds = [&](std::uint32_t keys) {
      return leastSecondsOf([&] {
        for (std::uint32_t made = 0; made < kManyKeys; made += keys) {
          table.clear();
          fillAndFind(table, keyAt, keys);
        }
      });
    };
    EXPECT_LT(seconds(kManyKeys), 10 * seconds(kFewKeys));
  }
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
