// The controller's build and search: the files opened and their failures
// reported, the towns and their trigram table replaced whole or not at all,
// and a query's ranked towns turned into tallies and result records.

#include "controll.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "buildLog.h"
#include "fileClash.h"
#include "recordList.h"

namespace {

// Console messages of a build that failed.
constexpr const char* kLogOpenError = "\nError while opening createlog.tri";
constexpr const char* kCityOpenError =
    "Error while opening file: cities1500.txt";
constexpr const char* kCityReadError = "\nError while reading cities15000.txt";
constexpr const char* kLogWriteError = "\nError while writing createlog.tri";
constexpr const char* kBuildMemoryError =
    "\nError while building the index: not enough memory";

// Advice on standard error, where the console's message does not say what
// to do.
constexpr const char* kNoTownAdvice =
    "farwander: no line of cities15000.txt has a tab; no towns were read\n";
constexpr const char* kLogFolderAdvice =
    "; the build log is written beside cities15000.txt, so start farwander in "
    "a folder you can write to, with the city file or a link to it\n";

// Room for the tallies of one search and the entries of their list, in
// units of std::max_align_t: ten of each need well under it.
constexpr std::size_t kTallyRoom = 64;

// Returns the message for a file that did not open: memory that ran out
// while it was opened (errno ENOMEM, as the C library sets it) is reported as
// such rather than blamed on the file.
const char* openFailure(const char* fileMessage) {
  return errno == ENOMEM ? kBuildMemoryError : fileMessage;
}

}  // namespace

controll::controll(std::ostream& out, std::ostream& err) : out(out), err(err) {}

controll::~controll() { clearTowns(); }

void controll::initiateSearch() {
  const std::clock_t start = std::clock();
  try {
    build();
  } catch (const std::bad_alloc&) {
    // Memory ran out before the towns were touched: while the files' names
    // were followed, before the log was emptied, or for the city file's
    // buffer, after the log was begun.
    out << kBuildMemoryError;
  }
  const std::clock_t end = std::clock();
  const float seconds = static_cast<float>(end - start) / CLOCKS_PER_SEC;
  out << "\ntime to read cities: " << seconds << " seconds\n";
}

controll::townList controll::searchTown(std::string name) {
  town::normalise(name);
  const ranking::contenders ranked = rankings.rank(table, name);
  // Room for the tallies and their list, so that making them needs no
  // memory from the heap.
  std::array<std::max_align_t, kTallyRoom> room;
  std::pmr::monotonic_buffer_resource scratch(room.data(), sizeof(room));
  // Owns the tallies, which go when the search ends; the list that
  // makeTallies returns points at them.
  std::pmr::list<idCount> tallies(&scratch);
  return results(makeTallies(ranked, tallies));
}

const controll::townList& controll::getTowns() const { return myTowns; }

controll::triList controll::makeTrigrams() const {
  recordList<trigram> trigrams;
  for (std::uint32_t p = 0; p < table.windowCount(); ++p) {
    const trigramTable::postingList holders = table.townsHolding(p);
    trigram* tri = trigrams.make(table.windowAt(p), *holders.begin());
    for (auto next = holders.begin() + 1; next != holders.end(); ++next) {
      tri->addIndex(*next);
    }
  }
  return trigrams.release();
}

// Runs one build without the timing: opens the log, then the city file,
// reporting a failure and leaving the towns alone (a log that is or may
// become the city file counts as one that does not open), else rebuilds the
// towns from the city file. Throws std::bad_alloc when memory runs out while
// the files' names are followed, the log not yet touched, or while the city
// file is opened, the log then holding its opening text, as when the city
// file does not open.
void controll::build() {
  buildLog log;
  if (!openLog(log)) return;
  cityFile cities;
  if (!cities.open(kCityFile)) {
    out << openFailure(kCityOpenError);
    log.close();
    return;
  }
  const char* failure = nullptr;
  bool replaced = false;
  try {
    replaced = replaceTowns(cities, log);
    if (!replaced) failure = kCityReadError;
  } catch (const std::bad_alloc&) {
    failure = kBuildMemoryError;
  }
  cities.close();
  // The log keeps every entry written before a failure, which a failed
  // write of the log does not hide.
  const bool logged = log.close();
  if (failure == nullptr && !logged) failure = kLogWriteError;
  if (failure != nullptr) out << failure;
  if (replaced && myTowns.empty()) err << kNoTownAdvice;
}

// Opens the build log, or reports why it cannot be, on out, and on err
// when the folder does not let it be written. Throws std::bad_alloc when
// memory runs out while the files' names are followed.
bool controll::openLog(buildLog& log) {
  if (fileClash::possible(kLogFile, kCityFile)) {
    out << kLogOpenError;
    return false;
  }
  if (log.open(kLogFile)) return true;
  const int error = errno;
  out << openFailure(kLogOpenError);
  if (error == EACCES || error == EROFS) {
    err << "farwander: " << kLogFile << " cannot be written here ("
        << std::strerror(error) << ")" << kLogFolderAdvice;
  }
  return false;
}

// Reads the towns of cities and, when every line was read, replaces the
// towns and their trigram table by new ones. Returns false, the towns as
// they were, when a read failed. Throws std::bad_alloc when memory runs out:
// the towns are then the old ones while the file is read, and none once the
// old ones are gone.
bool controll::replaceTowns(cityFile& cities, buildLog& log) {
  recordList<town> towns;
  if (!cities.readTowns(log, towns)) return false;
  clearTowns();
  myTowns = towns.release();
  try {
    table.build(myTowns, log);
  } catch (...) {
    clearTowns();
    throw;
  }
  return true;
}

// Releases every town and empties the trigram table and the search's
// counters.
void controll::clearTowns() {
  table.clear();
  rankings.clear();
  const recordList<town> towns(std::move(myTowns));
}

// Makes in tallies a tally with its hits and share for each town of ranked,
// in their order, and returns the list of them; its entries come from the
// memory of tallies, which owns the tallies and must outlive the list.
controll::idList controll::makeTallies(const ranking::contenders& ranked,
                                       std::pmr::list<idCount>& tallies) {
  idList myID(tallies.get_allocator().resource());
  for (std::size_t i = 0; i < ranked.count; ++i) {
    idCount& count =
        tallies.emplace_back(ranked.towns[i].townIndex, ranked.towns[i].hits);
    count.calcPercantage(ranked.windowsFound);
    myID.push_back(&count);
  }
  return myID;
}

// Returns a new result record for each tally of myID (at most ten), in
// order, with its rank as index and the name of its town; none give an
// empty list.
controll::townList controll::results(const idList& myID) const {
  recordList<town> townsDetected;
  unsigned int rank = 0;
  for (const idCount* count : myID) {
    town* result =
        townsDetected.make(rank++, table.townAt(count->getID()).getName());
    result->setPercent(count->getPercent());
  }
  return townsDetected.release();
}
