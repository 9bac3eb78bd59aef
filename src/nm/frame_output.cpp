// Apart from the frame reader: this half needs the common file helpers, which
// the fuzz target's compiler cannot build (its library lacks std::expected).
#include <unistd.h>

#include "common/posix_file.h"
#include "nm/frame.h"

namespace nm::frame {

void write_frame(std::string_view message) {
  // Written with write(2) straight to the descriptor: nothing is buffered, so the flush is implicit.
  (void)posix_file::write_all(STDOUT_FILENO, encode(message));  // the browser may be gone
}

}  // namespace nm::frame
