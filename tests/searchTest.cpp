// Ranked search: the answers against a plain model of the metric on many
// small random city files, a few rows that show the metric to a reader, what
// a search leaves when memory runs out, and what its cost grows with.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "buildLog.h"
#include "controll.h"
#include "ranking.h"
#include "recordList.h"
#include "testSupport.h"
#include "trigramTable.h"

namespace {

// A controller in a scratch directory of its own, built from a city file of
// towns (raw names, in file order) by rebuild.
struct builtTowns {
  explicit builtTowns(const std::vector<std::string>& towns) { rebuild(towns); }
  void rebuild(const std::vector<std::string>& towns) {
    std::string cityFile;
    for (std::size_t i = 0; i < towns.size(); ++i) {
      cityFile += std::to_string(1000 + i) + "\t" + towns[i] + "\tx\n";
    }
    cities(cityFile);
    controller.initiateSearch();
  }
  scratchDir dir;
  std::ostringstream out;
  std::ostringstream err;
  controll controller{out, err};
};

// Returns text in the stored form: a blank becomes '_', A to Z are lowered.
std::string normalised(std::string text) {
  for (char& c : text) {
    c = c == ' ' ? '_' : c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  }
  return text;
}

// The metric as plainly as it can be said, from the raw names of the towns
// in file order and never from the program's table: each normalised name's
// windows entered in order into a list of trigrams, a window found by
// scanning the list from the front and given the town once more, a new one
// appended; each window of the normalised query found by scanning the
// trigrams; each entry of their town lists tallied, a tally found by
// scanning the tallies; a share of min(hits, found) / found, where found
// counts the windows found; a stable sort by share; the first ten.
std::string modelAnswer(const std::vector<std::string>& towns,
                        const std::string& query) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> trigrams;
  for (std::size_t town = 0; town < towns.size(); ++town) {
    const std::string name = normalised(towns[town]);
    for (std::size_t at = 0; at + 3 <= name.size(); ++at) {
      auto t = std::find_if(trigrams.begin(), trigrams.end(), [&](auto& t) {
        return t.first == name.substr(at, 3);
      });
      if (t == trigrams.end()) {
        t = trigrams.insert(trigrams.end(), {name.substr(at, 3), {}});
      }
      t->second.push_back(town);
    }
  }
  const std::string cut = normalised(query);
  std::vector<const std::vector<std::size_t>*> mySearch;
  for (std::size_t at = 0; at + 3 <= cut.size(); ++at) {
    for (const auto& t : trigrams) {
      if (t.first == cut.substr(at, 3)) mySearch.push_back(&t.second);
    }
  }
  std::vector<std::pair<std::size_t, double>> myID;  // town, hits
  for (const std::vector<std::size_t>* holders : mySearch) {
    for (const std::size_t town : *holders) {
      auto tally = std::find_if(myID.begin(), myID.end(),
                                [&](auto& c) { return c.first == town; });
      if (tally == myID.end()) tally = myID.insert(myID.end(), {town, 0});
      ++tally->second;
    }
  }
  const double found = static_cast<double>(mySearch.size());
  for (auto& tally : myID) tally.second = std::min(tally.second, found) / found;
  std::stable_sort(myID.begin(), myID.end(),
                   [](auto& a, auto& b) { return a.second > b.second; });
  std::ostringstream text;
  for (std::size_t rank = 0; rank < myID.size() && rank < 10; ++rank) {
    text << rank << ' ' << myID[rank].second * 100 << ' '
         << normalised(towns[myID[rank].first]) << '\n';
  }
  return text.str();
}

}  // namespace

TEST(Search, AnswersAsThePlainModelOfTheMetric) {
  // Few letters, so that names share windows, repeat them and tie often;
  // the blank and the capital are normalised.
  const std::string letters = "abA ";
  std::mt19937 random(20261209);
  const auto word = [&](unsigned int longest) {
    std::string text(random() % (longest + 1), ' ');
    for (char& c : text) c = letters[random() % letters.size()];
    return text;
  };
  builtTowns built({});  // rebuilt for every round
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> towns(random() % 40);
    for (std::string& name : towns) name = word(8);
    built.rebuild(towns);
    for (int q = 0; q < 30; ++q) {
      const std::string query = word(12);
      ASSERT_EQ(answerOf(built.controller, query), modelAnswer(towns, query))
          << "round " << round << ", query '" << query << "'";
    }
  }
}

