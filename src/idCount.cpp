// The tally of one town during one search.

#include "idCount.h"

#include <algorithm>
#include <cassert>

idCount::idCount(unsigned int id, std::uint64_t amount)
    : id(id), amount(amount), percent(0.0) {}

idCount::~idCount() = default;

void idCount::calcPercantage(std::uint64_t max) {
  assert(max >= 1);
  // Capping amount at max keeps the share from 0 to 1: amount 5 with max 4 gives 1.0, and amount 2
  // with max 4 gives 0.5.
  percent =
      static_cast<double>(std::min(amount, max)) / static_cast<double>(max);
}

unsigned int idCount::getID() const { return id; }

double idCount::getPercent() const { return percent; }
