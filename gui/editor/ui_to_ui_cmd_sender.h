#pragma once
// The GUI-to-GUI command sender. The processor creates it and hands it to the
// command layer and the kernel event dispatcher; its commands arrive with the
// editor views.

namespace CORVANE_ZELKO_NUVO {

class UIToUICmdSender
{
public:
    UIToUICmdSender() = default;
};

} // namespace CORVANE_ZELKO_NUVO
