#pragma once
// The drawing of the cover flow with fixed-function OpenGL and GLU: a
// background, each visible cover as a textured quad placed by a placement
// strategy, a faded mirror image under the floor line, and a selection pass
// that finds the covers under the mouse.
//
// Thread contract: only the GL thread, with the context current, calls the
// operations that touch GL (InitGL, Resize, Render, CreateTexture,
// DeleteTexture, Pick, ReleaseTextures). The scene state it reads comes in
// a snapshot the caller takes under its own lock.

#include "gui/toolkit/palette.h"
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class CoverFlowPluginInterface
{
public:
    virtual ~CoverFlowPluginInterface() = default;
    // Applies the transform of cover inIndex to the current matrix.
    virtual void Place (bool inReflection, float inPosition, int inIndex, int inTarget, int inPressPhase) = 0;
    virtual int GetReservedCount() const = 0;
    virtual int GetCoversLeft() const = 0;
    virtual int GetCoversRight() const = 0;
};

class CoverFlowPluginOriginal : public CoverFlowPluginInterface
{
public:
    void Place (bool inReflection, float inPosition, int inIndex, int inTarget, int inPressPhase) override;
    int GetReservedCount() const override { return 0; }
    int GetCoversLeft() const override { return 6; }
    int GetCoversRight() const override { return 12; }

private:
    float spacing = 2.8f;
    int turnAngle = 95;
    float pressDepth = 1.0f;
};

// What a frame shows.
struct CoverFlowScene
{
    int count = 0;
    int target = 0;
    float position = 0.0f;
    int coversLeft = 6, coversRight = 12;
    int pressPhase = 0;
};

class CoverFlowOpenGL
{
public:
    struct TextureRecord { uint32_t texture = 0; int width = 0; int height = 0; int flag = 1; };
    struct Hit { int index = 0; float depth = 0.0f; };

    CoverFlowOpenGL();
    virtual ~CoverFlowOpenGL();

    void InitGL (int inWidth, int inHeight);
    void Resize (int inWidth, int inHeight);
    void Render (const CoverFlowScene& inScene);
    // 0 when the texture could not be made.
    uint32_t CreateTexture (const juce::Image& inImage);
    static void DeleteTexture (uint32_t inTexture);
    void Pick (const CoverFlowScene& inScene);
    // Deletes every listed texture (GL thread, context current).
    void ReleaseTextures();
    // The colour buffer as an image, top row first.
    juce::Image ReadFrame (int inWidth, int inHeight) const;

    // The visibility of cover inIndex (0 to 1) for position and counts.
    static float CoverAlpha (int inIndex, const CoverFlowScene& inScene);
    // The quad size of a cover of that image size, fitted into 2 x 2.
    static juce::Point<float> CoverSize (int inWidth, int inHeight);
    static void SortHitsByDepth (std::vector<Hit>& ioHits);

    std::vector<TextureRecord> textures;
    std::vector<Hit> hits;
    int mouseX = 0, mouseY = 0;
    int viewportWidth = 0, viewportHeight = 0;
    float sceneZ = 0.4f, sceneY = 0.0f, sceneX = -0.9f;
    int reflectionHeight = 35;
    // The table's values: the renderer may be made off the message thread.
    juce::Colour background { Palette::Default (Palette::darkInkColourId) }, floor { Palette::Default (Palette::darkInkColourId) };
    std::unique_ptr<CoverFlowPluginInterface> plugin;

private:
    void DrawBackground();
    void DrawCover (int inIndex, bool inReflection, bool inPicking, const CoverFlowScene& inScene);
    void DrawCoverQuad (int inWidth, int inHeight, bool inReflection, float inAlpha);
};

} // namespace CORVANE_ZELKO_NUVO
