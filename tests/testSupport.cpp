/*
 * Replaces every global operator new and delete and the C library's fopen64 (and fopen) so tests
 * can plant failures: a countdown, a size threshold and an open switch, armed by failAllocations
 * and cleared by stopFailingAllocations, which reports whether one struck.
 * failEachAllocationInTurn repeats that pair around an attempt, failing its allocations one by
 * one. The rest serves the tests: a scratch working directory, shell set-ups for table rows,
 * reference trigram lists, text renderings of builds and searches, timing, and runs of the program
 * either in memory through menu or as a child process whose streams go to files.
 */
#include "testSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <regex>
#include <sstream>
#include <system_error>

#include "menu.h"
#include "recordList.h"

namespace fs = std::filesystem;

namespace {

// The planted failures; single-threaded tests, atomics only for safety.
std::atomic<long long> failCountdown{-1};  // -1: no planted count
std::atomic<std::size_t> failAbove{SIZE_MAX};
std::atomic<bool> failureHit{false};
std::atomic<unsigned long long> allocations{0};
std::atomic<long long> live{0};
std::atomic<bool> failOpens{false};

bool plantedFailure(std::size_t size) {
  ++allocations;
  // The size test comes first and short-circuits, so a size failure uses up no countdown step. The
  // countdown compares its old value: with nth 2 it sees 2, 1, then 0, so the third allocation
  // fails and the count sits at -1 afterwards, letting later ones succeed. Failed attempts are
  // counted in allocations too.
  if (size > failAbove || (failCountdown >= 0 && failCountdown-- == 0)) {
    failureHit = true;
    return true;
  }
  return false;
}

// Returns size bytes aligned to alignment from malloc's heap, or null when a
// planted failure or the heap says no. Every form of operator new comes here
// and every form of operator delete goes to free, so that allocation and
// release always pair up, also under a sanitizer's own allocator.
void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  if (plantedFailure(size)) return nullptr;
  void* memory = nullptr;
  // posix_memalign needs an alignment that is a multiple of sizeof(void*), hence the max; a zero
  // size asks for one byte so that new of zero bytes still gets a distinct non-null pointer.
  if (posix_memalign(&memory, std::max(alignment, sizeof(void*)),
                     size == 0 ? 1 : size) != 0) {
    return nullptr;
  }
  // Only successful allocations count as live, and release decrements only for non-null pointers,
  // so the two balance.
  ++live;
  return memory;
}

void* allocate(std::size_t size, std::size_t alignment) {
  void* memory = allocateOrNull(size, alignment);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void release(void* memory) noexcept {
  if (memory != nullptr) --live;
  std::free(memory);
}

// The alignment that the forms without an explicit alignment use.
constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Programs that the tests start run without a library that the caller
// preloads into the tests, such as libfaketime under reprotest: it takes
// descriptors of its own, such as a closed standard output, and memory that
// an address-space limit leaves no room for.
[[maybe_unused]] const bool kChildrenPreloadNothing =
    unsetenv("LD_PRELOAD") == 0;

}  // namespace

