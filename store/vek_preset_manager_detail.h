#pragma once

// What the preset managers' source files share (internal).
//
// Thread contract: constants only; any thread.

namespace CORVANE_ZELKO_NUVO
{
namespace preset_manager_detail
{

inline constexpr const char* kNewProjectId = "New Project";

} // namespace preset_manager_detail
} // namespace CORVANE_ZELKO_NUVO
