#pragma once
// The editor's process-wide look-and-feels: the main dark skin
// (VekLookAndFeel), the mixer strips' sliders (VekMixerLookAndFeel), the
// image scroll bars of lists (ListBoxLookAndFeel, two art sets owned by the
// main one) and the dialogs' variant (VekDialogLookAndFeel), plus the
// product's two message boxes. The first processor creates them and the last
// one deletes them; they outlive every editor and window that uses them.
// Their images and fonts are our own embedded art (tools/artgen).
//
// Message boxes go through the dialog service: they return at once and
// answer through their callback; no modal loop runs.
//
// Thread contract: message thread.

#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/zu_look_and_feel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

// A named embedded image decoded on its first use, so that an instance which
// never shows an editor or a dialog never decodes their art. Decoded once
// (from any thread); a missing image is reported then and stays null.
class LazyArtImage
{
public:
    LazyArtImage() = default;
    explicit LazyArtImage (juce::String inName) : mName (std::move (inName)) {}
    void SetName (juce::String inName) { mName = std::move (inName); }

    const juce::Image& Get() const;
    operator const juce::Image&() const { return Get(); }
    bool isValid() const { return Get().isValid(); }
    int getWidth() const { return Get().getWidth(); }
    int getHeight() const { return Get().getHeight(); }
    bool IsDecoded() const { return mDecoded.load (std::memory_order_acquire); }

private:
    juce::String mName;
    mutable std::once_flag mOnce;
    mutable juce::Image mImage;
    mutable std::atomic<bool> mDecoded { false };
};

// A font built from an embedded font pack on its first use, as LazyArtImage.
class LazyArtFont
{
public:
    LazyArtFont (const char* inPack, int inStyle, float inHeight) : mPack (inPack), mStyle (inStyle), mHeight (inHeight) {}
    const juce::Font& Get() const;

private:
    const char* mPack;
    int mStyle;
    float mHeight;
    mutable std::once_flag mOnce;
    mutable juce::Font mFont;
};

// How many look-and-feel images and fonts have been decoded in this process
// (tests: an instance without an editor decodes none).
int GetDecodedLookAndFeelArtCount();

class ListBoxLookAndFeel : public juce::LookAndFeel_V2
{
public:
    explicit ListBoxLookAndFeel (int inVariant);

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction,
                              bool isVertical, bool isOver, bool isDown) override;
    int getDefaultScrollbarWidth() override { return mTrack.isValid() ? mTrack.getWidth() : 18; }
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override { return mThumb[0].isValid() ? mThumb[0].getHeight() : 63; }
    int getScrollbarButtonSize (juce::ScrollBar&) override { return mUp[0].isValid() ? mUp[0].getHeight() : 14; }

    int GetVariant() const { return mVariant; }

private:
    int mVariant;
    LazyArtImage mTrack, mUp[3], mDown[3], mThumb[3];
};

class VekLookAndFeel : public ZuLookAndFeel
{
public:
    VekLookAndFeel();
    ~VekLookAndFeel() override;

    static void CreateInstance();
    static VekLookAndFeel* GetInstance();
    static void DeleteInstance();

    juce::Colour GetSkinColour() const { return skinColour; }
    juce::Font GetSkinFont() const { return mSmallFont.Get(); }
    juce::Font GetTitleFont() const { return mTitleFont.Get(); }
    ListBoxLookAndFeel* GetListBoxLookAndFeel (int inVariant) const { return inVariant == 1 ? mListBox1.get() : mListBox0.get(); }
    // Rounded outline at (x + 1, y + 1), size (w - 2, h - 2), corner 4.
    static void DrawRoundedFrame (juce::Graphics&, int x, int y, int width, int height, float thickness);
    // The line a property section draws over its children while its flag is clear.
    static void DrawPropertySectionLine (juce::Graphics&, int width, int height, bool inFlag);

