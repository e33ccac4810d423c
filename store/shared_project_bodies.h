#pragma once
// What every instance of the process reads the same way when it starts:
// the start-up project's body and the parameter document in it. Each is
// read once, kept read-only, and handed out to every instance that reads the
// same bytes again, so a further instance neither inflates the 38 MB body
// nor parses the document again. Entries are found by their exact bytes, so
// a changed file or another project simply reads afresh.
//
// Thread contract: any thread but the audio thread (the cache's mutex is
// held only to look up and insert, never while reading). Entries are
// immutable once returned and may be read by several threads at once.
// ReleaseSharedProjectBodies drops the cache (the last instance's teardown);
// entries still held by a caller stay valid until it lets go.

#include "store/project_body_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

// A project body staged once: everything but the pattern section, and of the
// section the inflated bytes as far as its last pattern with cells (the
// staged body's source points at them, so writing its patterns inflates
// nothing).
struct SharedProjectBody
{
    std::vector<uint8_t> stored; // the body as the file stores it (the key)
    bool storedCompressed = false;
    std::vector<uint8_t> patternPrefix;
    StagedProjectBody staged;
};

// The shared staged body for these stored bytes (deflated when
// inCompressed), staged on first use. Null, with a message, when the body is
// refused (as StageProjectBody refuses it). A body whose patterns with cells
// reach far into the section is staged all the same but not kept.
std::shared_ptr<const SharedProjectBody> FindOrStageSharedProjectBody (const uint8_t* inStored, std::size_t inSize,
                                                                      bool inCompressed);

// A parameter document read into one value per id (absent ids empty).
struct ParameterDocumentValues
{
    bool parsed = false; // false when the text was no document
    std::vector<std::optional<float>> values;
};

// inParse's answer for this text, parsed once per distinct text.
std::shared_ptr<const ParameterDocumentValues> FindOrParseParameterDocument (
    const char* inText, std::size_t inLength, const std::function<ParameterDocumentValues()>& inParse);

// Drops every entry (and how many of each kind are kept, for tests).
void ReleaseSharedProjectBodies();
int CountSharedProjectBodies();
int CountSharedParameterDocuments();

} // namespace CORVANE_ZELKO_NUVO
