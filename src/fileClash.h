// Whether writing one file may touch another: the build log and the city
// file, which must never be one file, or become one when the log is
// created. The build refuses to open the log whenever this says they may.
//
// Each name is followed hop by hop as opening it would: a symbolic link is
// replaced by its text, a relative one taken from the link's folder, and
// ".." is left for the system to resolve, as it does for the link itself.
// Where the way ends at no file yet, the file it would create is compared
// by its folder, as a file, and its last name. Files and folders are
// compared as files, by their device and inode (std::filesystem::equivalent),
// never by spelling: a hard link, a bind mount, or a folder reached through
// ".." and links all show as the same file. FIFOs, which equivalent does not
// compare, are told apart by their count of names and their entry in a
// folder; devices not at all, as the standard library gives no device
// numbers. The names are used as given, relative to
// the working directory, so a folder deeper than the system's longest path
// is no obstacle. Comparing the two names' absolute, canonical paths was the
// alternative: it fails where the absolute path is too long or a parent
// folder cannot be searched, and two spellings of one folder (a bind mount)
// compare unequal.
//
// The system resolves some links otherwise than their text: an entry of a
// process's descriptor folder (/proc/PID/fd, reached also as /dev/fd and
// /dev/stdin) stands for whatever that descriptor is open on, whose name
// may be gone or never was. So each name is also followed as the system
// does (std::filesystem::status); where the two ways reach different kinds
// or different files, the way cannot be decided. The program's own
// descriptor folder is never decided: its entries come and go as the build
// opens files, so a name there may become the log.
//
// What no check of names can see, and the manual page says so: file systems
// that show one file under two devices or two spellings (FUSE mirrors, an
// overlay's lower layer, case-insensitive file systems through FUSE, one
// FIFO bind-mounted over another), and a folder that another process
// changes between this check and the open.

#ifndef FARWANDER_SRC_FILECLASH_H_
#define FARWANDER_SRC_FILECLASH_H_

class fileClash {
 public:
  fileClash() = delete;

  // Returns whether opening written for writing, which creates it where it
  // is not there yet, may touch the file that opening read would give, now
  // or once written is created. Takes any two names, absolute or relative to
  // the working directory, one name twice included. Decided in this order:
  //  - true when it cannot be decided: a name or link that cannot be read
  //    (no permission, a path too long, a loop among its folders), a way
  //    through the program's own descriptor folder, a link that the system
  //    resolves to another kind or file than its text;
  //  - true for a block device under either name, which may stand for any
  //    file, as a loop device does for its backing file;
  //  - false for a name whose links chain further than the system follows
  //    (it opens nothing), and for an existing file beside a place not
  //    there yet;
  //  - for two places not there yet: true for one folder and last names
  //    equal but for the case of ASCII letters, as a case-insensitive file
  //    system takes them;
  //  - for two existing files: false for two kinds; true for one file under
  //    both (hard links, links to it, one folder under two spellings), for
  //    two character devices (their numbers are not to be had here), and
  //    for two FIFOs or sockets that have more than one name each; false
  //    for FIFOs or sockets of one name each in different places.
  // Makes no file and opens none. Throws std::bad_alloc when memory runs out
  // for the paths.
  static bool possible(const char* written, const char* read);
};

#endif  // FARWANDER_SRC_FILECLASH_H_
