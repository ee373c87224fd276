// The trigram table's lookups and the two walks over the towns' windows
// that build it.

#include "trigramTable.h"

#include <cassert>
#include <string_view>

#include "buildLog.h"
#include "trigram.h"

// A window's key holds its bytes.
static_assert(trigram::kLength == windowTable::kKeyBytes);

trigramTable::trigramTable() = default;

void trigramTable::build(const std::list<town*>& towns, buildLog& log) {
  assert(windows.empty() && townByIndex.empty());
  townByIndex.assign(towns.begin(), towns.end());
  fillLists(enterWindows(log));
}

void trigramTable::clear() {
  positionOfWindow.clear();
  // Assigned anew, not cleared, so that their memory goes too.
  windows = std::vector<std::uint32_t>();
  townByIndex = std::vector<const town*>();
  entries = std::vector<unsigned int>();
  listStart = std::vector<std::size_t>();
}

std::uint32_t trigramTable::windowCount() const {
  return static_cast<std::uint32_t>(windows.size());
}

std::size_t trigramTable::townCount() const { return townByIndex.size(); }

std::string trigramTable::windowAt(std::uint32_t position) const {
  assert(position < windowCount());
  return windowTable::windowOf(windows[position]);
}

std::uint32_t trigramTable::positionOf(const char* window) const {
  return positionOfWindow.find(windowTable::keyOf(window));
}

trigramTable::postingList trigramTable::townsHolding(
    std::uint32_t position) const {
  assert(position < windowCount());
  const unsigned int* all = entries.data();
  return {all + listStart[position], all + listStart[position + 1]};
}

const town& trigramTable::townAt(unsigned int index) const {
  assert(index < townCount());
  return *townByIndex[index];
}

// First walk, over every window of every town, town by town and each
// town's windows by offset: enters each window into the window table, a new
// one at the next position, writes its log entry, and returns how many
// entries each position's posting list will have. Each town's index is its
// place in the list, which the log writes.
std::vector<std::size_t> trigramTable::enterWindows(buildLog& log) {
  std::vector<std::size_t> counts;
  for (std::size_t place = 0; place < townByIndex.size(); ++place) {
    const unsigned int index = townByIndex[place]->getIndex();
    assert(index == place);
    trigram::forEachWindow(
        townByIndex[place]->getName(), [&](const char* window) {
          const std::string_view text(window, trigram::kLength);
          const std::uint32_t key = windowTable::keyOf(window);
          std::uint32_t& position = positionOfWindow.enter(key);
          if (position != kNoPosition) {
            ++counts[position];
            log.knownTrigram(text, index);
            return;
          }
          position = static_cast<std::uint32_t>(windows.size());
          windows.push_back(key);
          counts.push_back(1);
          if (position == 0) {
            log.firstTrigram(text, index);
          } else {
            log.newTrigram(text, index);
          }
        });
  }
  return counts;
}

// Second walk, in the same order: sorts the index of every town into the
// posting list of each of its windows, so each list keeps town order.
void trigramTable::fillLists(const std::vector<std::size_t>& counts) {
  listStart.assign(counts.size() + 1, 0);
  for (std::size_t p = 0; p < counts.size(); ++p) {
    listStart[p + 1] = listStart[p] + counts[p];
  }
  entries.resize(listStart.back());
  std::vector<std::size_t> next(listStart.begin(), listStart.end() - 1);
  for (const town* t : townByIndex) {
    const unsigned int index = t->getIndex();
    trigram::forEachWindow(t->getName(), [&](const char* window) {
      entries[next[positionOf(window)]++] = index;
    });
  }
}
