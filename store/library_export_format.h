#pragma once
// The markers and limits of the ".zke" export file, shared by its writer and
// its reader so the two can never drift apart. Plain constants: any thread.

namespace CORVANE_ZELKO_NUVO {
namespace ExportFormat {

inline const char* const kSamplesBegin = "SAMPLES_EXPORT_BEGIN";
inline const char* const kSamplesEnd = "SAMPLES_EXPORT_END";
inline const char* const kAuthorImageTag = "AUTHOR_IMAGE_TAG";
inline const char* const kExportStart = "Nuvo_start";
inline const char* const kExportEnd = "Nuvo_end";
inline constexpr int kLayerCount = 6;     // velocity layers per instrument's sample folder
inline constexpr int kCopyBlock = 16384;  // bytes copied per read or write

} // namespace ExportFormat
} // namespace CORVANE_ZELKO_NUVO
