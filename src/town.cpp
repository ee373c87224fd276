// The town record, and the normalised form of every name.

#include "town.h"

#include <algorithm>
#include <locale>
#include <utility>

town::town(unsigned int index, std::string name)
    : index(index), name(std::move(name)), matchingpercantage(0.0) {}

town::~town() = default;

unsigned int town::getIndex() const { return index; }

std::string town::getName() const { return name; }

double town::getPercent() const { return matchingpercantage; }

void town::setPercent(double percent) { matchingpercantage = percent; }

// The classic locale's character classes are looked up at the first call,
// not as the program starts, where nothing could catch what the lookup
// throws.
void town::normalise(std::string& name) {
  static const std::ctype<char>& classic =
      std::use_facet<std::ctype<char>>(std::locale::classic());
  std::replace(name.begin(), name.end(), ' ', '_');
  classic.tolower(name.data(), name.data() + name.size());
}
