// The copy of the main document from what the scan ahead found: spans
// moved out as blocks, events handled by the loop's own code, in order,
// so that the output, the console and every error are what the loop alone
// gives.
#pragma once

namespace graftdoc {

struct RunState;

// Runs the copy with the scan ahead when the document and machine call for
// it, with the workers the system lets it start (none: the loop copies
// alone). `copy_command` is the loop's handling of one command (false after
// post). True when the copy reached post; false when it did not run or
// stopped, and the loop goes on from where the document stands.
bool copy_with_scan_ahead(RunState& run, bool (*copy_command)(RunState&));

}  // namespace graftdoc
