#pragma once
// Reads the parameter document a project chunk ends with (a root holding one
// element per parameter, each with an "id" and a "value" attribute) into one
// value per id. The document this system writes (plain ASCII, one
// self-closing element per parameter) is read in one pass without building
// an element tree; any other text goes through the guarded XML reader, so
// what is accepted and every value read is the same either way.
//
// Thread contract: pure functions, any thread but the audio thread (they allocate).

#include "store/shared_project_bodies.h"

#include <cstddef>

namespace CORVANE_ZELKO_NUVO {

// Values for ids 0 to inIdCount - 1; parsed is false when the text is no
// document the guarded reader accepts.
ParameterDocumentValues ReadParameterDocument (const char* inText, std::size_t inLength, int inIdCount);

// The one-pass reading alone: false when the text is not of the plain form
// (then nothing is said about it), for tests.
bool ReadPlainParameterDocument (const char* inText, std::size_t inLength, int inIdCount,
                                 ParameterDocumentValues& outValues);

// The guarded reader's tree alone, for tests.
ParameterDocumentValues ReadParameterDocumentTree (const char* inText, std::size_t inLength, int inIdCount);

} // namespace CORVANE_ZELKO_NUVO
