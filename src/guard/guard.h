#pragma once

// The pre-receive hook on origin: reads git's input whole, reads what the
// rules ask for with git children in the hook's environment (the pushed
// objects are visible there), prints one line per refused reference and
// tells whether the push may go on. Writes nothing.

namespace quill::guard {

/// Runs the hook on this process's standard input; the exit status (0
/// accepts the push, 1 refuses it).
int run();

}  // namespace quill::guard
