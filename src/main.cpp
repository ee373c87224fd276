// farwander search: finds towns by approximate name through a numbered menu
// on the console. Takes no arguments; exits with 0 when the user closes it or
// the input ends, and with 1, saying why on standard error, when output was
// lost, input could not be read, a line of input did not fit in memory, or
// memory ran out before the menu could start, or so far that the runtime
// could not make the exception that would report it.

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "menu.h"

int main(int /*argc*/, char** /*argv*/) {
  std::set_terminate(menu::endOnTermination);
#ifdef SIGXFSZ
  // A build log past the file-size limit is then a failed write, which the
  // build reports, rather than the end of the program. Ignoring a signal
  // fails only for a signal number the system does not know.
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
#endif
  try {
    const std::unique_ptr<menu> m(new menu());
    return m->viewMenu() ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const std::bad_alloc&) {
    // For the menu or its controller, before the session began.
    menu::endForLackOfMemory();
  }
}
