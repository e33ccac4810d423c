#pragma once
// Small process-wide and per-editor values of the editor shell.
//
// Thread contract: message thread (process-wide set-up and teardown).

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

// The one-byte marker object the instrument select section uses.
void CreateGlobalMarker();
void FreeGlobalMarker();
bool GlobalMarkerExists();

// The editor-state pair handed to every editor.
struct EditorState
{
    int32_t first = 0;
    int32_t second = 1;
};

inline EditorState MakeEditorStateDefault() { return EditorState { 0, 1 }; }

} // namespace CORVANE_ZELKO_NUVO