// Every allocation of the test process passes through these: plain, array,
// nothrow and aligned forms of new, and every form of delete.
using align = std::align_val_t;
using nothrow = std::nothrow_t;
// clang-format off
void* operator new(std::size_t n) { return allocate(n, kPlain); }
void* operator new[](std::size_t n) { return allocate(n, kPlain); }
void* operator new(std::size_t n, align a) { return allocate(n, std::size_t(a)); }
void* operator new[](std::size_t n, align a) { return allocate(n, std::size_t(a)); }
void* operator new(std::size_t n, const nothrow&) noexcept { return allocateOrNull(n, kPlain); }
void* operator new[](std::size_t n, const nothrow&) noexcept { return allocateOrNull(n, kPlain); }
void* operator new(std::size_t n, align a, const nothrow&) noexcept { return allocateOrNull(n, std::size_t(a)); }
void* operator new[](std::size_t n, align a, const nothrow&) noexcept { return allocateOrNull(n, std::size_t(a)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, align) noexcept { release(p); }
void operator delete[](void* p, align) noexcept { release(p); }
void operator delete(void* p, std::size_t, align) noexcept { release(p); }
void operator delete[](void* p, std::size_t, align) noexcept { release(p); }
void operator delete(void* p, const nothrow&) noexcept { release(p); }
void operator delete[](void* p, const nothrow&) noexcept { release(p); }
void operator delete(void* p, align, const nothrow&) noexcept { release(p); }
void operator delete[](void* p, align, const nothrow&) noexcept { release(p); }
// clang-format on

namespace {

// Opens path through the C library's function of that name, or fails as if
// the library's own allocation had failed, while that is planted.
FILE* plantedOpen(const char* name, const char* path, const char* mode) {
  if (failOpens) {
    // ENOMEM mimics the library's own allocation failing inside the open.
    errno = ENOMEM;
    return nullptr;
  }
  using opener = FILE* (*)(const char*, const char*);
  // RTLD_NEXT finds the next definition after this one, the C library's own, so unplanted opens
  // behave normally; it is looked up on every call.
  return reinterpret_cast<opener>(dlsym(RTLD_NEXT, name))(path, mode);
}

}  // namespace

// The C library's file opens, one of which the file streams call, as the
// C++ library was built.
extern "C" FILE* fopen64(const char* path, const char* mode) {
  return plantedOpen("fopen64", path, mode);
}
#ifndef __USE_FILE_OFFSET64
// With __USE_FILE_OFFSET64 the headers map fopen onto fopen64, which the definition above already
// covers.
extern "C" FILE* fopen(const char* path, const char* mode) {
  return plantedOpen("fopen", path, mode);
}
#endif

// Clearing failureHit first makes stopFailingAllocations report only failures since this arming.
void failAllocations(long long nth, std::size_t above, bool opens) {
  failureHit = false;
  failAbove = above;
  failCountdown = nth;
  failOpens = opens;
}

bool stopFailingAllocations() {
  failAbove = SIZE_MAX;
  failCountdown = -1;
  failOpens = false;
  return failureHit;
}

unsigned long long allocationsMade() { return allocations; }

long long allocationsLive() { return live; }

void failEachAllocationInTurn(const std::function<void()>& prepare,
                              const std::function<void()>& attempt,
                              const std::function<void(bool failed)>& check) {
  // prepare runs before arming, so its allocations are not counted. For an attempt making three
  // allocations, nth 0, 1 and 2 each fail one; nth 3 meets no failure and ends the loop after four
  // attempts.
  for (long long nth = 0;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    prepare();
    failAllocations(nth);
    attempt();
    const bool failed = stopFailingAllocations();
    check(failed);
    if (!failed) return;
  }
}

programRun runSession(std::istream& in, int failFrom) {
  // Only standard output can be made to fail; the error stream keeps the default that never fails.
  roomyStream out(failFrom);
  roomyStream err;
  menu session(in, out, err);
  const int status = session.viewMenu() ? 0 : 1;
  return {out.written(), err.written(), status};
}

// previous is taken before the directory changes so the destructor can return to it. mkdtemp
// replaces the trailing XXXXXX in place inside name's buffer.
scratchDir::scratchDir() : previous(fs::current_path()) {
  std::string name =
      (fs::temp_directory_path() / "farwander-test-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), name);
  }
  dir = name;
  fs::current_path(dir);
}

scratchDir::~scratchDir() {
  // The error_code forms keep the destructor from throwing; the working directory is left before
  // the directory is removed.
  std::error_code ignored;
  fs::current_path(previous, ignored);
  fs::remove_all(dir, ignored);
}

namespace {

// Writes bytes to path, replacing the file.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// The city file's name is relative, so it lands in the current working directory.
void cities(const std::string& bytes) { writeFile(controll::kCityFile, bytes); }

namespace {

// The user that rows of another user than root become.
constexpr uid_t kNobody = 65534;

}  // namespace

std::function<rowLayout()> shell(const std::string& path,
                                 const std::string& layout,
                                 const std::string& undo, bool asUser) {
  // Everything is captured by copy, so the set-up can run after the caller's strings are gone.
  return [=] {
    const fs::path top = fs::current_path();
    // Entering one path element at a time keeps each change of directory short, which lets the
    // deep kDeep path be laid out; create_directory does nothing to a folder that exists.
    for (const fs::path& folder : fs::path(path)) {
      fs::create_directory(folder);
      fs::current_path(folder);
    }
    // Switching user is only possible, and only done, for a process running as root.
    const bool nobody = asUser && geteuid() == 0;
    const std::string named = std::string("C=") + controll::kCityFile +
                              " L=" + controll::kLogFile + "; " + layout;
    // The layout runs as root before any switch; seteuid's nonzero result counts as a failed
    // set-up too.
    if (std::system(named.c_str()) != 0 || (nobody && seteuid(kNobody))) {
      fs::current_path(top);
      return rowLayout{"its set-up failed: " + layout};
    }
    return rowLayout{
        "", [=] {
          // Root comes back first, so the return and the undo command run with the rights the
          // layout had.
          EXPECT_TRUE(!nobody || seteuid(0) == 0);
          fs::current_path(top);
          EXPECT_TRUE(undo.empty() || std::system(undo.c_str()) == 0);
        }};
  };
}

std::string rowName(const std::string& label) {
  // Non-ASCII bytes fall outside the class too: "Köln, DE" becomes "K_ln_DE".
  return std::regex_replace(label, std::regex("[^A-Za-z0-9]+"), "_");
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that failed to open yields no characters, leaving the result empty.
  bytes << file.rdbuf();
  return bytes.str();
}

std::string describeBuild(const controll& controller) {
  std::ostringstream text;
  for (const town* t : controller.getTowns()) {
    text << t->getIndex() << ' ' << t->getName() << '\n';
  }
  // The trigram records are held by a recordList for the rest of the function.
  const recordList<trigram> trigrams(controller.makeTrigrams());
  for (const trigram* t : trigrams.get()) {
    text << t->getName() << ':';
    // The index array from getAllIndex is released with delete[] at the end of each trigram's
    // line.
    const std::unique_ptr<unsigned int[]> all(t->getAllIndex());
    for (unsigned int k = 0; k < t->getAmountOfIndex(); ++k) {
      text << ' ' << all[k];
    }
    text << '\n';
  }
  return text.str();
}

std::string describeResults(controll::townList&& found) {
  const recordList<town> results(std::move(found));
  std::ostringstream text;
  for (const town* t : results.get()) {
    // The percent is a fraction scaled for printing, so 0.75 shows as 75.
    text << t->getIndex() << ' ' << t->getPercent() * 100 << ' ' << t->getName()
         << '\n';
  }
  return text.str();
}

std::string answerOf(controll& controller, const std::string& query) {
  return describeResults(controller.searchTown(query));
}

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

std::vector<plainList> plainLists(const std::vector<std::string>& names,
                                  std::string* log) {
  std::vector<plainList> lists;
  // A town's index is its position in names.
  for (unsigned int town = 0; town < names.size(); ++town) {
    // Writing at + 3 <= size avoids unsigned underflow: "Ulm" gives one window, "Ab" none.
    for (std::size_t at = 0; at + 3 <= names[town].size(); ++at) {
      const std::string window = names[town].substr(at, 3);
      auto list = std::find_if(lists.begin(), lists.end(),
                               [&](auto& l) { return l.first == window; });
      if (log != nullptr) {
        *log += list != lists.end() ? knownEntry(window, town)
                : lists.empty()     ? firstEntry(window, town)
                                    : newEntry(window, town);
      }
      // Inserting at the end appends. A window repeated within one name gets its town again, so
      // "aaaa" gives "aaa" with indices 0, 0.
      if (list == lists.end()) list = lists.insert(list, {window, {}});
      list->second.push_back(town);
    }
  }
  return lists;
}

// The timing report, its number as the first group.
const std::regex kTiming("time to read cities: ([0-9.e+-]+) seconds");

std::string maskTiming(const std::string& text) {
  return std::regex_replace(text, kTiming, "time to read cities: T seconds");
}

double reportedSeconds(const std::string& text) {
  std::smatch number;
  if (!std::regex_search(text, number, kTiming)) return -1;
  return std::stod(number[1]);
}

double leastSecondsOf(const std::function<void()>& work) {
  double least = 0;
  // std::clock measures processor time; the least of three runs damps noise, and run 0 sets the
  // first value.
  for (int run = 0; run < 3; ++run) {
    const std::clock_t start = std::clock();
    work();
    const double seconds =
        static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (run == 0 || seconds < least) least = seconds;
  }
  return least;
}

programRun runProgram(const fs::path& dir, const std::string& input,
                      const runOptions& options) {
  const fs::path in = dir / "stdin.txt";
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  writeFile(in, input);
  // The limits run inside the parenthesised subshell, so a ulimit binds only the program. The
  // newline ends a limits command before the program's line, and options.redirect comes last so it
  // overrides the captured streams.
  const std::string command =
      "cd '" + dir.string() + "' && (" + options.limits + "\n'" +
      FARWANDER_BINARY + "' < '" + in.string() + "' > '" + out.string() +
      "' 2> '" + err.string() + "' " + options.redirect + ")";
  const int raw = std::system(command.c_str());
  // A program ended by a signal did not exit, so its status is -1.
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  programRun run{readFile(out), readFile(err), status};
  // The three files are removed so dir holds afterwards only what the program itself left.
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return run;
}
