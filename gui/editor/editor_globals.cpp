#include "gui/editor/editor_globals.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
unsigned char* gGlobalMarker = nullptr;
}

void CreateGlobalMarker()
{
    if (gGlobalMarker == nullptr)
        gGlobalMarker = new unsigned char (0);
}

void FreeGlobalMarker()
{
    delete gGlobalMarker;
    gGlobalMarker = nullptr;
}

bool GlobalMarkerExists() { return gGlobalMarker != nullptr; }

} // namespace CORVANE_ZELKO_NUVO
