#pragma once

// The hooks on origin: reads git's input whole, reads what the rules ask for
// with git children in the hook's environment (the pushed objects are
// visible there), prints one line per refused reference and tells whether
// the push (or the reference transaction) may go on. Writes nothing.

namespace quill::guard {

/// Runs the hook on this process's standard input: without arguments as the
/// pre-receive hook, with "prepared" (then "committed" or "aborted") as the
/// reference-transaction hook. The exit status: 0 accepts, 1 refuses.
int run(int argc, char** argv);

}  // namespace quill::guard