namespace {

struct searchCase {
  const char* label;
  std::vector<std::string> towns;  // raw names, in file order
  std::string query;
  std::string expected;  // as answerOf writes it
};

const std::vector<searchCase> kSearchCases = {
    {"walla_walla holds wal, all and lla twice each: six hits of five, "
     "capped at 100%; equal shares in the order first met",
     {"Wallasey", "Llallagua", "Walla Walla", "Lacey"},
     "Wallace",
     "0 100 walla_walla\n1 60 wallasey\n2 60 llallagua\n3 40 lacey\n"},
    {"a window twice in the query counts twice, in the share and in the "
     "hits",
     {"aaa", "aab"},
     "aaaab",
     "0 66.6667 aaa\n1 33.3333 aab\n"},
    {"hits are capped before the ten are taken: abcabcabc, with three of "
     "abc's two, ties with the ten before it and is left out",
     {"abcda", "abcdb", "abcdc", "abcdd", "abcde", "abcdf", "abcdg", "abcdh",
      "abcdi", "abcdj", "abcabcabc"},
     "abcd",
     "0 100 abcda\n1 100 abcdb\n2 100 abcdc\n3 100 abcdd\n4 100 abcde\n"
     "5 100 abcdf\n6 100 abcdg\n7 100 abcdh\n8 100 abcdi\n9 100 abcdj\n"},
    {"nine hold both windows; the tenth place goes to the first town met of "
     "those holding one, which is not the first in the file",
     {"xbcd", "abcx", "abcda", "abcdb", "abcdc", "abcdd", "abcde", "abcdf",
      "abcdg", "abcdh", "abcdi"},
     "abcd",
     "0 100 abcda\n1 100 abcdb\n2 100 abcdc\n3 100 abcdd\n4 100 abcde\n"
     "5 100 abcdf\n6 100 abcdg\n7 100 abcdh\n8 100 abcdi\n9 50 abcx\n"},
};

class Search : public rowTest<searchCase> {};

}  // namespace

TEST_P(Search, RanksTownsByShareOfQueryWindows) {
  const searchCase& c = GetParam();
  builtTowns built(c.towns);
  const std::string held = describeBuild(built.controller);
  EXPECT_EQ(answerOf(built.controller, c.query), c.expected);
  EXPECT_EQ(describeBuild(built.controller), held);
}

INSTANTIATE_TEST_SUITE_P(Rows, Search, testing::ValuesIn(kSearchCases),
                         nameOfRow<searchCase>);

TEST(OutOfMemory, SearchLeavesNothingBehindWhereverMemoryRunsOut) {
  builtTowns built({"Berlin", "Bern", "Erlangen"});
  controll& controller = built.controller;
  const std::string whole = answerOf(controller, "Berlin");
  controll::townList found;
  long long live = 0;  // allocations not released before the search
  failEachAllocationInTurn([&] { live = allocationsLive(); },
                           [&] {
                             try {
                               found = controller.searchTown("Berlin");
                             } catch (const std::bad_alloc&) {
                             }
                           },
                           [&](bool failed) {
                             EXPECT_EQ(describeResults(std::move(found)),
                                       failed ? "" : whole);
                             EXPECT_EQ(allocationsLive(), live);
                             EXPECT_EQ(answerOf(controller, "Berlin"), whole);
                           });
}

namespace {

// What a search among a number of towns costs, all of which hold every
// window of the queries.
struct searchCost {
  unsigned long long allocations;  // of a search for a short query
  double seconds;                  // least processor time for a long query
};

searchCost costOn(std::size_t towns) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < towns; ++i) {
    names.push_back("abab" + std::to_string(i));
  }
  builtTowns built(names);
  controll& controller = built.controller;
  answerOf(controller, "abab");  // the first search sizes its counters
  const unsigned long long before = allocationsMade();
  { const recordList<town> found(controller.searchTown("abab")); }
  const unsigned long long allocations = allocationsMade() - before;
  const std::string query = repeat("ab", 1 << 16);
  return {allocations, leastSecondsOf([&] {
            const recordList<town> found(controller.searchTown(query));
          })};
}

// Returns the least processor time of many searches for a town of its own
// among `towns` towns that share no window with it, straight from the
// trigram table.
double secondsOfAFewHitsAmong(unsigned int towns) {
  scratchDir dir;
  recordList<town> made;
  for (unsigned int i = 0; i < towns; ++i) made.make(i, std::to_string(i));
  made.make(towns, "qqqq");
  buildLog discarded;
  EXPECT_TRUE(discarded.open("/dev/null"));
  trigramTable table;
  table.build(made.get(), discarded);
  ranking rankings;
  rankings.rank(table, "qqqq");  // the first search sizes its counters
  return leastSecondsOf([&] {
    for (int search = 0; search < 2000; ++search) {
      EXPECT_EQ(rankings.rank(table, "qqqq").count, 1u);
    }
  });
}

}  // namespace

TEST(Search, CostGrowsNeitherWithTheTownsMetNorWithRepeatedWindows) {
  // Tallies on the heap make a search allocate for each town met, beyond
  // its ten result records, their list's entries and the list of the query's
  // windows; a walk of a window's towns per occurrence of the window in the
  // query makes it take tens of times as long (40 to 62 times, when
  // planted), where the two take about as long.
  const searchCost few = costOn(26);
  const searchCost many = costOn(2600);
  EXPECT_EQ(many.allocations, few.allocations);
  EXPECT_LE(few.allocations, 2 * ranking::kMaxResults + 1);
  EXPECT_LT(many.seconds, 10 * few.seconds);
}

TEST(Search, CostDoesNotGrowWithTheTownsNotMet) {
  // A search that touches a counter of every town takes hundreds of times
  // as long among 100,000 towns as among 1,000, where the two take about as
  // long.
  EXPECT_LT(secondsOfAFewHitsAmong(100000), 10 * secondsOfAFewHitsAmong(1000));
}