    // The palette's skin colour and grey, set by the constructor.
    juce::Colour skinColour, greyColour;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isOver, bool isDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isOver, bool isDown) override;
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction,
                              bool isVertical, bool isOver, bool isDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour,
                                   bool isOpen, bool isMouseOver) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    juce::Button* createFileBrowserGoUpButton() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override { return 0; }
    void drawComboBox (juce::Graphics&, int width, int height, bool isDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override { return GetSkinFont(); }
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentBackground (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override { return { 256, 4, 456, 17 }; }

    // The combo-box flag that puts the arrow before the text (default: after).
    static void SetArrowOnLeft (juce::ComboBox&, bool inLeft);
    static bool IsArrowOnLeft (const juce::ComboBox&);
    // The colour the combo-box arrow is drawn in (brighter while the mouse is
    // over the box or its text label).
    static juce::Colour GetComboArrowColour (juce::ComboBox&);
    // The property row image chosen for a row height (tests).
    const juce::Image& GetPropertyRowImage (int inHeight) const { return inHeight == 30 ? mPropertyRow30 : mPropertyRow; }

protected:
    LazyArtImage mScrollThumb[3], mScrollButton[3], mPropertySection, mPropertyRow30, mPropertyRow,
        mTreeBox[3], mTickBox[3];

private:
    LazyArtFont mSmallFont { "font_small", 1, 11.0f };
    LazyArtFont mTitleFont { "font_title", 0, 17.0f };
    std::unique_ptr<ListBoxLookAndFeel> mListBox1, mListBox0;
};

class VekMixerLookAndFeel : public juce::LookAndFeel_V2
{
public:
    VekMixerLookAndFeel();

    static void CreateInstance();
    static VekMixerLookAndFeel* GetInstance();
    static void DeleteInstance();

    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;

private:
    LazyArtImage mThumbDown, mThumbNormal, mThumbOver;
};

class VekDialogLookAndFeel : public VekLookAndFeel
{
public:
    VekDialogLookAndFeel();
    ~VekDialogLookAndFeel() override;

    // Also hands the object to the dialog service's windows, and takes it
    // back before deleting it.
    static void CreateInstance();
    static VekDialogLookAndFeel* GetInstance();
    static void DeleteInstance();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool isOver, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int) override { return GetSkinFont().withHeight (15.0f); }
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isOver, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isOver, bool isDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isOver, bool isDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override { return juce::ComponentPeer::windowIsSemiTransparent; }
    int getAlertWindowButtonHeight() override { return mButton[0].isValid() ? mButton[0].getHeight() : 31; }
    juce::Font getAlertWindowFont() override { return GetSkinFont(); }
    juce::Font getAlertWindowMessageFont() override { return GetSkinFont().withHeight (13.0f); }
    juce::Font getAlertWindowTitleFont() override { return GetSkinFont().withHeight (15.0f); }
    juce::Font getPopupMenuFont() override { return GetSkinFont().withHeight (13.0f); }
    const juce::Drawable* getDefaultFolderImage() override;
    const juce::Drawable* getDefaultDocumentFileImage() override;
    juce::AttributedString createFileChooserHeaderText (const juce::String& title, const juce::String& instructions) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isOver, bool isDragging) override;
    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow&) override;
    void drawResizableWindowBorder (juce::Graphics&, int, int, const juce::BorderSize<int>&, juce::ResizableWindow&) override {}
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    // The dialog window body for a window of (w, h) with title width t and
    // close-button allowance a.
    static juce::Path MakeWindowBody (float w, float h, float t, float a);
    // Title x for a title bar (tests).
    static int GetTitleTextX (int titleSpaceX, int titleSpaceW, int neededWidth, bool hasCloseButton);

private:
    LazyArtImage mFolderImage, mDocumentImage, mButton[3], mGoUp[3];
    std::unique_ptr<juce::Drawable> mFolder, mDocument; // made with their images, on first use
};

// The product's message boxes, through the dialog service. iconType: the
// library's alert icon type (none, question, warning, information); the
// dialog look-and-feel draws no icon.
void ShowAlertOk (int inIconType, const juce::String& inTitle, const juce::String& inMessage,
                  std::function<void()> onDone = {});
// okText (or "Ok") answers true, cancelText (or "Cancel") false.
void ShowAlertOkCancel (int inIconType, const juce::String& inTitle, const juce::String& inMessage,
                        const juce::String& inOkText, const juce::String& inCancelText,
                        std::function<void (bool)> onAnswer);

// The skin's colour and font, or the skin's pale blue and a bold 12 px font
// while no look-and-feel exists yet (views painted before the editor's).
juce::Colour CurrentSkinColour();
juce::Font CurrentSkinFont (float inHeight);

} // namespace CORVANE_ZELKO_NUVO
