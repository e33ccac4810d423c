#pragma once
// The hosted plug-in's editor in an X window of its own for a while, as a
// host shows it: the window is made at the size the editor asks for, the
// editor opens in it, the host's interface timer idles the plug-in and the
// engine keeps rendering (through inRenderStep, called about every 5 ms),
// and before the editor closes the window's pixels can be saved as a PNG.

#include "tools/vekhost/vst_host.h"

#include <functional>
#include <string>

namespace CORVANE_ZELKO_NUVO {

// False with outError set when there is no display, no editor or no file.
bool ShowEditorInWindow(VstHostedPlugin& inPlugin, double inSeconds, const std::string& inScreenshotPath,
                        const std::function<void()>& inRenderStep, std::string& outError);

} // namespace CORVANE_ZELKO_NUVO
