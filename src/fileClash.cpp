// Following two names' links and comparing where they lead, failing closed.

#include "fileClash.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Most symbolic links that the system follows in opening one name; a longer
// chain opens nothing.
constexpr int kMostLinks = 40;

// Where opening a name leads.
enum class end {
  kFile,     // an existing file that is not a link
  kAbsent,   // no file yet: opening for writing would create it
  kNowhere,  // a chain of links longer than the system follows
  kUnknown,  // a link or folder on the way could not be read, or the way
             // grew too long to follow in one call
};

struct destination {
  end kind;
  fs::path path;  // the file, or where it would be created
};

// Returns where opening name leads: each symbolic link is replaced by its
// target, a relative one taken from the link's folder, and ".." is left for
// the system to resolve, as it does for the link itself.
destination follow(fs::path name) {
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(name, error);
    if (status.type() == fs::file_type::not_found) return {end::kAbsent, name};
    if (error) return {end::kUnknown, name};
    if (!fs::is_symlink(status)) return {end::kFile, name};
    const fs::path target = fs::read_symlink(name, error);
    if (error) return {end::kUnknown, name};
    name = target.is_absolute() ? target : name.parent_path() / target;
  }
  return {end::kNowhere, name};
}

// Returns whether a and b may be one file: true when they are, and when
// that cannot be decided: either cannot be read, neither is there, or both
// are FIFOs or devices, which std::filesystem::equivalent does not compare.
// A missing file beside one that is there is another file.
bool maybeOneFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const bool same = fs::equivalent(a, b, error);
  return same || error;
}

// Returns the folder that holds path: "." for a name without one.
fs::path folderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Returns whether the two destinations may be one file: two files that may
// be one, or two names not there yet in one folder under one last name.
// An existing file and a name not there yet are two places; a chain that
// leads nowhere touches nothing.
bool mayMeet(const destination& a, const destination& b) {
  if (a.kind == end::kUnknown || b.kind == end::kUnknown) return true;
  if (a.kind == end::kNowhere || b.kind == end::kNowhere) return false;
  if (a.kind != b.kind) return false;
  if (a.kind == end::kFile) return maybeOneFile(a.path, b.path);
  return a.path.filename() == b.path.filename() &&
         maybeOneFile(folderOf(a.path), folderOf(b.path));
}

}  // namespace

// Names that are not links are settled by their own status; only a link
// sends both names through follow().
bool fileClash::possible(const char* written, const char* read) {
  std::error_code error;
  const fs::file_status writtenStatus = fs::symlink_status(written, error);
  const fs::file_status readStatus = fs::symlink_status(read, error);
  if (writtenStatus.type() == fs::file_type::none ||
      readStatus.type() == fs::file_type::none) {
    return true;
  }
  if (fs::is_symlink(writtenStatus) || fs::is_symlink(readStatus)) {
    return mayMeet(follow(written), follow(read));
  }
  // Two names of one folder that are no links: one file only through a hard
  // link, and only when both are there.
  return fs::exists(writtenStatus) && fs::exists(readStatus) &&
         maybeOneFile(written, read);
}
