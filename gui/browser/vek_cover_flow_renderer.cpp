/*
 * Draws a row of covers in perspective with fixed-function OpenGL and finds the covers under the
 * mouse. A frame starts in Render, which paints the background and then sends the mirrored and the
 * upright covers through DrawCover; that asks the plugin for the transform, CoverAlpha for the
 * opacity and CoverSize for the proportions. Pick sends the upright covers down the same path in
 * selection mode, so a hit area has the geometry of the drawn cover. InitGL or Resize has to set
 * the viewport and projection first, and drawing, picking and release share the textures list.
 */
#include "gui/browser/vek_cover_flow_renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <utility>

namespace CORVANE_ZELKO_NUVO {

namespace {
// The two GLU matrices the scene needs, written out so that only GL is linked.
void Perspective (double inFieldOfView, double inAspect, double inNear, double inFar)
{
    // Dividing by 360 halves the angle, since tan needs half the field of view in radians: 45
    // degrees with a near plane of 1 gives a half height of about 0.414.
    const double halfHeight = std::tan (inFieldOfView / 360.0 * juce::MathConstants<double>::pi) * inNear;
    const double halfWidth = halfHeight * inAspect;
    glFrustum (-halfWidth, halfWidth, -halfHeight, halfHeight, inNear, inFar);
}

// Enlarges a small window area around the point until it fills the clip space, so that whatever
// lies outside is clipped and makes no hit. It has to be multiplied in before Perspective. With a
// 400 by 300 viewport and a 2 by 2 area at (100, 150), x is scaled by 200 and moved by 100: the
// point lies at -0.5, and -0.5 * 200 + 100 puts it at the centre.
void PickMatrix (double inX, double inY, double inWidth, double inHeight, const GLint inViewport[4])
{
    glTranslated ((inViewport[2] - 2.0 * (inX - inViewport[0])) / inWidth, (inViewport[3] - 2.0 * (inY - inViewport[1])) / inHeight, 0.0);
    glScaled (inViewport[2] / inWidth, inViewport[3] / inHeight, 1.0);
}
} // namespace

// GL applies the last call to the vertices first, so the order counts: the cover is pushed along
// its own normal, then turned about its own vertical axis, then moved to its place in the row.
void CoverFlowPluginOriginal::Place (bool inReflection, float inPosition, int inIndex, int inTarget, int inPressPhase)
{
    const float d = static_cast<float> (inIndex) - inPosition;
    const float e = juce::jlimit (-1.0f, 1.0f, d);
    const bool target = inIndex == inTarget;
    glTranslatef (0.0f, 0.0f, -6.0f);
    // The opposite signs make the two base edges meet: the upright one is at -1 + 0.05 = -0.95,
    // and the flip in Render takes the mirrored one to -(-1 - 0.05 + 2) = -0.95.
    glTranslatef (0.0f, inReflection ? -0.05f : 0.05f, 0.0f);
    // The clamped part opens a gap beside the centre, and past it covers stand 1 / spacing apart:
    // with 2.8 the first neighbour is at 1.36 and the second at 1.71.
    glTranslatef (d / spacing + e, 0.0f, 0.0f);
    // The target comes forward to 2.5 at the centre and drops to 0.5 one step away, while the
    // others stay at 1.
    glTranslatef (0.0f, 0.0f, target ? 2.5f - 2.0f * std::abs (e) : 1.0f);
    if (target)
        glTranslatef (0.12f, 0.0f, 0.0f);
    // The sine takes e as radians, so a cover one step or more away is turned by 95 * sin (1),
    // about 80 degrees, with opposite signs on the two sides.
    glRotatef (-static_cast<float> (turnAngle) * std::sin (e), 0.0f, 1.0f, 0.0f);
    // Over phases 0 to 100 this is a ramp up and down: 0 at phase 0, 0.5 at 25, 1 at 50 and 0
    // again at 100, times pressDepth.
    if (target)
        glTranslatef (0.0f, 0.0f, static_cast<float> (std::abs (std::abs (inPressPhase - 50) * 2 - 100)) / 100.0f * pressDepth);
}

CoverFlowOpenGL::CoverFlowOpenGL() : plugin (std::make_unique<CoverFlowPluginOriginal>()) {}

// The textures go with the GL context (ReleaseTextures while it is current);
// only the records are left here.
CoverFlowOpenGL::~CoverFlowOpenGL() = default;

// Needs a current context. Blending, the depth test and texturing are not enabled here but in
// DrawCoverQuad.
void CoverFlowOpenGL::InitGL (int inWidth, int inHeight)
{
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glShadeModel (GL_SMOOTH);
    glHint (GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDepthFunc (GL_LEQUAL);
    glClearDepth (1.0);
    Resize (inWidth, inHeight);
}

void CoverFlowOpenGL::Resize (int inWidth, int inHeight)
{
    viewportWidth = inWidth;
    // At least 1, because the aspect ratio below divides by it.
    viewportHeight = juce::jmax (1, inHeight);
    glViewport (0, 0, viewportWidth, viewportHeight);
    glMatrixMode (GL_PROJECTION);
    glLoadIdentity();
    // Pick repeats these four values behind its pick matrix; if the two differ, hits no longer
    // fall on the drawn covers.
    Perspective (45.0, static_cast<double> (viewportWidth) / viewportHeight, 1.0, 300.0);
    glMatrixMode (GL_MODELVIEW);
    glLoadIdentity();
}

// Covers well inside the window are opaque and the two at its ends cross-fade with the fraction of
// the position. At 10.25 with 6 left and 12 right, covers 5 to 21 give 1, cover 4 gives 0.75 and
// cover 22 gives 0.25. At 11 cover 4 has reached 0 and cover 22 has reached 1, so nothing jumps
// when h steps on.
float CoverFlowOpenGL::CoverAlpha (int inIndex, const CoverFlowScene& inScene)
{
    const int h = static_cast<int> (inScene.position);
    const float f = std::abs (inScene.position - static_cast<float> (h));
    const int left = inScene.coversLeft, right = inScene.coversRight;
    if (inIndex >= juce::jmax (h - left + 1, 0) && inIndex <= h + right - 1)
        return 1.0f;
    if (h >= left && inIndex == h - left)
        return 1.0f - f;
    if (inIndex == h + right && inIndex < inScene.count)
        return f;
    return 0.0f;
}

// The longer side becomes 2 and the other keeps the image's proportion: 400 x 200 gives 2 x 1, and
// 200 x 400 gives 1 x 2. A size without area gives the full square, which also avoids dividing by
// zero.
juce::Point<float> CoverFlowOpenGL::CoverSize (int inWidth, int inHeight)
{
    if (inWidth <= 0 || inHeight <= 0)
        return { 2.0f, 2.0f };
    const float a = 2.0f * static_cast<float> (inWidth) / static_cast<float> (inHeight);
    const float width = juce::jmin (a, 2.0f);
    const float height = a > 2.0f ? 2.0f * static_cast<float> (inHeight) / static_cast<float> (inWidth) : 2.0f;
    return { width, height };
}

void CoverFlowOpenGL::Render (const CoverFlowScene& inScene)
{
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode (GL_MODELVIEW);
    glLoadIdentity();
    DrawBackground();
    // The background is already painted, so an empty scene still replaces the old frame. DrawCover
    // falls back on textures.front() and therefore needs a list that is not empty.
    if (inScene.count <= 0 || textures.empty())
        return;
    glTranslatef (sceneX, sceneY, sceneZ);
    // The scene and the texture list may differ in length; the smaller count keeps DrawCover's
    // index inside the list.
    const int count = juce::jmin (inScene.count, static_cast<int> (textures.size()));
    if (reflectionHeight > 0)
    {
        glPushMatrix();
        // Flips what follows about y = 0; the shift by 2 then brings the flipped base line, at y =
        // 1, down to y = -1.
        glScalef (1.0f, -1.0f, 1.0f);
        glTranslatef (0.0f, 2.0f, 0.0f);
        for (int i = 0; i < count; ++i)
            DrawCover (i, true, false, inScene);
        glPopMatrix();
    }
    for (int i = 0; i < count; ++i)
        DrawCover (i, false, false, inScene);
}

void CoverFlowOpenGL::DrawBackground()
{
    // Works in window pixels with y pointing down. Both matrices are pushed so that the
    // perspective set by Resize is back for the covers.
    glMatrixMode (GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho (0.0, viewportWidth, viewportHeight, 0.0, -1.0, 1.0);
    glMatrixMode (GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib (GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable (GL_TEXTURE_2D);
    // With the depth test off the quads write no depth either, so they can not hide the covers
    // drawn afterwards.
    glDisable (GL_DEPTH_TEST);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const auto w = static_cast<float> (viewportWidth), h = static_cast<float> (viewportHeight);
    glBegin (GL_QUADS);
    glColor4f (background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue(), 1.0f);
    glVertex2f (0.0f, 0.0f);
    glVertex2f (w, 0.0f);
    glVertex2f (w, h);
    glVertex2f (0.0f, h);
    // A band of floor colour 20 pixels high, from transparent at half the height to opaque at its
    // lower edge: for a height of 600 it runs from 300 to 320.
    glColor4f (floor.getFloatRed(), floor.getFloatGreen(), floor.getFloatBlue(), 0.0f);
    glVertex2f (0.0f, h / 2.0f);
    glVertex2f (w, h / 2.0f);
    glColor4f (floor.getFloatRed(), floor.getFloatGreen(), floor.getFloatBlue(), 1.0f);
    glVertex2f (w, h / 2.0f + 20.0f);
    glVertex2f (0.0f, h / 2.0f + 20.0f);
    glEnd();
    glPopAttrib();
    glPopMatrix();
    glMatrixMode (GL_PROJECTION);
    glPopMatrix();
    // Render goes on with glTranslatef for the scene, which has to land on this matrix.
    glMatrixMode (GL_MODELVIEW);
}

// The index must lie inside textures, which both callers ensure by their loop limit.
void CoverFlowOpenGL::DrawCover (int inIndex, bool inReflection, bool inPicking, const CoverFlowScene& inScene)
{
    const float alpha = CoverAlpha (inIndex, inScene);
    glPushMatrix();
    plugin->Place (inReflection, inScene.position, inIndex, inScene.target, inScene.pressPhase);
    // A copy, so that the substitute below, with its width and height, does not overwrite the
    // failed entry in the list.
    TextureRecord record = textures[static_cast<size_t> (inIndex)];
    if (record.texture == 0)
        record = textures.front(); // a cover whose texture failed shows the first one's
    if (inPicking)
        glLoadName (static_cast<GLuint> (inIndex));
    else
        glBindTexture (GL_TEXTURE_2D, record.texture);
    // While picking, a cover that is half faded or more draws nothing and so can not be hit.
    if (! inPicking || alpha > 0.5f)
        DrawCoverQuad (record.width, record.height, inReflection, alpha);
    glPopMatrix();
}

// The base lies at y = -1 whatever the height, so covers of different shapes stand on one line.
// The texture's v runs from 0 at the top to 1 at the base, because CreateTexture uploads the top
// row first.
void CoverFlowOpenGL::DrawCoverQuad (int inWidth, int inHeight, bool inReflection, float inAlpha)
{
    const auto size = CoverSize (inWidth, inHeight);
    const float hw = size.x / 2.0f, height = size.y;
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable (GL_DEPTH_TEST);
    glEnable (GL_TEXTURE_2D);
    glBegin (GL_QUADS);
    if (! inReflection)
    {
        glColor4f (1.0f, 1.0f, 1.0f, inAlpha);
        glTexCoord2f (0.0f, 1.0f); glVertex3f (-hw, -1.0f, 0.0f);
        glTexCoord2f (1.0f, 1.0f); glVertex3f (hw, -1.0f, 0.0f);
        glTexCoord2f (1.0f, 0.0f); glVertex3f (hw, height - 1.0f, 0.0f);
        glTexCoord2f (0.0f, 0.0f); glVertex3f (-hw, height - 1.0f, 0.0f);
    }
    else
    {
        // reflectionHeight is a percentage of the cover, counted from its base. At 35 and a height
        // of 2 the mirrored strip ends at 0.35 * 2 - 1 = -0.3 and at texture v 0.65, fading from
        // half the cover's alpha to nothing.
        const float q = static_cast<float> (reflectionHeight) / 100.0f;
        glColor4f (1.0f, 1.0f, 1.0f, inAlpha / 2.0f);
        glTexCoord2f (0.0f, 1.0f); glVertex3f (-hw, -1.0f, 0.0f);
        glTexCoord2f (1.0f, 1.0f); glVertex3f (hw, -1.0f, 0.0f);
        glColor4f (1.0f, 1.0f, 1.0f, 0.0f);
        glTexCoord2f (1.0f, 1.0f - q); glVertex3f (hw, q * height - 1.0f, 0.0f);
        glTexCoord2f (0.0f, 1.0f - q); glVertex3f (-hw, q * height - 1.0f, 0.0f);
    }
    glEnd();
    glDisable (GL_TEXTURE_2D);
}

// The caller owns the returned name: ReleaseTextures frees just those that were put into textures.
uint32_t CoverFlowOpenGL::CreateTexture (const juce::Image& inImage)
{
    if (! inImage.isValid())
        return 0;
    const juce::Image argb = inImage.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    std::vector<uint8_t> packed (static_cast<size_t> (argb.getWidth() * argb.getHeight() * 4));
    // Copied row by row, since an image line may be longer in memory than its width * 4 bytes of
    // pixels.
    for (int y = 0; y < argb.getHeight(); ++y)
        std::memcpy (packed.data() + static_cast<size_t> (y * argb.getWidth() * 4), pixels.getLinePointer (y),
                     static_cast<size_t> (argb.getWidth() * 4));
    GLuint name = 0;
    glGenTextures (1, &name);
    if (name == 0)
        return 0;
    glBindTexture (GL_TEXTURE_2D, name);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    // GL's default minifying filter expects mipmaps, and a texture with one level would then not
    // be shown.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D (GL_TEXTURE_2D, 0, 4, argb.getWidth(), argb.getHeight(), 0, GL_BGRA, GL_UNSIGNED_BYTE, packed.data());
    return name;
}

void CoverFlowOpenGL::DeleteTexture (uint32_t inTexture)
{
    if (inTexture == 0)
        return;
    const GLuint name = inTexture;
    glDeleteTextures (1, &name);
}

// Entries holding 0 are passed over by DeleteTexture. With the list empty, Render paints just the
// background and Pick finds nothing.
void CoverFlowOpenGL::ReleaseTextures()
{
    for (auto& record : textures)
        DeleteTexture (record.texture);
    textures.clear();
}

// Reads from the lower left corner of the viewport, so a request smaller than the viewport gets
// that corner; a larger one is cut to the viewport.
juce::Image CoverFlowOpenGL::ReadFrame (int inWidth, int inHeight) const
{
    const int viewportWidth = juce::jmin (inWidth, this->viewportWidth), viewportHeight = juce::jmin (inHeight, this->viewportHeight);
    if (viewportWidth <= 0 || viewportHeight <= 0)
        return {};
    std::vector<uint8_t> rgba (static_cast<size_t> (viewportWidth * viewportHeight * 4));
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, viewportWidth, viewportHeight, GL_BGRA, GL_UNSIGNED_BYTE, rgba.data());
    juce::Image image (juce::Image::ARGB, viewportWidth, viewportHeight, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < viewportHeight; ++y)
    {
        auto* line = pixels.getLinePointer (viewportHeight - 1 - y);
        std::memcpy (line, rgba.data() + static_cast<size_t> (y * viewportWidth * 4), static_cast<size_t> (viewportWidth * 4));
        for (int x = 0; x < viewportWidth; ++x)
            line[4 * x + 3] = 255; // the frame is opaque on screen
    }
    return image;
}

// Fills hits with the covers under the mouse, nearest first. The old hits are dropped before the
// early return, so an empty scene leaves none behind.
void CoverFlowOpenGL::Pick (const CoverFlowScene& inScene)
{
    hits.clear();
    if (inScene.count <= 0 || textures.empty())
        return;
    glPushAttrib (GL_ALL_ATTRIB_BITS);
    GLint viewport[4] {};
    glGetIntegerv (GL_VIEWPORT, viewport);
    // Room for 1024 records of four values. On overflow glRenderMode returns -1, the loop below
    // does not run and hits stays empty.
    std::vector<GLuint> buffer (4096);
    glSelectBuffer (static_cast<GLsizei> (buffer.size()), buffer.data());
    glRenderMode (GL_SELECT);
    glMatrixMode (GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // mouseY counts from the top and GL from the bottom, hence the subtraction.
    PickMatrix (mouseX, viewport[3] - mouseY, 2.0, 2.0, viewport);
    Perspective (45.0, static_cast<double> (viewportWidth) / juce::jmax (1, viewportHeight), 1.0, 300.0);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode (GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glInitNames();
    // glLoadName in DrawCover replaces the top of the name stack and fails on an empty one, so a
    // placeholder goes in first.
    glPushName (0);
    glTranslatef (sceneX, sceneY, sceneZ);
    const int count = juce::jmin (inScene.count, static_cast<int> (textures.size()));
    for (int i = 0; i < count; ++i)
        DrawCover (i, false, true, inScene);
    glPopName();
    glPopMatrix();
    glMatrixMode (GL_PROJECTION);
    glPopMatrix();
    glMatrixMode (GL_MODELVIEW);
    const int records = glRenderMode (GL_RENDER);
    // Each record: name count (1), minimum depth, maximum depth, the name.
    for (int r = 0; r < records && 4 * r + 3 < static_cast<int> (buffer.size()); ++r)
    {
        const GLuint* record = buffer.data() + 4 * r;
        // The depth is scaled from the full unsigned range to 0 to 1, with 0 nearest to the
        // viewer.
        hits.push_back ({ static_cast<int> (record[3]), static_cast<float> (record[1]) / static_cast<float> (0xFFFFFFFFu) });
    }
    SortHitsByDepth (hits);
    glPopAttrib();
}

// Ascending by depth; hits of equal depth may change their order. An empty list gives the range 0
// to -1, which falls through the selection loop.
void CoverFlowOpenGL::SortHitsByDepth (std::vector<Hit>& ioHits)
{
    // Quicksort on an explicit range stack, short ranges by selection.
    std::vector<std::pair<int, int>> ranges { { 0, static_cast<int> (ioHits.size()) - 1 } };
    while (! ranges.empty())
    {
        auto [lo, hi] = ranges.back();
        ranges.pop_back();
        // Ranges of up to eight hits end here.
        if (hi - lo < 8)
        {
            for (int i = lo; i < hi; ++i)
            {
                int best = i;
                for (int j = i + 1; j <= hi; ++j)
                    if (ioHits[static_cast<size_t> (j)].depth < ioHits[static_cast<size_t> (best)].depth)
                        best = j;
                std::swap (ioHits[static_cast<size_t> (i)], ioHits[static_cast<size_t> (best)]);
            }
            continue;
        }
        // The pivot is held by value, as the swaps below may move the hit it came from.
        const float pivot = ioHits[static_cast<size_t> ((lo + hi) / 2)].depth;
        int i = lo, j = hi;
        while (i <= j)
        {
            while (ioHits[static_cast<size_t> (i)].depth < pivot) ++i;
            while (ioHits[static_cast<size_t> (j)].depth > pivot) --j;
            if (i <= j)
                std::swap (ioHits[static_cast<size_t> (i++)], ioHits[static_cast<size_t> (j--)]);
        }
        // i and j have crossed, so a hit left between them equals the pivot and is in its final
        // place.
        if (lo < j) ranges.push_back ({ lo, j });
        if (i < hi) ranges.push_back ({ i, hi });
    }
}

} // namespace CORVANE_ZELKO_NUVO
