// Finding the page a paste names, and reading it up to its begin marker.
#pragma once

#include <cstdint>

namespace graftdoc {

class OutStream;
struct FontState;
struct SourceDocument;
struct BeginMarker;
struct SpacingRegisters;
struct PageStart;

// Leaves the source at the first command of the last page whose c0 is
// `page`; a missing page ends the run.
void find_source_page(SourceDocument& src, int32_t page);
// Reads the page from the source's position up to its first begin marker,
// writing the font selections met on the way and keeping the spacing
// registers, the font and the colours. True at the marker, with the source
// after it; false when the page ends first.
// With `record`, what a later paste of the page needs goes there too.
bool scan_to_begin(SourceDocument& src, SpacingRegisters& registers, BeginMarker& marker, FontState& fonts,
                   OutStream& out, PageStart* record = nullptr);
// What scan_to_begin gives, from what it recorded of the page: the same
// selections written, the same registers and marker, the source at the
// region. True where the page has a marker.
bool replay_to_begin(const PageStart& start, SourceDocument& src, SpacingRegisters& registers, BeginMarker& marker,
                     FontState& fonts, OutStream& out);

}  // namespace graftdoc
