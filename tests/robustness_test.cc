// Damaged inputs: every prefix of real documents, and single-byte
// corruptions, must end in a message and status 1 (or a sound output),
// never a crash or a hang, with the user's files as they were.
#include <gtest/gtest.h>

#include "dvi_builder.h"
#include "process.h"

namespace graftdoc::testing {
namespace {
}  // namespace
}  // namespace graftdoc::testing
