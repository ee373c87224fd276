// The search controller: owns the towns of the city file and the trigram
// table made from them, builds both from the city file, and answers ranked
// searches. It coordinates the units that do the work, and calls go one
// way, down to them:
//   fileClash keeps the build log from being, or becoming, the city file;
//   cityFile reads the towns into a new list and logs each town;
//   trigramTable is built from them and logs each of their windows;
//   ranking picks a query's best ten from the table's posting lists, in
//   their order, which controll turns into idCount tallies and new result
//   records.
// The build keeps its towns as records, myTowns, and the windows only in
// the trigram table; trigram records are made from it when asked.

#ifndef FARWANDER_SRC_CONTROLL_H_
#define FARWANDER_SRC_CONTROLL_H_

#include <iostream>
#include <list>
#include <memory_resource>
#include <string>

#include "cityFile.h"
#include "idCount.h"
#include "ranking.h"
#include "town.h"
#include "trigram.h"
#include "trigramTable.h"

class buildLog;

class controll {
 public:
  using townList = std::list<town*>;
  using triList = std::list<trigram*>;
  using idList = std::pmr::list<idCount*>;
  using slist = cityFile::slist;

  // The city file and the build log, in the working directory.
  static constexpr const char* kCityFile = "cities15000.txt";
  static constexpr const char* kLogFile = "createlog.tri";

  // Makes a controller with no towns that reports a build's outcome to out
  // and gives the user advice on err (no town read, a folder the log cannot
  // be written in); both must outlive it.
  explicit controll(std::ostream& out = std::cout,
                    std::ostream& err = std::cerr);

  controll(const controll&) = delete;
  controll& operator=(const controll&) = delete;

  // Releases every town and the trigram table.
  virtual ~controll();

  // Builds the towns and the trigram table afresh from the city file,
  // writes the build log and reports the processor time taken. When either
  // file cannot be opened, the log is or would become the city file (or
  // that cannot be decided), or the city file cannot be read to its end, it
  // says so and the towns stay as they were. When the log cannot be written
  // to its end, it says so and the new towns are kept. When memory runs out
  // it says so, and the towns are the old ones or, once those were
  // released, none; the log keeps what was written before. A build that
  // read no town, or whose folder does not let the log be made (no
  // permission, a read-only file system), also says so on err.
  void initiateSearch();

  // Returns up to ten new result records, best match first, for the query
  // name (any bytes; shorter than three bytes finds nothing). The caller
  // owns the records. The towns are unchanged; throws std::bad_alloc when
  // memory runs out, leaving nothing behind, so the next search is exact.
  townList searchTown(std::string name);

  // Returns the towns in file order; the controller owns them.
  const townList& getTowns() const;

  // Returns a new trigram record for every window of the towns, in order of
  // first appearance, each listing the towns that hold it as the build
  // entered them: in file order, once per occurrence in the name. The
  // caller owns the records. Throws std::bad_alloc when memory runs out,
  // leaving nothing behind.
  triList makeTrigrams() const;

 private:
  void build();
  bool openLog(buildLog& log);
  bool replaceTowns(cityFile& cities, buildLog& log);
  void clearTowns();
  static idList makeTallies(const ranking::contenders& ranked,
                            std::pmr::list<idCount>& tallies);
  townList results(const idList& myID) const;

  std::ostream& out;  // console reports of the build
  std::ostream& err;  // advice to the user on what a build met

  townList myTowns;    // the towns in file order, owned here
  trigramTable table;  // every window of myTowns and its posting list
  ranking rankings;    // a search's counters, reused from search to search
};

#endif  // FARWANDER_SRC_CONTROLL_H_
