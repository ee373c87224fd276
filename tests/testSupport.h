// Helpers shared by the tests: a scratch working directory and files laid
// out in it, the city file written and any file read whole, tables whose
// rows are test cases of their own, a menu session in memory, a run of the
// built program on a scripted standard input, and planted allocation
// failures.

#ifndef FARWANDER_TESTS_TESTSUPPORT_H_
#define FARWANDER_TESTS_TESTSUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "controll.h"

// The program's own texts, as the tests expect them: kBuilt is the timing
// report with its number masked by maskTiming().
inline const std::string kBanner = "--- Welcome to farwander search! ---\n";
inline const std::string kMenu =
    "\nMenu\n1 - initiate (may take about half a minute)\n2 - search town\n"
    "3 - close\nyour choice: ";
inline const std::string kWrong =
    "\nFalsche Eingabe du N00b! Versuche es erneut!\n";
inline const std::string kBye = "\nCya Nerds!\n";
inline const std::string kBuilt = "\ntime to read cities: T seconds\n";
inline const std::string kAsk =
    "\nPlease enter the town you are searching for: ";
inline const std::string kFound = "\nI found these cities:";
inline const std::string kLogStart = "logging is active";
inline const std::string kOpenCityError =
    "Error while opening file: cities1500.txt";
inline const std::string kBuildMemory =
    "\nError while building the index: not enough memory";
inline const std::string kSearchMemory =
    "\nError while searching: not enough memory\n";
inline const std::string kInputMemory =
    "farwander: not enough memory to read a line of input\n";
inline const std::string kOutputLost =
    "farwander: write error on standard output\n";
inline const std::string kReadError =
    "farwander: read error on standard input\n";
inline const std::string kNoMemory = "farwander: not enough memory\n";

// A fresh empty directory that is the working directory while it lives; the
// previous working directory comes back and the directory goes at the end.
class scratchDir {
 public:
  scratchDir();
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;
  ~scratchDir();

  // Returns the directory's absolute path.
  const std::filesystem::path& path() const { return dir; }

 private:
  std::filesystem::path previous;
  std::filesystem::path dir;
};

// What laying out a row's files left: why the row cannot run here (empty
// when it can), and what puts back what it changed beyond its files, once
// it is checked.
struct rowLayout {
  std::string cannotRun;
  std::function<void()> undo = [] {};
};

// Returns a set-up that makes the folders of path and enters them one at a
// time, so that path may be longer than the system resolves, then runs the
// shell command layout there, in which $C and $L name the city file and the
// log. Its undo comes back and runs the shell command undo. A layout that
// fails cannot run here. With asUser, a process of root runs as nobody from
// the layout to the undo, as a user other than root.
std::function<rowLayout()> shell(const std::string& path,
                                 const std::string& layout,
                                 const std::string& undo = "",
                                 bool asUser = false);

// Returns a set-up that runs the shell command layout in the row's folder,
// and undo afterwards.
inline std::function<rowLayout()> sh(const std::string& layout,
                                     const std::string& undo = "") {
  return shell(".", layout, undo);
}

// The longest that one row of a table may take; a row that blocks is ended
// by SIGALRM and fails alone.
constexpr unsigned int kRowSeconds = 30;

// A table whose rows are test cases of their own, each named by rowName
// after the row's label.
template <typename Row>
class rowTest : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override { alarm(kRowSeconds); }
  void TearDown() override { alarm(0); }
};

// Returns label as a test name: each run of characters other than ASCII
// letters and digits becomes one '_', none at either end.
std::string rowName(const std::string& label);

// The name of a row of a rowTest, for INSTANTIATE_TEST_SUITE_P.
template <typename Row>
std::string nameOfRow(const testing::TestParamInfo<Row>& row) {
  return rowName(row.param.label);
}

// Writes bytes as the city file of the working directory.
void cities(const std::string& bytes);

// Returns piece repeated times times.
std::string repeat(const std::string& piece, std::size_t times);

// A folder path longer than the longest path the system resolves, and the
// folder at its top.
inline const std::string kDeepTop(200, 'x');
inline const std::string kDeep = kDeepTop + repeat("/" + kDeepTop, 21);

