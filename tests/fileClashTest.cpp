// Whether the build log may be the city file, asked of fileClash directly: a
// pair of names in a folder laid out per row and the answer expected, also
// wherever memory runs out on the way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// Returns a set-up that runs the shell command layout in the row's folder,
// and undo afterwards.
std::function<rowLayout()> sh(const std::string& layout,
                              const std::string& undo = "") {
  return shell(".", layout, undo);
}

// Returns shell commands that make the symbolic link from lead to to
// through a chain of `links` links in all.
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
    "touch cities15000.txt && for i in $(seq 21); do mkdir $(printf %0200d "
    "$i); done && for i in $(seq 20); do ln -s ../$(printf %0200d $((i + "
    "1)))/l $(printf %0200d $i)/l; done && ln -s ../cities15000.txt $(printf "
    "%0200d 21)/l && ln -s $(printf %0200d 1)/l createlog.tri";

// A folder path longer than the longest path the system resolves, and the
// folder at its top.
const std::string kDeepTop(200, 'x');
const std::string kDeep = repeat(kDeepTop + "/", 21) + kDeepTop;

// Returns shell commands that make the log a link to descriptor 3 of another
// process, open on the file "gone" since removed, after the commands
// before.
std::string linkToRemoved(const std::string& before = "") {
  return "touch cities15000.txt && echo x > gone && exec 3< gone && { sleep "
         "60 > /dev/null 2>&1 & echo $! > pid; } && rm gone && " +
         before + "ln -s /proc/$(cat pid)/fd/3 createlog.tri";
}

// Returns the lowest descriptor not open, which the next open takes.
int nextDescriptor() {
  const int descriptor = open("/dev/null", O_RDONLY);
  close(descriptor);
  return descriptor;
}

