// The trigram table that a build makes and every search reads: for every
// distinct window of the towns' names, its posting list (the towns that
// hold it), and the towns by their index.
//
// A window's three bytes find its position, its number in order of first
// appearance, through the window table, and the posting lists of all
// windows lie end to end in one array of 32-bit town indices, each list in
// file order, a town once per occurrence of the window in its name. A
// linked list of trigram records, each with a list of its towns, scanned
// from the front for every window, was the alternative: seconds per build
// and per search on a real city file, and a list node of 24 bytes, apart in
// memory, for every entry that this array holds in 4. Records of that form
// are made from here only when asked (controll::makeTrigrams), never by a
// build.
//
// The build walks the towns' windows twice. The first walk writes the log
// and counts each window's entries; the second sorts the town indices into
// their posting lists (a counting sort). Filling a growing list per window
// during the first walk was the alternative: it writes far from the last
// write at every window, and on a large city file those cache and TLB misses
// cost more than the rest of the build.

#ifndef FARWANDER_SRC_TRIGRAMTABLE_H_
#define FARWANDER_SRC_TRIGRAMTABLE_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "town.h"
#include "windowTable.h"

class buildLog;

class trigramTable {
 public:
  // The position of a window that no town holds.
  static constexpr std::uint32_t kNoPosition = windowTable::kNoPosition;

  // One window's posting list: the indices of the towns that hold it, in
  // file order.
  struct postingList {
    const unsigned int* first;
    const unsigned int* last;
    const unsigned int* begin() const { return first; }
    const unsigned int* end() const { return last; }
  };

  trigramTable();

  trigramTable(const trigramTable&) = delete;
  trigramTable& operator=(const trigramTable&) = delete;

  // Makes the table for towns and writes the log entry of every window:
  // town by town, each town's windows in the order of their offsets in its
  // name. Positions follow the windows' first appearance. REQUIRES: the
  // table is empty; the towns are indexed 0, 1, ... in list order, and
  // outlive the table. Throws std::bad_alloc when memory runs out; clear()
  // then makes it whole again.
  void build(const std::list<town*>& towns, buildLog& log);

  // Forgets every window and town and releases the memory.
  void clear();

  // Returns the number of distinct windows; positions run below it.
  std::uint32_t windowCount() const;

  // Returns the number of towns.
  std::size_t townCount() const;

  // Returns the window at position. REQUIRES: position < windowCount().
  std::string windowAt(std::uint32_t position) const;

  // Returns the position of the window made of the three bytes at window,
  // or kNoPosition.
  std::uint32_t positionOf(const char* window) const;

  // Returns the posting list of the window at position: never empty.
  // REQUIRES: position < windowCount().
  postingList townsHolding(std::uint32_t position) const;

  // Returns the town with the given index; the controller owns it.
  // REQUIRES: index < townCount().
  const town& townAt(unsigned int index) const;

 private:
  std::vector<std::size_t> enterWindows(buildLog& log);
  void fillLists(const std::vector<std::size_t>& counts);

  windowTable positionOfWindow;          // window key -> position
  std::vector<std::uint32_t> windows;    // position -> window key
  std::vector<const town*> townByIndex;  // town index -> the town

  // Every posting list, end to end: the list of the window at position p
  // is entries[listStart[p]] up to, and not including,
  // entries[listStart[p + 1]].
  std::vector<unsigned int> entries;
  std::vector<std::size_t> listStart;
};

#endif  // FARWANDER_SRC_TRIGRAMTABLE_H_
