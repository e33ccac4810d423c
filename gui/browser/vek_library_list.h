#pragma once
// The lists of the library page: projects, the library project's banks and
// patterns, and the current project's banks and patterns. A list is its own
// row model, knows the drag description of its rows, reports every gesture
// to one listener (the page) and never acts by itself. The current
// project's two lists also take library banks and patterns dropped on them.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekLibraryListListener
{
public:
    virtual ~VekLibraryListListener() = default;
    virtual void ListSelectionChanged (int inRow, const juce::String& inDescription) = 0;
    // 0 projects, 1 library bank, 2 library pattern, 3 current bank, 4 current pattern.
    virtual void ListDragStarted (int inKind) = 0;
    virtual void PatternDroppedOnRow (int inRow) = 0;
    virtual void BankDroppedOnRow (int inRow) = 0;
    virtual void ProjectDoubleClicked() = 0;
    virtual void BankDoubleClicked() = 0;
    virtual void PatternDoubleClicked() = 0;
    virtual void PatternRowHovered (int inRow) = 0;
    virtual void BankRowHovered (int inRow) = 0;
    virtual void ShowRenderHint (bool inVisible) = 0;
    virtual void RenderPatternMenu() = 0;
    virtual void RenderBankMenu() = 0;
};

// The row pictures of one list, by role; any may be invalid.
struct VekLibraryListImages
{
    juce::Image separator, current, normal, selected, lastCurrent, lastNormal, lastSelected;
    // Plain rows drawn here (no artwork in the registry for them).
    static VekLibraryListImages MakeDefault (int inRowHeight);
};

class VekLibraryList : public juce::ListBox, public juce::ListBoxModel
{
public:
    VekLibraryList (const juce::String& inName, const juce::String& inDescription, VekLibraryListListener* inListener,
                    VekLibraryListImages inImages, int inLookFlag);
    ~VekLibraryList() override;

    void SetItems (const juce::StringArray& inItems);
    const juce::StringArray& GetItems() const { return items; }
    void SetRowImages (const juce::Array<juce::Image>& inImages);
    juce::Image GetRowImage (int inRow) const { return rowImages[inRow]; }
    void SetTextIndent (int inX) { textIndent = inX; }
    void SetCurrentRow (int inRow) { currentRow = inRow; repaint(); }
    int GetCurrentRow() const { return currentRow; }
    void SetBlink (bool inOn, int inRow);
    bool IsBlinkOn() const { return blinkOn; }
    int GetBlinkRow() const { return blinkRow; }
    void SetRenderedFlag (int inRow, bool inOn);
    bool GetRenderedFlag (int inRow) const;
    void ClearRenderedFlags();
    const juce::String& GetDescription() const { return description; }

    int getNumRows() override { return items.size(); }
    void paintListBoxItem (int inRow, juce::Graphics& g, int inWidth, int inHeight, bool inSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>&) override { return description; }
    juce::String getTooltipForRow (int) override { return {}; }
    void selectedRowsChanged (int inLastRow) override;
    void listBoxItemClicked (int inRow, const juce::MouseEvent& inEvent) override;
    void listBoxItemDoubleClicked (int inRow, const juce::MouseEvent& inEvent) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDrag (const juce::MouseEvent& inEvent) override;
    void mouseUp (const juce::MouseEvent& inEvent) override;

protected:
    VekLibraryListListener* listener = nullptr;

private:
    juce::String description;
    bool blinkOn = false;
    int blinkRow = -1;
    juce::StringArray items;
    int currentRow = -1;
    juce::Array<juce::Image> rowImages;
    VekLibraryListImages images;
    juce::Image renderedMark;
    int textIndent = 0;
    std::array<bool, 16> rendered {};
    bool dragReported = false;
};

class VekCurrentProjectList : public VekLibraryList
{
public:
    VekCurrentProjectList (const juce::String& inName, const juce::String& inDescription,
                           VekLibraryListListener* inListener, VekLibraryListImages inImages)
        : VekLibraryList (inName, inDescription, inListener, std::move (inImages), 1)
    {
    }
};

class VekLibraryListDropTarget : public VekCurrentProjectList, public juce::DragAndDropTarget
{
public:
    using VekCurrentProjectList::VekCurrentProjectList;
    bool isInterestedInDragSource (const SourceDetails& inDetails) override;
    void itemDragEnter (const SourceDetails& inDetails) override;
    void itemDragMove (const SourceDetails& inDetails) override;
    void itemDragExit (const SourceDetails&) override { lastDragY = 1000; }
    void itemDropped (const SourceDetails& inDetails) override;

private:
    bool Accepts (const juce::String& inSource) const;
    int lastDragY = 1000;
};

} // namespace CORVANE_ZELKO_NUVO