// Returns the whole content of path; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Log entries, spelled as the log spells them: a town read, the first window
// of all, a window the table knows, and one new to it.
std::string townEntry(const std::string& name, unsigned int index);
std::string firstEntry(const std::string& window, unsigned int index);
std::string knownEntry(const std::string& window, unsigned int index);
std::string newEntry(const std::string& window, unsigned int index);

// A window and the indices of the towns that hold it, once per occurrence.
using plainList = std::pair<std::string, std::vector<unsigned int>>;

// Returns the trigram lists of names (normalised, a town's index its place)
// as plainly as they can be made: each name's windows in order, a window
// found by scanning the lists from the front and given the town once more,
// a new one appended. Adds to log, if given, the entry of each window.
std::vector<plainList> plainLists(const std::vector<std::string>& names,
                                  std::string* log = nullptr);

// Returns what a build left as text: one line "index name" per town in list
// order, then one line "window: index index ..." per trigram record that
// makeTrigrams makes, in its order.
std::string describeBuild(const controll& controller);

// Returns the result records, which it releases, as "rank percent name"
// lines, best first.
std::string describeResults(controll::townList&& found);

// Returns the answer of controller to query as describeResults writes it.
std::string answerOf(controll& controller, const std::string& query);

// Returns text with the number of every timing report replaced by "T".
std::string maskTiming(const std::string& text);

// Returns the seconds of the first timing report in text; -1 without one.
double reportedSeconds(const std::string& text);

// Returns the least processor time, in seconds, of three runs of work.
double leastSecondsOf(const std::function<void()>& work);

// A sink with room made beforehand, so that writing to it needs no memory:
// a planted failure then hits the program, not the test's sink. From its
// flush numbered failFrom on (counted from 0) it fails to deliver.
class roomySink : public std::stringbuf {
 public:
  explicit roomySink(int failFrom)
      : std::stringbuf(std::string(1 << 16, '\0'), std::ios::out),
        failFrom(failFrom) {}
  std::string written() { return str().substr(0, pptr() - pbase()); }

 protected:
  int sync() override { return flushes++ < failFrom ? 0 : -1; }

 private:
  int flushes = 0;
  int failFrom;
};

// An output stream into a roomy sink.
class roomyStream : private roomySink, public std::ostream {
 public:
  explicit roomyStream(int failFrom = INT_MAX)
      : roomySink(failFrom), std::ostream(this) {}
  using roomySink::written;
};

// What one run of the program, or one menu session in memory, gave.
struct programRun {
  std::string output;  // standard output
  std::string error;   // standard error
  int status;          // exit status, -1 when it did not exit normally
};

// Runs a menu session that reads in and writes to roomy streams, its output
// failing from flush failFrom on; its status is 0 when viewMenu returned
// true, else 1. A std::bad_alloc that escapes viewMenu escapes this too.
programRun runSession(std::istream& in, int failFrom = INT_MAX);

// How the program is started: shell redirections after those of the
// scripted input and the captured output, which they override (such as
// ">&-" to close standard output), and shell commands run first (such as
// "ulimit -f 1").
struct runOptions {
  std::string redirect = "";
  std::string limits = "";
};

// Runs the built program in dir with input as its standard input, started
// as options say.
programRun runProgram(const std::filesystem::path& dir,
                      const std::string& input, const runOptions& options = {});

// Planted allocation failures, for the whole process: while armed, the
// allocation numbered nth from now (counted from 0) throws std::bad_alloc,
// and so does every allocation of more than `above` bytes; the others
// succeed. With opens, every file open through the C library fails as if
// its own allocation had failed (ENOMEM). Disarming returns whether a
// planted allocation failure was hit.
void failAllocations(long long nth, std::size_t above = SIZE_MAX,
                     bool opens = false);
bool stopFailingAllocations();

// Returns how many allocations the process has made so far.
unsigned long long allocationsMade();

// Returns how many allocations of the process are not released yet.
long long allocationsLive();

// For nth = 0, 1, ...: calls prepare, then attempt with the nth allocation
// from its start failing, then check with whether that failure was met,
// tracing nth; stops after the first attempt that met none.
void failEachAllocationInTurn(const std::function<void()>& prepare,
                              const std::function<void()>& attempt,
                              const std::function<void(bool failed)>& check);

#endif  // FARWANDER_TESTS_TESTSUPPORT_H_
