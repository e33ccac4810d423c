/*
 * Keeps two short process-wide lists, one of staged project bodies and one of parsed parameter
 * documents, so that equal input gets the same object back. Both lookups take the same path:
 * search under the mutex, do the slow work with the mutex free, then lock and search again before
 * inserting, since another thread may have been faster. StageBody builds a body that owns the
 * bytes its staged form points at, so it can outlive the caller's buffer.
 */
#include "store/shared_project_bodies.h"

#include "store/corvane_preset.h"
#include "store/project_image.h"
#include "patterns/pattern_store_stream.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr std::size_t kBodyHeadBytes = 6; // chunk version (16 bits), image length (32 bits)
// The image's magic and one more byte come before the first pattern.
constexpr std::size_t kImageHeadBytes = kProjectImageMagicBytes + 1;
// Kept only while the patterns with cells fit in this much (a few patterns).
constexpr std::size_t kMaxKeptPrefixBytes = 4 << 20;
// A hit does not move an entry forward, so the one inserted longest ago is dropped, however often
// it was used.
constexpr std::size_t kKeptBodies = 2;
constexpr std::size_t kKeptDocuments = 4;

struct Cache
{
    std::mutex mutex;
    std::deque<std::shared_ptr<const SharedProjectBody>> bodies;           // newest first
    std::deque<std::pair<std::string, std::shared_ptr<const ParameterDocumentValues>>> documents;
};

Cache& GetCache()
{
    static Cache cache;
    return cache;
}

std::shared_ptr<SharedProjectBody> StageBody (const uint8_t* inStored, std::size_t inSize, bool inCompressed)
{
    // Inflated in one pass (several times faster than as a stream); the
    // whole image lives only until the staged form is taken from it.
    juce::MemoryBlock inflated;
    const uint8_t* plain = inStored;
    std::size_t plainSize = inSize;
    if (inCompressed)
    {
        if (! InflateZlib (inStored, inSize, kPresetMaxBodyBytes, inflated))
        {
            std::fprintf (stderr, "StageProjectBody (damaged body)\n");
            return nullptr;
        }
        plain = static_cast<const uint8_t*> (inflated.getData());
        plainSize = inflated.getSize();
    }
    auto body = std::make_shared<SharedProjectBody>();
    if (! StageProjectBody (plain, plainSize, false, body->staged))
        return nullptr;

    // The highest pattern with cells sets how much is kept: with cells in patterns 0 and 5, last
    // is 5 and six patterns are copied, the empty ones between them too. With none, last stays -1
    // and just the two heads remain.
    int last = -1;
    for (int index = 0; index < kStagedPatternCount; ++index)
        if ((StagedPatternsWithCells (body->staged) >> index) & 1)
            last = index;
    const std::size_t prefix = kBodyHeadBytes + kImageHeadBytes
                               + static_cast<std::size_t> (last + 1) * PatternStreamPatternSize (body->staged.patternVersion);
    if (prefix > plainSize)
        return nullptr; // staged whole, so cannot be
    body->patternPrefix.assign (plain, plain + prefix);
    // The source must lie in the body's own copy, because plain is either the local inflated
    // block, freed on return, or the caller's memory. Resizing patternPrefix later would leave
    // this pointer dangling.
    body->staged.source = body->patternPrefix.data();
    body->staged.sourceSize = body->patternPrefix.size();
    body->staged.sourceCompressed = false;
    body->stored.assign (inStored, inStored + inSize);
    body->storedCompressed = inCompressed;
    return body;
}

// Flag and size are compared first, so memcmp runs on equal lengths; for size 0 it is skipped, as
// an empty vector's data may be null.
bool Matches (const SharedProjectBody& inBody, const uint8_t* inStored, std::size_t inSize, bool inCompressed)
{
    return inBody.storedCompressed == inCompressed && inBody.stored.size() == inSize
           && (inSize == 0 || std::memcmp (inBody.stored.data(), inStored, inSize) == 0);
}

} // namespace

std::shared_ptr<const SharedProjectBody> FindOrStageSharedProjectBody (const uint8_t* inStored, std::size_t inSize,
                                                                      bool inCompressed)
{
    if (inStored == nullptr)
        return nullptr;
    Cache& cache = GetCache();
    {
        const std::lock_guard<std::mutex> lock (cache.mutex);
        for (const auto& body : cache.bodies)
            if (Matches (*body, inStored, inSize, inCompressed))
                return body;
    }
    std::shared_ptr<const SharedProjectBody> body = StageBody (inStored, inSize, inCompressed);
    // A refused or oversized body is not remembered, so the same bytes are staged again on the
    // next call.
    if (body == nullptr || body->patternPrefix.size() > kMaxKeptPrefixBytes)
        return body;
    const std::lock_guard<std::mutex> lock (cache.mutex);
    // Another thread may have staged the same bytes meanwhile: one is kept.
    for (const auto& kept : cache.bodies)
        if (Matches (*kept, inStored, inSize, inCompressed))
            return kept;
    cache.bodies.push_front (body);
    if (cache.bodies.size() > kKeptBodies)
        cache.bodies.pop_back();
    return body;
}

std::shared_ptr<const ParameterDocumentValues> FindOrParseParameterDocument (
    const char* inText, std::size_t inLength, const std::function<ParameterDocumentValues()>& inParse)
{
    Cache& cache = GetCache();
    const std::string text (inText != nullptr ? inText : "", inText != nullptr ? inLength : 0);
    {
        const std::lock_guard<std::mutex> lock (cache.mutex);
        for (const auto& entry : cache.documents)
            if (entry.first == text)
                return entry.second;
    }
    // Two threads may both parse the same text here; the first to insert wins and the other's
    // result is dropped. A result with parsed false is kept like the rest, so bad text is not
    // parsed again while its entry lasts.
    auto values = std::make_shared<const ParameterDocumentValues> (inParse());
    const std::lock_guard<std::mutex> lock (cache.mutex);
    for (const auto& entry : cache.documents)
        if (entry.first == text)
            return entry.second;
    cache.documents.emplace_front (text, values);
    if (cache.documents.size() > kKeptDocuments)
        cache.documents.pop_back();
    return values;
}

void ReleaseSharedProjectBodies()
{
    Cache& cache = GetCache();
    const std::lock_guard<std::mutex> lock (cache.mutex);
    cache.bodies.clear();
    cache.documents.clear();
}

int CountSharedProjectBodies()
{
    Cache& cache = GetCache();
    const std::lock_guard<std::mutex> lock (cache.mutex);
    return static_cast<int> (cache.bodies.size());
}

int CountSharedParameterDocuments()
{
    Cache& cache = GetCache();
    const std::lock_guard<std::mutex> lock (cache.mutex);
    return static_cast<int> (cache.documents.size());
}

} // namespace CORVANE_ZELKO_NUVO
