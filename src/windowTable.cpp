// The window table: a directory, nodes and leaves of a fixed-depth radix tree
// over the 24 bits of a window's key, the nodes and leaves in fixed chunks.

#include "windowTable.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

// Bits of a key that pick a slot at each level: directory, node, leaf.
constexpr unsigned int kDirectoryBits = 14;
constexpr unsigned int kBlockBits = 5;

static_assert(kDirectoryBits + 2 * kBlockBits == 8 * windowTable::kKeyBytes);

constexpr std::size_t kDirectorySlots = std::size_t{1} << kDirectoryBits;
constexpr std::uint32_t kBlockSlots = std::uint32_t{1} << kBlockBits;
constexpr std::uint32_t kSlotMask = kBlockSlots - 1;

// Slots of one chunk: 8192 blocks. A block starts at a multiple of
// kBlockSlots, so it never straddles two chunks.
constexpr unsigned int kChunkBits = 18;
constexpr std::uint32_t kChunkSlots = std::uint32_t{1} << kChunkBits;
constexpr std::uint32_t kChunkMask = kChunkSlots - 1;

// A directory or node slot that leads to no block. It is the value of
// kNoPosition too, so one fill empties a node or a leaf.
constexpr std::uint32_t kNoBlock = windowTable::kNoPosition;

// The directory slot of key, and its slot in a node and in a leaf.
std::size_t directorySlot(std::uint32_t key) { return key >> (2 * kBlockBits); }
std::uint32_t nodeSlot(std::uint32_t key) {
  return key >> kBlockBits & kSlotMask;
}
std::uint32_t leafSlot(std::uint32_t key) { return key & kSlotMask; }

}  // namespace

windowTable::windowTable() : directory(kDirectorySlots, kNoBlock), used(0) {}

std::uint32_t windowTable::keyOf(const char* window) {
  const auto byte = [window](int i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(window[i]));
  };
  return byte(0) << 16 | byte(1) << 8 | byte(2);
}

std::string windowTable::windowOf(std::uint32_t key) {
  assert(key < kKeyLimit);
  const auto byte = [key](int shift) {
    return static_cast<char>(static_cast<unsigned char>(key >> shift));
  };
  return std::string{byte(16), byte(8), byte(0)};
}

std::uint32_t windowTable::find(std::uint32_t key) const {
  assert(key < kKeyLimit);
  const std::uint32_t node = directory[directorySlot(key)];
  if (node == kNoBlock) return kNoPosition;
  const std::uint32_t leaf = at(node + nodeSlot(key));
  if (leaf == kNoBlock) return kNoPosition;
  return at(leaf + leafSlot(key));
}

std::uint32_t& windowTable::enter(std::uint32_t key) {
  assert(key < kKeyLimit);
  std::uint32_t& node = directory[directorySlot(key)];
  if (node == kNoBlock) node = newBlock();
  std::uint32_t& link = at(node + nodeSlot(key));
  if (link == kNoBlock) link = newBlock();
  return at(link + leafSlot(key));
}

void windowTable::clear() {
  directory.assign(kDirectorySlots, kNoBlock);
  // Assigned anew, not cleared, so that their memory goes too.
  chunks = std::vector<std::unique_ptr<std::uint32_t[]>>();
  used = 0;
}

// Hands out an empty block and returns its offset, making a chunk first
// when the last is full. There are at most 2^14 nodes and 2^19 leaves, so
// offsets stay below 2^25.
std::uint32_t windowTable::newBlock() {
  if ((used & kChunkMask) == 0) {
    // Left unfilled, as each block is filled when it is handed out; owned
    // before it is listed, so that a failed push_back leaks nothing.
    std::unique_ptr<std::uint32_t[]> chunk(new std::uint32_t[kChunkSlots]);
    chunks.push_back(std::move(chunk));
  }
  const std::uint32_t offset = used;
  std::fill_n(&at(offset), kBlockSlots, kNoBlock);
  used += kBlockSlots;
  return offset;
}

// Returns the slot at offset, below used, to be set.
std::uint32_t& windowTable::at(std::uint32_t offset) {
  return chunks[offset >> kChunkBits][offset & kChunkMask];
}

// Returns what the slot at offset, below used, holds.
std::uint32_t windowTable::at(std::uint32_t offset) const {
  return chunks[offset >> kChunkBits][offset & kChunkMask];
}
