// The window table: from a window's key, its three bytes packed into 24 bits,
// to the window's position in the trigram table, for trigramTable.
//
// A radix tree of fixed depth, whose slots no two keys share: the key's top
// 14 bits pick a slot of the directory, its next 5 bits a slot of a node, its
// last 5 bits a slot of a leaf, which holds the position. Nodes and leaves
// have 32 slots each and are made only where windows occur: a lowercase
// letter's five low bits fill one leaf, so on real names one block serves
// many windows. A lookup is three reads and an insert makes at most two
// blocks, whatever windows a city file holds.
//
// Nodes and leaves are kept in chunks of 8192 blocks (1 MiB), each made
// whole when the last one is full and never moved, so the table holds at
// most one chunk more than its blocks need: with every one of the 2^14
// nodes and 2^19 leaves, 2^24 + 2^19 slots of 4 bytes in 65 chunks, and the
// directory (bench/README.md has the table's peak as measured). One array
// that doubles as it grows was the alternative: it moves the blocks, and
// while it does it holds them twice, twice the slots at the least.
//
// A hash table with open addressing was the alternative to the tree: a read
// or two on real names, but a city file can choose windows whose hashes
// collide, and the probes then make a build grow with the square of the
// file. A seed that no file can know would make such files unlikely, not
// impossible; here there are none.

#ifndef FARWANDER_SRC_WINDOWTABLE_H_
#define FARWANDER_SRC_WINDOWTABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class windowTable {
 public:
  // The position of a window not in the table.
  static constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

  // Bytes of a window that make its key, and the keys' bound.
  static constexpr unsigned int kKeyBytes = 3;
  static constexpr std::uint32_t kKeyLimit = std::uint32_t{1}
                                             << (8 * kKeyBytes);

  // Makes an empty table: its directory, and no node or leaf.
  windowTable();

  windowTable(const windowTable&) = delete;
  windowTable& operator=(const windowTable&) = delete;

  // Returns the key of the kKeyBytes bytes at window (any byte values):
  // below kKeyLimit.
  static std::uint32_t keyOf(const char* window);

  // Returns the bytes that key was made of. REQUIRES: key < kKeyLimit.
  static std::string windowOf(std::uint32_t key);

  // Returns the position stored under key, or kNoPosition.
  // REQUIRES: key < kKeyLimit.
  std::uint32_t find(std::uint32_t key) const;

  // Enters key and returns where its position is stored, holding
  // kNoPosition when the key is new, for the caller to set; the reference
  // holds until clear(). Only a new key makes blocks. Throws std::bad_alloc
  // when memory runs out, the keys that were in the table still found.
  // REQUIRES: key < kKeyLimit.
  std::uint32_t& enter(std::uint32_t key);

  // Forgets every key and releases the nodes and leaves.
  void clear();

 private:
  std::uint32_t newBlock();
  std::uint32_t& at(std::uint32_t offset);
  std::uint32_t at(std::uint32_t offset) const;

  // Top 14 bits of a key -> offset of its node, or kNoBlock.
  std::vector<std::uint32_t> directory;
  // Nodes and leaves, 32 slots each, one after the other, the slot at
  // offset o in chunk o / 2^18. A node slot holds the offset of a leaf, or
  // kNoBlock; a leaf slot a position, or kNoPosition.
  std::vector<std::unique_ptr<std::uint32_t[]>> chunks;
  std::uint32_t used;  // slots of all chunks handed out to blocks
};

#endif  // FARWANDER_SRC_WINDOWTABLE_H_
