// Whether writing one file may touch another: the build log and the city
// file, which must never be one file, or become one when the log is
// created. The build refuses to open the log whenever this says they may.
//
// Files are compared as files, by their device and inode (through
// std::filesystem::equivalent), never by spelling: a hard link, a bind
// mount, or a folder reached through ".." and links all show as the same
// file. A name that is a symbolic link is followed hop by hop as opening it
// would, and where a chain ends at no file yet, the file it would create is
// compared by its folder, as a file, and its last name. The names are used
// as given, relative to the working directory, so a folder deeper than the
// system's longest path is no obstacle. Comparing the two names' absolute,
// canonical paths was the alternative: it fails where the absolute path is
// too long or a parent folder cannot be searched, and two spellings of one
// folder (a bind mount) compare unequal.

#ifndef FARWANDER_SRC_FILECLASH_H_
#define FARWANDER_SRC_FILECLASH_H_

class fileClash {
 public:
  fileClash() = delete;

  // Returns whether opening written for writing, which creates it where it
  // is not there yet, may touch the file that opening read would give, now
  // or once written is created: one file under two names, or symbolic
  // links that lead to one file or to one place not there yet. Also true
  // whenever that cannot be decided: a name or link that cannot be read
  // (no permission, a path too long, a loop among its folders), or two
  // files that cannot be compared (FIFOs or devices under both names). A
  // name whose links chain further than the system follows opens nothing
  // and touches nothing. Makes no file and opens none. Throws
  // std::bad_alloc when memory runs out for the paths.
  static bool possible(const char* written, const char* read);
};

#endif  // FARWANDER_SRC_FILECLASH_H_