const std::vector<clashCase> kClashCases = {
    {"one name twice not there yet", sh("true"), true, "x", "x"},
    {"one name twice", sh("touch x"), true, "x", "x"},
    {"two names of one folder neither there a first build", sh("true"), false},
    {"two files of one folder", sh("touch createlog.tri cities15000.txt"),
     false},
    {"a hard link", sh("touch cities15000.txt && ln cities15000.txt l"), true,
     "l"},
    {"a log linked to the city file",
     sh("touch cities15000.txt && ln -s cities15000.txt createlog.tri"), true},
    {"a log linked to a missing city file",
     sh("ln -s cities15000.txt createlog.tri"), true},
    {"a city file linked to a log not there yet",
     sh("ln -s createlog.tri cities15000.txt"), true},
    {"a log linked to a missing file of another name beside a missing city "
     "file",
     sh("ln -s other.txt createlog.tri"), false},
    {"a log linked to a missing file of the city file s name in another "
     "folder",
     sh("mkdir sub && ln -s sub/cities15000.txt createlog.tri"), false},
    {"one folder under two names neither file there",
     sh("mkdir b && ln -s b a"), true, "a/f", "b/f"},
    {"two folders neither file there", sh("mkdir a b"), false, "a/f", "b/f"},
    {"a missing folder and a missing file", sh("true"), false, "a/f", "f"},
    {"two missing folders", sh("true"), true, "a/f", "b/f"},
    {"a log linked through a folder to a city file linked to a missing file",
     sh("mkdir sub && ln -s sub/../cities15000.txt createlog.tri && ln -s "
        "sub/town.txt cities15000.txt"),
     true},
    {"a log linked through a folder that links to itself",
     sh("touch cities15000.txt && ln -s loop loop && ln -s loop/log "
        "createlog.tri"),
     true},
    {"a log forty links from the city file as many as the system follows",
     sh("touch cities15000.txt && " + linkChain(40, kLog, kCity)), true},
    {"a city file 41 links from the log opens nothing",
     sh("touch createlog.tri && " + linkChain(41, kCity, kLog)), false},
    {"a log and a city file that lead nowhere",
     sh("touch f && " + linkChain(41, kCity, "f") +
        " && ln -s cities15000.txt createlog.tri"),
     false},
    {"a log whose links lead to the city file by a way too long for one call",
     sh(kLongWayRound), true},
    {"a log linked to the city file in a folder deeper than the longest path",
     shell(kDeep, "ln -s cities15000.txt createlog.tri", "rm -rf " + kDeepTop),
     true},
    {"a plain city file in a folder deeper than the longest path",
     shell(kDeep, "touch cities15000.txt", "rm -rf " + kDeepTop), false},
    {"as another user than root a log linked to the city file in a folder "
     "whose parent cannot be searched",
     shell("outer/inner",
           "chmod 777 . && ln -s cities15000.txt createlog.tri && chmod 600 ..",
           "chmod 700 outer", true),
     true},
    {"a log linked to the city file by way of a bind mount",
     shell("real/case",
           "mkdir ../../alias && mount --bind .. ../../alias && ln -s \"$(cd "
           "../.. && pwd)/alias/case/cities15000.txt\" createlog.tri",
           "umount alias"),
     true},
    {"names not there yet that differ in case", sh("true"), true, "NEW.TXT",
     "new.txt"},
    {"a log linked to the city file s name in capitals neither there",
     sh("ln -s CITIES15000.TXT createlog.tri"), true},
    {"a log linked to a city file that is a directory",
     sh("mkdir cities15000.txt && ln -s cities15000.txt createlog.tri"), true},
    {"a log that is a directory beside a city file",
     sh("touch cities15000.txt && mkdir createlog.tri"), false},
    {"a FIFO under both names",
     sh("mkfifo cities15000.txt && ln cities15000.txt createlog.tri"), true},
    {"a log linked to a city FIFO",
     sh("mkfifo cities15000.txt && ln -s cities15000.txt createlog.tri"), true},
    {"a city FIFO beside a log linked to dev null",
     sh("mkfifo cities15000.txt && ln -s /dev/null createlog.tri"), false},
    {"two FIFOs", sh("mkfifo cities15000.txt createlog.tri"), false},
    {"two FIFOs the log with a second name",
     sh("mkfifo cities15000.txt createlog.tri && ln createlog.tri l2"), false},
    {"two FIFOs with two names each",
     sh("mkfifo cities15000.txt createlog.tri && ln cities15000.txt c2 && ln "
        "createlog.tri l2"),
     true},
    {"a device node under both names",
     sh("mknod cities15000.txt c 1 3 && ln cities15000.txt createlog.tri"),
     true},
    {"two character devices",
     sh("ln -s /dev/zero cities15000.txt && ln -s /dev/null createlog.tri"),
     true},
    {"a log linked to a loop device backed by the city file",
     sh("head -c 4096 /dev/zero > cities15000.txt && losetup -f --show "
        "cities15000.txt > device && ln -s $(cat device) createlog.tri",
        "losetup -d $(cat device)"),
     true},
    {"a log that is a block device beside a missing city file",
     sh("mknod createlog.tri b 7 0"), true},
    {"a block device as city file beside a log",
     sh("touch createlog.tri && mknod cities15000.txt b 7 0"), true},
    {"a city file linked to the descriptor that opens next",
     [] {
       fs::create_symlink("/dev/fd/" + std::to_string(nextDescriptor()), kCity);
       return rowLayout{};
     },
     true},
    {"a log linked to a descriptor open on a removed name of the city file",
     [] {
       cities("1\tRome\n");
       fs::create_hard_link(kCity, "removed");
       const int descriptor = open("removed", O_RDONLY);
       fs::remove("removed");
       fs::create_symlink("/proc/self/fd/" + std::to_string(descriptor), kLog);
       return rowLayout{"", [descriptor] { close(descriptor); }};
     },
     true},
    {"a log linked to dev stdin",
     sh("touch cities15000.txt && ln -s /dev/stdin createlog.tri"), true},
    {"a log linked to another process s descriptor open on a removed file",
     sh(linkToRemoved(), "kill $(cat pid)"), true},
    {"the same beside a file of the name its link shows",
     sh(linkToRemoved("touch 'gone (deleted)' && "), "kill $(cat pid)"), true},
    {"the same beside a folder of the name its link shows",
     sh(linkToRemoved("mkdir 'gone (deleted)' && "), "kill $(cat pid)"), true},
};

class FileClash : public rowTest<clashCase> {};

}  // namespace

TEST_P(FileClash, AnswersWhereverMemoryRunsOut) {
  const clashCase& c = GetParam();
  scratchDir dir;
  const rowLayout layout = c.setUp();
  if (!layout.cannotRun.empty()) GTEST_SKIP() << layout.cannotRun;
  const auto possible = [&] {
    return fileClash::possible(c.written.c_str(), c.read.c_str());
  };
  EXPECT_EQ(possible(), c.clash);
  bool answer = false;
  bool threw = false;
  failEachAllocationInTurn(
      [] {},
      [&] {
        try {
          threw = false;
          answer = possible();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      },
      [&](bool failed) { EXPECT_TRUE(threw ? failed : answer == c.clash); });
  layout.undo();
}

INSTANTIATE_TEST_SUITE_P(Rows, FileClash, testing::ValuesIn(kClashCases),
                         nameOfRow<clashCase>);
