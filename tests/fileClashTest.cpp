// Whether the build log may be the city file, asked of fileClash directly: a
// pair of names in a folder laid out per row and the answer expected, also
// wherever memory runs out on the way.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "controll.h"
#include "fileClash.h"
#include "testSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kCity = controll::kCityFile;
const std::string kLog = controll::kLogFile;

// One pair of names and whether writing the first may touch the second.
struct clashCase {
  const char* label;
  std::function<rowLayout()> setUp;  // lays out the files
  bool clash;
  std::string written = kLog;
  std::string read = kCity;
};

// Returns shell commands that make a symbolic link from `from` that leads to
// `to` through `links` links in all.
std::string linkChain(int links, const std::string& from,
                      const std::string& to) {
  return "ln -s " + to + " l" + std::to_string(links - 1) +
         " && for i in $(seq " + std::to_string(links - 2) +
         " -1 1); do ln -s l$((i + 1)) l$i; done && ln -s l1 " + from;
}

// Shell commands that make the log lead to the city file through links in
// 21 folders of 200-byte names, each to the next by "..": the system
// follows each link, but the path that joins them is too long for one call.
const std::string kLongWayRound =
    "touch $C && for i in $(seq 21); do mkdir $(printf %0200d $i); done && "
    "for i in $(seq 20); do ln -s ../$(printf %0200d $((i + 1)))/l $(printf "
    "%0200d $i)/l; done && ln -s ../$C $(printf %0200d 21)/l && ln -s "
    "$(printf %0200d 1)/l $L";

// Returns shell commands that make the log a link to descriptor 3 of another
// process, open on the file "gone" since removed, after the commands
// before.
std::string linkToRemoved(const std::string& before = "") {
  return "touch $C && echo x > gone && exec 3< gone && { sleep 60 > /dev/null "
         "2>&1 & echo $! > pid; } && rm gone && " +
         before + "ln -s /proc/$(cat pid)/fd/3 $L";
}
const std::string kStopHolder = "kill $(cat pid)";

const std::vector<clashCase> kClashCases = {
    {"one name twice, not there", sh("true"), true, "x", "x"},
    {"a first build in an empty folder", sh("true"), false},
    {"two files of one folder", sh("touch $C $L"), false},
    {"a hard link", sh("touch $C && ln $C $L"), true},
    {"log linked to the city file", sh("touch $C && ln -s $C $L"), true},
    {"city file linked to a missing log", sh("ln -s $L $C"), true},
    {"log linked to a missing other file", sh("ln -s other $L"), false},
    {"one folder, two names", sh("mkdir b && ln -s b a"), true, "a/f", "b/f"},
    {"two folders", sh("mkdir a b"), false, "a/f", "b/f"},
    {"two missing folders", sh("true"), true, "a/f", "b/f"},
    {"log through a folder to a city linked to a missing file",
     sh("mkdir d && ln -s d/../$C $L && ln -s d/town.txt $C"), true},
    {"log through a folder linked to itself",
     sh("touch $C && ln -s loop loop && ln -s loop/log $L"), true},
    {"log 40 links from the city file",
     sh("touch $C && " + linkChain(40, "$L", "$C")), true},
    {"city file 41 links from the log",
     sh("touch $L && " + linkChain(41, "$C", "$L")), false},
    {"both lead nowhere",
     sh("touch f && " + linkChain(41, "$C", "f") + " && ln -s $C $L"), false},
    {"links too long a way for one call", sh(kLongWayRound), true},
    {"log linked to the city file, deeper than the longest path",
     shell(kDeep, "ln -s $C $L", "rm -rf " + kDeepTop), true},
    {"a city file deeper than the longest path",
     shell(kDeep, "touch $C", "rm -rf " + kDeepTop), false},
    {"as another user, log linked to the city file below a closed folder",
     shell("outer/inner", "chmod 777 . && ln -s $C $L && chmod 600 ..",
           "chmod 700 outer", true),
     true},
    {"log linked to the city file through a bind mount",
     shell("real/case",
           "mkdir ../../alias && mount --bind .. ../../alias && ln -s "
           "\"$(cd ../.. && pwd)/alias/case/$C\" $L",
           "umount alias"),
     true},
    {"names not there that differ in case", sh("true"), true, "NEW", "new"},
    {"log linked to a city folder", sh("mkdir $C && ln -s $C $L"), true},
    {"a log folder beside a city file", sh("touch $C && mkdir $L"), false},
    {"a FIFO of two names", sh("mkfifo $C && ln $C $L"), true},
    {"log linked to a city FIFO", sh("mkfifo $C && ln -s $C $L"), true},
    {"city FIFO, log linked to dev null", sh("mkfifo $C && ln -s /dev/null $L"),
     false},
    {"two FIFOs", sh("mkfifo $C $L"), false},
    {"two FIFOs, the log of two names", sh("mkfifo $C $L && ln $L l2"), false},
    {"two FIFOs of two names each", sh("mkfifo $C $L && ln $C c && ln $L l"),
     true},
    {"two character devices", sh("ln -s /dev/zero $C && ln -s /dev/null $L"),
     true},
    {"log linked to a loop device of the city file",
     sh("head -c 4096 /dev/zero > $C && losetup -f --show $C > device && ln -s "
        "$(cat device) $L",
        "losetup -d $(cat device)"),
     true},
    {"a block device as log", sh("mknod $L b 7 0"), true},
    {"a block device as city file", sh("touch $L && mknod $C b 7 0"), true},
    {"city file linked to a descriptor", sh("ln -s /dev/fd/9 $C"), true},
    {"log linked to the program's own descriptor",
     sh("touch $C && ln -s /proc/self/fd/0 $L"), true},
    {"log linked to dev stdin", sh("touch $C && ln -s /dev/stdin $L"), true},
    {"log linked to another's descriptor on a removed file",
     sh(linkToRemoved(), kStopHolder), true},
    {"the same beside a file of the name its link shows",
     sh(linkToRemoved("touch 'gone (deleted)' && "), kStopHolder), true},
    {"the same beside a folder of that name",
     sh(linkToRemoved("mkdir 'gone (deleted)' && "), kStopHolder), true},
};

class FileClash : public rowTest<clashCase> {};

}  // namespace

TEST_P(FileClash, AnswersWhereverMemoryRunsOut) {
  const clashCase& c = GetParam();
  scratchDir dir;
  const rowLayout layout = c.setUp();
  if (!layout.cannotRun.empty()) GTEST_SKIP() << layout.cannotRun;
  bool answer = false;
  bool threw = false;
  // The last turn meets no failure, and must give the answer.
  failEachAllocationInTurn(
      [] {},
      [&] {
        try {
          threw = false;
          answer = fileClash::possible(c.written.c_str(), c.read.c_str());
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      },
      [&](bool failed) { EXPECT_TRUE(threw ? failed : answer == c.clash); });
  layout.undo();
}

INSTANTIATE_TEST_SUITE_P(Rows, FileClash, testing::ValuesIn(kClashCases),
                         nameOfRow<clashCase>);
