// Ranked search: builds and answers against a plain model of the metric on
// many small random city files, a few rows that show the metric to a reader,
// what a search leaves when memory runs out, and what its cost grows with.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "buildLog.h"
#include "controll.h"
#include "idCount.h"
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
    for (const std::string& name : towns) cityFile += "1\t" + name + "\tx\n";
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
// in file order and never from the program's table: the plain trigram lists
// of the normalised names; each window of the normalised query found by
// scanning the trigrams; each entry of their town lists tallied, a tally found
// by scanning the tallies; a share of min(hits, found) / found, where found
// counts the windows found; a stable sort by share; the first ten.
std::string modelAnswer(const std::vector<std::string>& towns,
                        const std::string& query) {
  std::vector<std::string> names;
  for (const std::string& raw : towns) names.push_back(normalised(raw));
  const std::vector<plainList> trigrams = plainLists(names);
  const std::string cut = normalised(query);
  std::vector<const std::vector<unsigned int>*> mySearch;
  for (std::size_t at = 0; at + 3 <= cut.size(); ++at) {
    for (const auto& t : trigrams) {
      if (t.first == cut.substr(at, 3)) mySearch.push_back(&t.second);
    }
  }
  std::vector<std::pair<unsigned int, double>> myID;  // town, hits
  for (const std::vector<unsigned int>* holders : mySearch) {
    for (const unsigned int town : *holders) {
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
         << names[myID[rank].first] << '\n';
  }
  return text.str();
}

}  // namespace

// Returns the build of towns (normalised names, in file order) as
// describeBuild writes it and the log it writes, made with the plain lists.
std::pair<std::string, std::string> modelBuild(
    const std::vector<std::string>& names) {
  std::string built;
  std::string log = kLogStart;
  for (unsigned int i = 0; i < names.size(); ++i) {
    built += std::to_string(i) + " " + names[i] + "\n";
    log += townEntry(names[i], i);
  }
  for (const plainList& list : plainLists(names, &log)) {
    built += list.first + ":";
    for (const unsigned int i : list.second) built += " " + std::to_string(i);
    built += "\n";
  }
  return {built, log};
}

TEST(Search, BuildsAndAnswersAsThePlainModelOfTheMetric) {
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
    std::vector<std::string> names;
    for (const std::string& raw : towns) names.push_back(normalised(raw));
    const auto [contents, log] = modelBuild(names);
    ASSERT_EQ(describeBuild(built.controller), contents) << "round " << round;
    ASSERT_EQ(readFile(controll::kLogFile), log) << "round " << round;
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
  EXPECT_EQ(answerOf(built.controller, c.query), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Search, testing::ValuesIn(kSearchCases),
                         nameOfRow<searchCase>);

TEST(Search, ATallyMadeForATownStartsAtOneHit) {
  idCount tally(7);
  tally.calcPercantage(4);
  EXPECT_EQ(tally.getID(), 7u);
  EXPECT_EQ(tally.getPercent(), 0.25);
}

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

TEST(Search, AllocatesOnlyItsResultsAndANewBuildReleasesItsCounters) {
  // Tallies on the heap make a search allocate for each of the 26 towns it
  // meets, beyond its ten result records and their list's entries.
  std::vector<std::string> names;
  for (int i = 0; i < 26; ++i) names.push_back("abab" + std::to_string(i));
  builtTowns built(names);
  const long long live = allocationsLive();
  answerOf(built.controller, "abab");  // the first search sizes its counters
  const unsigned long long before = allocationsMade();
  { const recordList<town> found(built.controller.searchTown("abab")); }
  EXPECT_LE(allocationsMade() - before, 2 * ranking::kMaxResults + 1);
  built.controller.initiateSearch();
  EXPECT_EQ(allocationsLive(), live);
}

namespace {

// Returns the least processor time of `searches` rankings of query, straight
// from the trigram table of count towns named by nameOf, and one "qqqq".
double secondsOfRanking(unsigned int count,
                        const std::function<std::string(unsigned int)>& nameOf,
                        const std::string& query, int searches) {
  scratchDir dir;
  recordList<town> towns;
  for (unsigned int i = 0; i < count; ++i) towns.make(i, nameOf(i));
  towns.make(count, "qqqq");
  buildLog discarded;
  EXPECT_TRUE(discarded.open("/dev/null"));
  trigramTable table;
  table.build(towns.get(), discarded);
  ranking rankings;
  rankings.rank(table, query);  // the first search sizes its counters
  return leastSecondsOf([&] {
    for (int search = 0; search < searches; ++search) {
      EXPECT_GT(rankings.rank(table, query).count, 0u);
    }
  });
}

}  // namespace

TEST(Search, CostGrowsNeitherWithRepeatedWindowsNorWithTheTownsNotMet) {
  // A walk of a window's towns once per occurrence in the query makes a long
  // query among 2,600 towns that hold its windows take 40 to 62 times as
  // long as among 26, when planted; a search that touches a counter of every
  // town takes hundreds of times as long for one town among 100,000 as among
  // 1,000. Done right, each pair takes about as long.
  const auto abab = [](unsigned int i) { return "abab" + std::to_string(i); };
  const std::string repeated = repeat("ab", 1 << 16);
  EXPECT_LT(secondsOfRanking(2600, abab, repeated, 1),
            10 * secondsOfRanking(26, abab, repeated, 1));
  const auto number = [](unsigned int i) { return std::to_string(i); };
  EXPECT_LT(secondsOfRanking(100000, number, "qqqq", 2000),
            10 * secondsOfRanking(1000, number, "qqqq", 2000));
}
