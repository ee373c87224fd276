// Following two names' links, as their text says and as the system does,
// and comparing where they lead, failing closed.

#include "fileClash.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Most symbolic links that the system follows in opening one name; a longer
// chain opens nothing.
constexpr int kMostLinks = 40;

// The program's own descriptor folder, as the process and as its thread:
// two folders, not one under two names.
constexpr const char* kOwnDescriptorFolders[] = {"/proc/self/fd",
                                                 "/proc/thread-self/fd"};

// Where opening a name leads.
enum class end : std::uint8_t {
  kFile,     // an existing file that is not a link
  kAbsent,   // no file yet: opening for writing would create it
  kNowhere,  // a chain of links longer than the system follows
  kUnknown,  // a link or folder on the way could not be read, the way grew
             // too long to follow in one call, passed the program's own
             // descriptor folder, or is not the one the system takes
};

struct destination {
  end kind = end::kUnknown;  // undecided unless a way was followed
  fs::path path;             // the file, or where it would be created
  fs::file_status status;    // the file's, for kFile
};

// Returns the folder that holds path: "." for a name without one.
fs::path folderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Returns whether a and b may be one existing file: true when they are, and
// when that cannot be told (either cannot be read, neither is there, or
// both are FIFOs, sockets or devices, which equivalent does not compare).
bool mayBeEquivalent(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const bool same = fs::equivalent(a, b, error);
  return same || error;
}

// Returns c with an ASCII capital lowered; any other byte as it is.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns whether a and b may be one entry of a folder: one folder, and
// last names equal but for ASCII case, which a case-insensitive file system
// takes as one name.
bool mayBeOneEntry(const fs::path& a, const fs::path& b) {
  const std::string nameA = a.filename().string();
  const std::string nameB = b.filename().string();
  const bool sameName =
      std::equal(nameA.begin(), nameA.end(), nameB.begin(), nameB.end(),
                 [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
  if (!sameName) return false;
  return mayBeEquivalent(folderOf(a), folderOf(b));
}

// Returns whether name lies in the program's own descriptor folder, however
// its folders are spelt.
bool inOwnDescriptorFolder(const fs::path& name) {
  const fs::path folder = folderOf(name);
  return std::any_of(std::begin(kOwnDescriptorFolders),
                     std::end(kOwnDescriptorFolders), [&](const char* own) {
                       std::error_code ignored;  // unknown is not the same
                       return fs::equivalent(folder, own, ignored);
                     });
}

// Returns where opening name leads when each symbolic link is replaced by
// its text, a relative one taken from the link's folder.
destination followText(fs::path name) {
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    if (inOwnDescriptorFolder(name)) return {end::kUnknown, name, {}};
    std::error_code error;
    const fs::file_status status = fs::symlink_status(name, error);
    if (status.type() == fs::file_type::not_found) {
      return {end::kAbsent, name, {}};
    }
    if (error) return {end::kUnknown, name, {}};
    if (!fs::is_symlink(status)) return {end::kFile, name, status};
    const fs::path target = fs::read_symlink(name, error);
    if (error) return {end::kUnknown, name, {}};
    name = target.is_absolute() ? target : name.parent_path() / target;
  }
  return {end::kNowhere, name, {}};
}

// Returns whether the system, resolving name itself, reaches what its text
// reached: no file, too many links, or a file of the same kind that is,
// where that can be told, the same file. REQUIRES: text is not kUnknown.
bool systemAgrees(const fs::path& name, const destination& text) {
  assert(text.kind != end::kUnknown);
  std::error_code error;
  const fs::file_status status = fs::status(name, error);
  if (text.kind == end::kAbsent) {
    return status.type() == fs::file_type::not_found;
  }
  if (text.kind == end::kNowhere) {
    return error == std::errc::too_many_symbolic_link_levels;
  }
  if (status.type() != text.status.type()) return false;
  if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
    return true;  // the kinds agree, and nothing more can be compared
  }
  return fs::equivalent(name, text.path, error);
}

// Returns where opening name leads, kUnknown unless its text and the system
// agree. A name that is no link took no hop: what symlink_status saw of it
// is what the system sees.
destination follow(const fs::path& name) {
  destination text = followText(name);
  if (text.kind == end::kUnknown || text.path == name ||
      systemAgrees(name, text)) {
    return text;
  }
  return {end::kUnknown, text.path, {}};
}

// Returns whether a destination is a block device, which may stand for any
// file, as a loop device does for its backing file.
bool isBlockDevice(const destination& d) {
  return d.kind == end::kFile && fs::is_block_file(d.status);
}

// Returns whether two existing files of one kind, neither a block device,
// may be one. Character devices are one device by their numbers, which are
// not to be had. A FIFO or socket with one name is one file with another
// only as one entry of one folder; with more it cannot be told. A count of
// names that cannot be read, as of a file removed since it was followed,
// counts as the largest.
bool mayBeOneFile(const fs::path& a, const fs::path& b, fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
    case fs::file_type::directory:
      return mayBeEquivalent(a, b);
    case fs::file_type::fifo:
    case fs::file_type::socket: {
      std::error_code ignored;
      const std::uintmax_t names = fs::hard_link_count(a, ignored);
      if (names != fs::hard_link_count(b, ignored)) return false;
      return names > 1 || mayBeOneEntry(a, b);
    }
    default:
      return true;
  }
}

// Returns whether the two destinations may be one file: two files that may
// be one, or two places not there yet that may be one entry. A block device
// may be any file; files of two kinds are two; an existing file and a place
// not there yet are two; a chain that leads nowhere touches nothing.
bool mayMeet(const destination& a, const destination& b) {
  if (a.kind == end::kUnknown || b.kind == end::kUnknown) return true;
  if (isBlockDevice(a) || isBlockDevice(b)) return true;
  if (a.kind != b.kind || a.kind == end::kNowhere) return false;
  if (a.kind == end::kAbsent) return mayBeOneEntry(a.path, b.path);
  if (a.status.type() != b.status.type()) return false;
  return mayBeOneFile(a.path, b.path, a.status.type());
}

}  // namespace

bool fileClash::possible(const char* written, const char* read) {
  assert(written != nullptr && read != nullptr);
  return mayMeet(follow(written), follow(read));
}
