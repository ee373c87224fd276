// The ranking of one query: which towns hold the most of its windows, how
// many hits each collected, and their order. Only the ten that rank leave
// it, in their final order; the controller turns them into tallies and
// result records.
//
// Hits are counted by value, in one counter per town that lives from search
// to search, while the posting list of each distinct query window is walked
// once, weighted by the window's occurrences in the query. A tally record
// per town met, found by scanning the tallies, was the alternative: the
// tally step then grows with the square of the towns met, and every town
// met costs an allocation.

#ifndef FARWANDER_SRC_RANKING_H_
#define FARWANDER_SRC_RANKING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class trigramTable;

class ranking {
 public:
  // Most towns that rank.
  static constexpr std::size_t kMaxResults = 10;

  // A town that ranks, by its town index, with its hits.
  struct contender {
    unsigned int townIndex;
    std::uint64_t hits;
  };

  // The towns that rank for one query, most hits first, equal hits in the
  // order the search first met them, and the number of query windows found
  // in the table, repeats counted: the denominator of every share, and the
  // cap of every count. A town's share is its hits over that number, so
  // this is also the order by share.
  struct contenders {
    std::array<contender, kMaxResults> towns;
    std::size_t count;
    std::uint64_t windowsFound;
  };

  ranking();

  ranking(const ranking&) = delete;
  ranking& operator=(const ranking&) = delete;

  // Returns the at most ten towns of table with the most hits for the
  // normalised query, most first, equal hits in the order they were first
  // met: by the first query window whose posting list holds the town, then
  // in file order. A town collects one hit per occurrence of a found window in
  // the query and in its name, capped at windowsFound. A query under three
  // bytes, or with no window in the table: none. Throws std::bad_alloc when
  // memory runs out for the list of the query's windows, or while the
  // counters are first sized for a table; the counters are then as they
  // were between searches. Takes time that grows with the query and with
  // the entries of its windows' posting lists, not with the table's towns.
  contenders rank(const trigramTable& table, const std::string& query);

  // Releases the counters, sized for a table that is being replaced; the
  // next search sizes them anew.
  void clear();

 private:
  // A distinct query window, by its position in the table, with the number
  // of times it occurs in the query.
  struct weightedWindow {
    std::uint32_t position;
    std::uint64_t occurrences;
  };

  std::vector<weightedWindow> windowsOf(const trigramTable& table,
                                        const std::string& query);
  std::size_t tally(const trigramTable& table,
                    const std::vector<weightedWindow>& mySearch,
                    std::uint64_t windowsFound);
  void takeContenders(std::size_t metCount, contenders& ranked);

  // The counters of a search. Between searches every hit count is 0 and
  // every place kNoPlace: a search sets them and puts them back before it
  // returns, and clear() releases them whole.
  std::vector<std::uint64_t> hitsOfTown;    // town index -> hits
  std::vector<unsigned int> townsMet;       // in order of first meeting
  std::vector<std::uint32_t> placeInQuery;  // position -> place in mySearch
};

#endif  // FARWANDER_SRC_RANKING_H_
