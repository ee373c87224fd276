// A query's hits counted per town, and the ten towns that rank taken in
// their order.

#include "ranking.h"

#include <algorithm>

#include "trigram.h"
#include "trigramTable.h"

namespace {

// A window position with no place in the query being cut.
constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;

}  // namespace

ranking::ranking() = default;

ranking::contenders ranking::rank(const trigramTable& table,
                                  const std::string& query) {
  contenders ranked{};
  const std::vector<weightedWindow> mySearch = windowsOf(table, query);
  for (const weightedWindow& window : mySearch) {
    ranked.windowsFound += window.occurrences;
  }
  takeContenders(tally(table, mySearch, ranked.windowsFound), ranked);
  return ranked;
}

void ranking::clear() {
  // Assigned anew, not cleared, so that their memory goes with the table.
  hitsOfTown = std::vector<std::uint64_t>();
  townsMet = std::vector<unsigned int>();
  placeInQuery = std::vector<std::uint32_t>();
}

// Returns the windows of query that the table holds, each once, in order of
// first occurrence, with how often it occurs in the query; takes time linear
// in the query. A town meets a repeated window first at its first
// occurrence, so walking each window's posting list once, weighted, gives
// the same counts in the same order as walking it once per occurrence, and
// bounds the walk by the table however long the query is.
std::vector<ranking::weightedWindow> ranking::windowsOf(
    const trigramTable& table, const std::string& query) {
  std::vector<weightedWindow> mySearch;
  if (query.size() < trigram::kLength || table.windowCount() == 0) {
    return mySearch;
  }
  placeInQuery.resize(table.windowCount(), kNoPlace);
  // Room for every distinct window first, so that no push_back can fail
  // with places marked.
  mySearch.reserve(std::min<std::size_t>(query.size() - trigram::kLength + 1,
                                         table.windowCount()));
  trigram::forEachWindow(query, [&](const char* window) {
    const std::uint32_t position = table.positionOf(window);
    if (position == trigramTable::kNoPosition) return;
    std::uint32_t& place = placeInQuery[position];
    if (place == kNoPlace) {
      place = static_cast<std::uint32_t>(mySearch.size());
      mySearch.push_back({position, 1});
    } else {
      ++mySearch[place].occurrences;
    }
  });
  for (const weightedWindow& window : mySearch) {
    placeInQuery[window.position] = kNoPlace;
  }
  return mySearch;
}

// Counts the hits of every town in the posting lists of mySearch into
// hitsOfTown, each capped at windowsFound, and lists the towns in townsMet in
// the order they are first met; returns how many were met. Empty mySearch:
// none.
std::size_t ranking::tally(const trigramTable& table,
                           const std::vector<weightedWindow>& mySearch,
                           std::uint64_t windowsFound) {
  if (mySearch.empty()) return 0;
  hitsOfTown.resize(table.townCount(), 0);
  townsMet.resize(table.townCount());
  std::uint64_t* hits = hitsOfTown.data();
  unsigned int* met = townsMet.data();
  std::size_t metCount = 0;
  for (const weightedWindow& window : mySearch) {
    for (const unsigned int townIndex : table.townsHolding(window.position)) {
      std::uint64_t& count = hits[townIndex];
      if (count == 0) met[metCount++] = townIndex;
      // Both terms are at most windowsFound, so the sum cannot wrap.
      count = std::min(count + window.occurrences, windowsFound);
    }
  }
  return metCount;
}

// Puts into ranked the ten of the metCount towns met with the most hits,
// most first, towns of equal hits in the order they were met: a town goes
// in after every town of as many hits or more, and one at the cut goes out.
// Sets every counter back to 0. Needs no memory.
void ranking::takeContenders(std::size_t metCount, contenders& ranked) {
  contender* const best = ranked.towns.data();
  for (std::size_t i = 0; i < metCount; ++i) {
    std::uint64_t& hits = hitsOfTown[townsMet[i]];
    if (ranked.count < kMaxResults || hits > best[kMaxResults - 1].hits) {
      std::size_t at =
          ranked.count < kMaxResults ? ranked.count++ : kMaxResults - 1;
      for (; at > 0 && best[at - 1].hits < hits; --at) best[at] = best[at - 1];
      best[at] = {townsMet[i], hits};
    }
    hits = 0;
  }
}
