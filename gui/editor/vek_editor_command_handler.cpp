/*
 * Turns the messages posted by the GUI into calls on the command layer and the editor host.
 * HandleGuiMessage is the entry: it checks how many integers a message holds, then forwards the
 * values at once or, for exchanges and resets, asks a question whose answer callback does the
 * work. An exchange of pattern data is built as a bit mask of the patterns it touches plus a write
 * function, and both go into one undoable action or run directly when no undo step is taken. The
 * alive flag ties the callbacks to the handler's lifetime.
 */
#include "gui/editor/vek_editor_command_handler.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "core/block_map.h"
#include "engine/program/value_variant.h"
#include "patterns/pattern_store.h"
#include "store/default_programs.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"

#include <functional>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

// The range is half open: with a count of 4 it accepts 0 to 3 and refuses -1 and 4.
bool ValidIndex (int inValue, int inCount) { return inValue >= 0 && inValue < inCount; }

// Index 0 gives "A" and 3 gives "D". The index is not checked, so it is for callers to pass a bank
// number.
juce::String Letter (int inIndex) { return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + inIndex)); }

// Operation 3 swaps and 1 moves; any other value acts as a copy. Units are copied as raw bytes, so
// Unit must be a type for which that is valid. The identity test at the top matters most for a
// move: without it, moving a unit onto itself would end with the fresh unit written over the data.
template <typename Unit>
void ExchangeUnits (Unit& ioSource, Unit& ioDestination, int inOperation, const Unit& inFresh)
{
    if (&ioSource == &ioDestination)
        return;
    // The units live in the played store, whose bytes the memory keeper
    // reads while the kernel is suspended for this write.
    if (inOperation == 3)
    {
        // The source's old bytes are kept aside, because the second copy overwrites them before
        // they can reach the destination.
        std::vector<unsigned char> temporary (sizeof (Unit));
        CopySharedBytes (temporary.data(), &ioSource, sizeof (Unit));
        CopySharedBytes (&ioSource, &ioDestination, sizeof (Unit));
        CopySharedBytes (&ioDestination, temporary.data(), sizeof (Unit));
        return;
    }
    CopySharedBytes (&ioDestination, &ioSource, sizeof (Unit));
    // The source is blanked only after the destination holds its data; in the other order a move
    // would carry over an empty unit.
    if (inOperation == 1)
        CopySharedBytes (&ioSource, &inFresh, sizeof (Unit));
}
} // namespace

// The subscription is made from this list, so a new case in HandleGuiMessage needs its type number
// here as well.
const int VekEditorCommandHandler::kHandledTypes[] = { 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 23, 26, 30, 31,
                                                       32, 41, 44, 45, 47, 48, 49 };
// Computed beside the definition because the header declares the array without a bound, and sizeof
// needs the complete array.
const int VekEditorCommandHandler::kHandledTypeCount = static_cast<int> (sizeof (kHandledTypes) / sizeof (kHandledTypes[0]));

VekEditorCommandHandler::VekEditorCommandHandler (ZuGuiInterface& inGui, VekUIEventManager& inCommands, EditorCommandHost& inHost)
    : gui (inGui), commands (inCommands), host (inHost)
{
    // Assigned in the body, when the references and the alive flag are already set, so that a
    // message arriving from here on finds them ready.
    messageSubscription = GuiMessageSubscription (&gui, this, kHandledTypes);
}

// The flag goes false before any member is destroyed. A late answer then either fails to lock its
// weak pointer or reads false, and leaves without touching the handler.
VekEditorCommandHandler::~VekEditorCommandHandler()
{
    *alive = false;
}

// A case tests the count before it reads an integer, since ints[n] exists only when the message
// holds more than n values; a message that is too short is dropped silently. Payloads other than
// integers are found by dynamic_cast, so a message of the wrong class is ignored in the same way.
void VekEditorCommandHandler::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    // A null message is dropped for every type, even one like the mixer page, whose case reads
    // nothing from it.
    if (inMessage == nullptr)
        return;
    const int count = inMessage->GetIntCount();
    const int* ints = inMessage->GetInts();
    auto has = [count] (int inNeeded) { return count >= inNeeded; };
    switch (inType)
    {
        case kGuiMessage_PATTERN_REQUEST:
            if (! has (2))
                return;
            {
                // In copy/erase modes 1 and 2 the bank stays as it is and only the pattern number
                // is sent. In other modes the bank goes first: integers {3, 1} set the next bank
                // to 1, then the next pattern to 3.
                const int mode = static_cast<int> (commands.GetParameter (kParam_CopyEraseMode));
                if (mode != 1 && mode != 2)
                    commands.SetParameter (kParam_NextBank, static_cast<float> (ints[1]), ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
                commands.SetParameter (kParam_NextPattern, static_cast<float> (ints[0]), ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
            }
            return;
        case kGuiMessage_LOAD_SAMPLE:
            if (auto* file = dynamic_cast<ZuGuiMessageWithFile*> (inMessage))
                host.LoadSample (*file);
            return;
        case kGuiMessage_LOAD_SAMPLE_FOLDER:
            // The text is tested as an absolute path before a File is made from it, because
            // juce::File expects one. The tests stop at the first that fails, so the disk is asked
            // only about a usable path.
            if (auto* folder = dynamic_cast<ZuGuiMessageWithFile*> (inMessage))
                if (has (1) && juce::File::isAbsolutePath (folder->GetPath()) && juce::File (folder->GetPath()).isDirectory())
                    LoadPhysicalSampleFolder (juce::File (folder->GetPath()), ints[0]);
            return;
        case kGuiMessage_PAD_HIT:
            // Masking keeps the low byte, so a value outside 0 to 255 wraps instead of being
            // refused: 256 becomes 0 and -1 becomes 255.
            if (has (2))
                commands.PressPad (ints[0] & 0xFF, ints[1] & 0xFF);
            return;
        case kGuiMessage_SET_FX_TYPE:
            if (has (3))
            {
                // Strips 0 to 15 address program strip + 1, and other strips address program 0,
                // where 16 and 17 also shift the slot by two. Strip 3, slot 1 becomes program 4,
                // slot 1; strip 16, slot 1 becomes program 0, slot 3.
                const int strip = ints[0], slot = ints[1];
                const int program = strip >= 0 && strip <= 15 ? strip + 1 : 0;
                const int effectSlot = strip == 16 || strip == 17 ? slot + 2 : slot;
                commands.SetEffectKind (program, effectSlot, true, true, ints[2]);
            }
            return;
        case kGuiMessage_SET_FX_PARAMETER:
            if (has (4))
                commands.SetEffectParameter (ints[0] & 0xFF, ints[1] & 0xFF, ints[2] & 0xFF, ints[3] & 0xFFFF);
            return;
        case kGuiMessage_SET_MODULE_PARAMETER:
            // Only the value is cut to 16 bits, so 65536 becomes 0. The three integers before it
            // pass on as sent, while the effect case above masks them to a byte.
            if (has (4))
                commands.SetModuleParameter (ints[0], ints[1], ints[2], ints[3] & 0xFFFF, true);
            return;
        case kGuiMessage_PANEL_LAYOUT:
            if (! has (2))
                return;
            // The second integer is both the open flag and the page. For the bottom panel {1, 0}
            // passes false, {1, 1} opens page 0 and {1, 2} opens page 2; page 1 is opened by the
            // motion case below instead. The top panel takes only the flag and always gets page 0.
            if (ints[0] == 0)
                host.CloseBottomPanel();
            else if (ints[0] == 1)
                host.OpenBottomPanel (ints[1] != 0, ints[1] == 1 ? 0 : ints[1]);
            else if (ints[0] == 2)
                host.OpenTopPanel (ints[1] != 0, 0);
            return;
        case kGuiMessage_SHOW_INSTRUMENT_EDIT: host.OpenTopPanel (true, 0); return;
        case kGuiMessage_SHOW_MIXER: host.OpenTopPanel (true, 1); return;
        case kGuiMessage_SHOW_LIBRARY: host.OpenTopPanel (true, 2); return;
        case kGuiMessage_LIBRARY_ACTION:
            if (auto* library = dynamic_cast<ZuGuiMessageWithFilterManager*> (inMessage))
            {
                // None named: the library the project comes from (the tool bar's loads).
                VekPresetFilterManager* filterManager = library->GetFilterManager() != nullptr ? library->GetFilterManager()
                                                                                               : commands.GetLibrary();
                if (filterManager == nullptr || ! has (2))
                    return;
                const int action = ints[0];
                CorvanePreset* source = filterManager->GetPreset (ints[1]);
                if (source == nullptr)
                    return;
                // Actions 6 and 5 read further indexes, so they test the count again. When it is
                // too short the chain falls through, no later branch matches and nothing is
                // loaded. For the kit load the third integer is optional, and its absence counts
                // as false.
                if (action == 6 && has (4))
                    commands.LoadBank (source, ints[2] & 0xFF, ints[3] & 0xFF);
                else if (action == 5 && has (6))
                    commands.LoadPattern (source, ints[2] & 0xFF, ints[3] & 0xFF, ints[4] & 0xFF, ints[5] & 0xFF);
                else if (action == 1)
                    commands.LoadProject (source);
                else if (action == 2)
                    commands.LoadKit (source, has (3) && ints[2] != 0);
                else if (action == 4)
                    commands.LoadPatterns (source);
            }
            return;
        case kGuiMessage_LIBRARY_ITEM_ACTION:
            if (auto* library = dynamic_cast<ZuGuiMessageWithFilterManager*> (inMessage))
            {
                // There is no fallback to the project's own library here: without a filter manager
                // in the message, the request is dropped.
                VekPresetFilterManager* filterManager = library->GetFilterManager();
                if (filterManager == nullptr || ! has (2))
                    return;
                // An item of an instrument list: the project it lies in and its slot there.
                CorvanePreset* source = filterManager->GetPreset (ints[0]);
                const int slot = filterManager->GetInstrumentIndex (ints[0]);
                if (source != nullptr && slot >= 0 && slot < 16 && ints[1] >= 0 && ints[1] < 16)
                    commands.LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, source, slot, ints[1]);
            }
            return;
        case kGuiMessage_ASSIGN_PARAMETER:
            if (has (2) && ints[0] >= 0 && ints[0] < 16 && ints[1] >= 0 && ints[1] < 6)
                commands.OpenAssignmentWindow (gui, ints[0], ints[1]);
            return;
        case kGuiMessage_EXCHANGE_ITEMS:
            if (has (4))
                AskExchange (ints);
            return;
        case kGuiMessage_PAD_RELEASE:
            if (has (1))
                commands.ReleasePad (ints[0] & 0xFF, 0);
            return;
        case kGuiMessage_PAD_PRESSURE:
            if (has (2))
                commands.SendPadPressure (ints[0], ints[1]);
            return;
        case kGuiMessage_RESET_TRACK:
            if (has (4))
                AskResetTrack (ints, count);
            return;
        case kGuiMessage_MOTION:
            if (! has (1))
                return;
            // The state is inverted on its way to the host: a third integer of 0 sets the item to
            // 1, and any other value sets it to 0.
            if (ints[0] == 0)
                host.OpenBottomPanel (true, 1);
            else if (ints[0] == 1 && has (3))
                host.SetControllerItemState (ints[1], ints[2] == 0 ? 1 : 0);
            return;
        case kGuiMessage_RENDER_AUDIO:
            if (auto* files = dynamic_cast<ZuGuiMessageWithMultipleFilename*> (inMessage))
            {
                if (files->GetPaths().isEmpty() || ! has (2))
                    return;
                host.RenderAudio (juce::File (files->GetPaths()[0]), ints[0], ints[1]);
                // Set with every export, so a message without a third integer passes false and
                // does not leave the hold of an earlier export in place.
                host.SetRenderHold (has (3) && ints[2] != 0);
            }
            return;
        case kGuiMessage_REX_SLICES:
            if (auto* slices = dynamic_cast<ZuGuiMessageWithMultipleFilename*> (inMessage))
                LoadSliceKit (slices->GetPaths());
            return;
        case kGuiMessage_SET_INSTRUMENT_KIND:
            if (has (2))
                SetInstrumentKind (ints[0], ints[1]);
            return;
        case kGuiMessage_FIT_ENVELOPE:
            // The instrument's envelope follows the longest sound it plays now.
            if (has (1))
                if (SampleLayerEditor* layers = commands.GetSampleLayers())
                    layers->RefreshInstrumentSampleInfo (ints[0] & 0xFF);
            return;
        case kGuiMessage_OPEN_BROWSER:
            if (has (2))
                commands.OpenBrowser (ints[0], ints[1]);
            return;
        case kGuiMessage_CLOSE_BROWSER: commands.CloseBrowserWindow(); return;
        case kGuiMessage_EDIT_PATCH:
            // Both this editor and the sample instrument editor below open only while the sound
            // designer mode is on; otherwise the message does nothing.
            if (has (1) && commands.GetParameter (kParam_SoundDesignerMode) != 0.0f)
                commands.OpenModuleGraphEditor (gui, ints[0]);
            return;
        case kGuiMessage_EDIT_SAMPLE_INSTRUMENT:
            if (has (1) && commands.GetParameter (kParam_SoundDesignerMode) != 0.0f)
                commands.OpenSampleInstrumentEditor (gui, ints[0]);
            return;
        default: return;
    }
}

// Besides making the texts, this decides which operations and kinds exist: false means unknown,
// and then no output has been written. ExchangeLibraryItems relies on that as well as the dialog.
// The indexes are not checked here.
bool VekEditorCommandHandler::DescribeExchange (int inOperation, int inKind, int inSource, int inDestination,
                                                juce::String& outTitle, juce::String& outMessage, juce::String* outStep)
{
    juce::String word, connector;
    switch (inOperation)
    {
        case 1: word = "Move"; connector = " to "; break;
        case 2: word = "Copy"; connector = " to "; break;
        case 3: word = "Swap"; connector = " and "; break;
        default: return false;
    }
    // Patterns are named by the bank selected now, since an exchange carries pattern numbers
    // without their bank.
    const int bank = static_cast<int> (commands.GetParameter (kParam_Bank));
    juce::String kindWord, source, destination;
    switch (inKind)
    {
        case 0:
        case 6:
            kindWord = " patterns ";
            source = Letter (bank) + juce::String (inSource + 1);
            destination = Letter (bank) + juce::String (inDestination + 1);
            break;
        case 1:
            kindWord = " banks ";
            source = Letter (inSource);
            destination = Letter (inDestination);
            break;
        case 2:
            kindWord = " instruments ";
            source = host.GetInstrumentName (inSource);
            destination = host.GetInstrumentName (inDestination);
            break;
        case 3:
            kindWord = " sequencer parts ";
            // Parts are shown as one-based step ranges of sixteen: part 0 reads "1-16" and part 2
            // reads "33-48".
            source = juce::String (inSource * 16 + 1) + "-" + juce::String (inSource * 16 + 16);
            destination = juce::String (inDestination * 16 + 1) + "-" + juce::String (inDestination * 16 + 16);
            break;
        case 4:
            kindWord = " insert FXs ";
            source = juce::String (inSource + 1);
            destination = juce::String (inDestination + 1);
            break;
        case 5:
            kindWord = " sequencer tracks ";
            source = juce::String (inSource + 1);
            destination = juce::String (inDestination + 1);
            break;
        default: return false;
    }
    // Swapping patterns 0 and 15 in bank 0 gives the title "Swap patterns ", a question ending in
    // "swap patterns A1 and A16 ?" and the undo step "Swap patterns A1 and A16". The spaces around
    // each kind word are what keep the joined parts apart.
    outTitle = word + kindWord;
    outMessage = "Are you sure you want to\n" + outTitle.toLowerCase() + source + connector + destination + " ?\n";
    if (outStep != nullptr)
        *outStep = outTitle + source + connector + destination;
    return true;
}

// Expects four integers, which the caller has checked: operation, kind, source and destination.
// They are copied to locals and captured by value, so the answer does not depend on the message
// still existing.
void VekEditorCommandHandler::AskExchange (const int* inInts)
{
    const int operation = inInts[0], kind = inInts[1], source = inInts[2], destination = inInts[3];
    // Indexes a dragged button cannot send are refused before anything is asked.
    const int count = kind == 1 ? 4 : kind == 3 ? 4 : 16;
    if (! ValidIndex (source, count) || ! ValidIndex (destination, count))
        return;
    juce::String title, message;
    // An unknown operation or kind ends here, before a dialog is shown.
    if (! DescribeExchange (operation, kind, source, destination, title, message))
        return;
    // Captured as a weak pointer, so that an open question does not keep the flag itself alive.
    // The raw `this` beside it may be used only after the callback's check has passed.
    std::weak_ptr<bool> watch = alive;
    ShowAlertOkCancel (static_cast<int> (juce::AlertWindow::QuestionIcon), title, message, "Yes", "No",
                       [this, watch, operation, kind, source, destination] (bool inYes) {
                           const auto live = watch.lock();
                           if (! inYes || live == nullptr || ! *live)
                               return;
                           ExchangeLibraryItems (operation, kind, source, destination);
                           // Runs whether or not something changed, because ExchangeLibraryItems
                           // returns no result to test.
                           host.RefreshContent();
                       });
}

// Public, and so repeats the index checks for pattern data and insert effects instead of trusting
// AskExchange. Instruments and insert effects leave early by their own routes. The remaining kinds
// each fill in `written` and `write`, which the common end of the method turns into a single undo
// step or a direct change.
void VekEditorCommandHandler::ExchangeLibraryItems (int inOperation, int inKind, int inSource, int inDestination)
{
    if (inOperation < 1 || inOperation > 3)
        return;
    if (inKind == 2)
    {
        // Instruments move through the command layer's loads, each one undo
        // step (the load's snapshot of the slots it changes).
        const int mode = inOperation == 1 ? VekUIEventManager::kInstrumentLoad_MOVE
                         : inOperation == 2 ? VekUIEventManager::kInstrumentLoad_COPY
                                            : VekUIEventManager::kInstrumentLoad_SWAP;
        commands.LoadInstrument (mode, nullptr, inSource, inDestination);
        return;
    }
    juce::String title, message, step;
    // Only the step text is used here; the title and message are discarded. An unknown kind also
    // stops at this point.
    if (! DescribeExchange (inOperation, inKind, inSource, inDestination, title, message, &step))
        return;
    if (inKind == 4)
    {
        if (! ValidIndex (inSource, kPatternTrackCount) || ! ValidIndex (inDestination, kPatternTrackCount))
            return;
        auto action = std::make_unique<VekInsertEffectsAction> (commands, inOperation, inSource, inDestination, step);
        if (commands.TakesUndoStep (action->GetKind()))
            commands.PerformUndoableAction (std::move (action));
        else
            action->perform(); // while the sequencer records: the change without its step
        return;
    }
    PatternStore* store = commands.GetPatternStoreMemory();
    if (store == nullptr)
        return;
    // Both numbers index the store and feed the shift in bit(), so they are checked before either
    // use, even for a bank exchange, which needs neither.
    const int bank = static_cast<int> (commands.GetParameter (kParam_Bank));
    const int pattern = static_cast<int> (commands.GetParameter (kParam_Pattern));
    if (! ValidIndex (bank, kPatternBankCount) || ! ValidIndex (pattern, kPatternsPerBank))
        return;

    // The patterns the exchange writes (bit bank * 16 + pattern) and the
    // write itself, which runs while no block renders.
    auto bit = [] (int inBank, int inPattern) { return uint64_t {1} << (inBank * kPatternsPerBank + inPattern); };
    // A move blanks its source and a swap rewrites it, so the source counts as written too; a copy
    // changes only the destination. In bank 0, moving pattern 2 to 5 marks bits 2 and 5, a mask of
    // 36, while copying marks bit 5 alone, a mask of 32.
    const bool both = inOperation != 2;
    uint64_t written = 0;
    std::function<void (PatternStore&)> write;
    switch (inKind)
    {
        case 0:
        case 6:
        {
            if (! ValidIndex (inSource, kPatternsPerBank) || ! ValidIndex (inDestination, kPatternsPerBank))
                return;
            written = bit (bank, inDestination) | (both ? bit (bank, inSource) : 0);
            // The indexes are captured by value because the function is stored in the undo action
            // and may run after these locals are gone. The store comes in as an argument instead.
            write = [this, bank, inSource, inDestination, inOperation] (PatternStore& ioStore) {
                // The blank pattern is allocated and filled before the write begins, so that
                // rendering is not held up by its preparation.
                auto fresh = std::make_unique<RecallPattern>();
                InitRecallPattern (*fresh);
                commands.WritePatternStoreBetweenBlocks ([&] {
                    ExchangeUnits (ioStore.mPatterns[bank][inSource], ioStore.mPatterns[bank][inDestination], inOperation, *fresh);
                });
            };
            break;
        }
        case 1:
        {
            if (! ValidIndex (inSource, kPatternBankCount) || ! ValidIndex (inDestination, kPatternBankCount))
                return;
            // A bank counts as all its patterns. With sixteen to a bank, swapping banks 0 and 1
            // marks bits 0 to 31, while copying 0 to 1 marks only bits 16 to 31.
            for (int p = 0; p < kPatternsPerBank; ++p)
                written |= bit (inDestination, p) | (both ? bit (inSource, p) : 0);
            write = [this, inSource, inDestination, inOperation] (PatternStore& ioStore) {
                auto fresh = std::make_unique<RecallPattern>();
                InitRecallPattern (*fresh);
                // The whole bank goes in one write, so no block can play a bank that is half
                // exchanged.
                commands.WritePatternStoreBetweenBlocks ([&] {
                    for (int p = 0; p < kPatternsPerBank; ++p)
                        ExchangeUnits (ioStore.mPatterns[inSource][p], ioStore.mPatterns[inDestination][p], inOperation, *fresh);
                });
            };
            break;
        }
        case 3:
        {
            if (! ValidIndex (inSource, 4) || ! ValidIndex (inDestination, 4) || inSource == inDestination)
                return;
            // Source and destination lie in the same pattern, so one bit covers move, copy and
            // swap alike. The track exchange below does the same.
            written = bit (bank, pattern);
            write = [this, bank, pattern, inSource, inDestination, inOperation] (PatternStore& ioStore) {
                using Part = RecallCell[kPatternStepCount / 4];
                auto freshTrack = std::make_unique<RecallTrack>();
                InitRecallTrack (*freshTrack);
                // A blank part is simply the first quarter of a fresh track.
                const auto& freshPart = *reinterpret_cast<const Part*> (&freshTrack->mSteps[0]);
                commands.WritePatternStoreBetweenBlocks ([&] {
                    // A part runs across the whole pattern: the same steps are exchanged on every
                    // track.
                    for (int t = 0; t < kPatternTrackCount; ++t)
                    {
                        auto& steps = ioStore.mPatterns[bank][pattern].mTracks[t].mSteps;
                        // Part 2 starts at step index 32. The factor 16 must equal the length of
                        // Part, kPatternStepCount / 4; if the step count changed alone, parts
                        // would overlap or leave gaps.
                        auto& source = *reinterpret_cast<Part*> (&steps[inSource * 16]);
                        auto& destination = *reinterpret_cast<Part*> (&steps[inDestination * 16]);
                        ExchangeUnits (source, destination, inOperation, freshPart);
                    }
                });
            };
            break;
        }
        case 5:
        {
            if (! ValidIndex (inSource, kPatternTrackCount) || ! ValidIndex (inDestination, kPatternTrackCount))
                return;
            written = bit (bank, pattern);
            write = [this, bank, pattern, inSource, inDestination, inOperation] (PatternStore& ioStore) {
                auto fresh = std::make_unique<RecallTrack>();
                InitRecallTrack (*fresh);
                commands.WritePatternStoreBetweenBlocks ([&] {
                    auto& tracks = ioStore.mPatterns[bank][pattern].mTracks;
                    ExchangeUnits (tracks[inSource], tracks[inDestination], inOperation, *fresh);
                });
            };
            break;
        }
        default: return;
    }

    // Every pattern written is resident before its first byte (the engine
    // plays only resident patterns' cells).
    auto edit = [written, write] (PatternStore& ioStore) {
        // Reverses the packing done by bit(): with sixteen patterns to a bank, p = 18 is bank 1,
        // pattern 2.
        for (int p = 0; p < kPatternCount; ++p)
            if ((written >> p) & 1)
                MakeResidentForWrite (ioStore, p / kPatternsPerBank, p % kPatternsPerBank);
        write (ioStore);
    };
    // One undo step over the patterns from the first written to the last;
    // those between (a swap of A1 and A16) are neither read nor kept.
    int first = 0, last = kPatternCount - 1;
    // Both scans stop only at a set bit, so `written` must not be zero; each case above sets at
    // least one bit or returns, and a new case has to do the same. A swap of patterns 2 and 5 in
    // bank 0 gives first = 2 and last = 5.
    while (((written >> first) & 1) == 0)
        ++first;
    while (((written >> last) & 1) == 0)
        --last;
    // Shifting a 64-bit value by 64 is undefined, hence the separate branch for a span of 64
    // patterns. For first = 2 and last = 5 the mask is 15 << 2 = 60. With `written` at 36, span &
    // ~written is 24, which marks patterns 3 and 4 as lying in the range but not changed.
    const uint64_t span = (last - first + 1 >= 64 ? ~uint64_t {0} : ((uint64_t {1} << (last - first + 1)) - 1)) << first;
    // Offset and length are in bytes and take the patterns to lie one after another from the start
    // of the store, in the order of their bits. With first = 2 and last = 5 the block starts two
    // patterns in and is four patterns long.
    auto action = std::make_unique<VekMemoryBlockAction> (commands, *store, static_cast<std::size_t> (first) * kRecallPatternSize,
                                                          static_cast<std::size_t> (last - first + 1) * kRecallPatternSize, edit,
                                                          step, span & ~written);
    if (commands.TakesUndoStep (action->GetKind()))
        commands.PerformUndoableAction (std::move (action));
    else
    {
        edit (*store); // while the sequencer records: the change without its step
        // No action is performed through the command layer on this path, so the change is reported
        // to it here.
        commands.OnPatternStoreChanged();
    }
}

// Needs four integers, which the caller has checked; a fifth, the channel, is optional, defaults
// to 0 and matters only when `what` is 4. An unknown `what` returns without a question. Bank and
// pattern come from the message, not from the current selection as they do in an exchange.
void VekEditorCommandHandler::AskResetTrack (const int* inInts, int inCount)
{
    const int what = inInts[0], track = inInts[1], bank = inInts[2], pattern = inInts[3];
    const int channel = inCount > 4 ? inInts[4] : 0;
    juce::String action;
    if (what == 2)
        action = "Reset track";
    else if (what == 3)
        action = "Reset track automations";
    else if (what == 4)
        action = "Reset current automation";
    else
        return;
    if (! ValidIndex (track, kPatternTrackCount) || ! ValidIndex (bank, kPatternBankCount) || ! ValidIndex (pattern, kPatternsPerBank))
        return;
    const juce::String title = action + " ?\n";
    std::weak_ptr<bool> watch = alive;
    ShowAlertOkCancel (static_cast<int> (juce::AlertWindow::QuestionIcon), title, "Are you sure you want to " + title, {}, {},
                       [this, watch, what, track, bank, pattern, channel] (bool inYes) {
                           const auto live = watch.lock();
                           if (! inYes || live == nullptr || ! *live)
                               return;
                           // Fetched when the answer arrives, so no store pointer is held while
                           // the dialog is open.
                           PatternStore* store = commands.GetPatternStoreMemory();
                           if (store == nullptr)
                               return;
                           // Only 2, 3 and 4 get this far, so the final else stands for 4. Unlike
                           // the exchanges, the reset is not wrapped in an undo action here.
                           commands.WritePatternStoreBetweenBlocks ([=] {
                               if (what == 2)
                                   ClearTrack (*store, bank, pattern, track);
                               else if (what == 3)
                                   ClearTrackMotion (*store, bank, pattern, track);
                               else
                                   EraseTrackChannelMotion (*store, bank, pattern, track, channel);
                           });
                           // Resending follows the clear and matches its reach: one channel for 4,
                           // the track's whole set of parameters for 2 and 3.
                           if (what == 4)
                               host.ResendGroupParameter (track, channel);
                           else
                               ResendTrackParameters (track);
                           // Posted last, so that a listener reading the track in response finds
                           // the store already cleared and the parameters already resent.
                           auto* message = new ZuGuiMessage (0, 1);
                           message->GetInts()[0] = track;
                           gui.PostGuiMessage (kGuiMessage_TRACK_CHANGED, message, false);
                       });
}

// Looks for one file per combination of velocity layer, first value and second value. Counts of 3
// and 2 make 6 x 3 x 2 = 36 lookups. The folder is recorded as the instrument's root before the
// search, so that attribute changes even when no file is found.
void VekEditorCommandHandler::LoadPhysicalSampleFolder (const juce::File& inFolder, int inInstrument)
{
    // With both counts at kMostValues the loops make 6 x 128 x 128 = 98304 lookups, which is the
    // upper bound for one call.
    constexpr int kInstrumentCount = 16, kVelocityLayers = 6, kMostValues = 128;
    constexpr int kSamplePlayerKind = 3;
    SampleLayerEditor* layers = commands.GetSampleLayers();
    auto* preset = dynamic_cast<VekPreset*> (commands.GetCurrentPresetOfProject());
    if (! ValidIndex (inInstrument, kInstrumentCount) || layers == nullptr || preset == nullptr)
        return;
    preset->SetInstrumentAttribute (inInstrument, "ROOT_PATH", inFolder.getFullPathName(), true);
    preset->SetInstrumentAttribute (inInstrument, "SAMPLE_PACKED", "False", true);
    // The counts come from the project: a damaged one must not run the loops away.
    const int firstCount = juce::jlimit (0, kMostValues, static_cast<int> (commands.GetParameter (kParam_FirstValueCount + inInstrument)));
    const int secondCount = juce::jlimit (0, kMostValues, static_cast<int> (commands.GetParameter (kParam_FirstSecondValueCount + inInstrument)));
    bool placed = false;
    for (int layer = 0; layer < kVelocityLayers; ++layer)
        for (int j = 0; j < firstCount; ++j)
            for (int k = 0; k < secondCount; ++k)
            {
                // Text that does not begin with a number reads as 0, so such an attribute still
                // leads to a lookup, for the value 0.
                const int first = preset->GetInstrumentAttribute (inInstrument, "PARAM1_SAMPLE_VAL_" + juce::String (j)).getIntValue();
                const int second = preset->GetInstrumentAttribute (inInstrument, "PARAM2_SAMPLE_VAL_" + juce::String (k)).getIntValue();
                const juce::File file = VekPresetManager::FindVelocityLayerFile (inFolder, first, second, layer);
                const juce::String extension = file.getFileExtension();
                if (! file.existsAsFile() || (extension != ".wav" && extension != ".aif" && extension != ".aiff"))
                    continue; // a missing or foreign file is skipped without a word
                // AssignSample stands to the left of the || on purpose: the other way round, the
                // first success would short-circuit the call and later files would not be placed.
                placed = layers->AssignSample (inInstrument, layer, kSamplePlayerKind, file, false, true) || placed;
            }
    // The amplitude envelope then reaches the longest of the sounds placed.
    if (placed)
        layers->RefreshInstrumentSampleInfo (inInstrument);
}

void VekEditorCommandHandler::LoadSliceKit (const juce::StringArray& inPaths)
{
    constexpr int kInstrumentCount = 16;
    // Each instrument a slice may reach plays it plainly: centred pitch,
    // no envelope shaping left from its previous sound, its knobs on the
    // sample's own controls.
    const std::pair<int, float> strip[] = { { 143, 0.5f }, { 159, 0.0f }, { 175, 1.0f }, { 287, 0.0f }, { 303, 0.0f }, { 319, 0.0f } };
    // Refused (while busy, or for a file that cannot play) before the
    // instruments are touched.
    if (commands.IsBusy() || commands.RefuseSampleKit (inPaths))
        return;
    // If the current project is not a VekPreset this is null: the assign names are then left
    // alone, while the parameter values and the kit load still go ahead.
    auto* preset = dynamic_cast<VekPreset*> (commands.GetCurrentPresetOfProject());
    // One instrument is reset per path, up to sixteen: 10 paths reset instruments 0 to 9, and 40
    // paths reset all of them.
    for (int k = 0; k < kInstrumentCount && k < inPaths.size(); ++k)
    {
        for (const auto& [base, value] : strip)
        {
            // The engine takes the values with the kit's programs.
            commands.SetParameter (base + k, value, ParameterRoute::GuiEdit());
            gui.NotifyParameterChanged (base + k, value, false);
        }
        if (preset != nullptr)
            for (int n = 0; n < 6; ++n)
                preset->SetInstrumentAttribute (k, "AssignParameter_" + juce::String (n), kSamplePlayerAssignNames[n], false);
    }
    commands.LoadSampleKit (inPaths);
    host.RefreshContent();
}

void VekEditorCommandHandler::SetInstrumentKind (int inInstrument, int inKind)
{
    if (! ValidIndex (inInstrument, 16))
        return;
    // Play mode 4 plays each slice through whatever the key does: the
    // keyboard's gate leaves the amplitude envelope when the zone takes
    // it, and comes back when the zone leaves it.
    constexpr int kOneShotPlayMode = 4;
    // The zone's present mode has to be read before the last statement overwrites it. Going from
    // mode 0 to 4 removes the link, going from 4 to 0 adds it back, and going from 0 to 1 leaves
    // it alone.
    if (commands.GetFirstZonePlayMode (inInstrument) == kOneShotPlayMode)
        commands.AddKeyboardToEnvelopeLink (inInstrument);
    else if (inKind == kOneShotPlayMode)
        commands.RemoveKeyboardToEnvelopeLink (inInstrument);
    commands.SetSampleInstrumentValue (VekUIEventManager::kSampleItem_ZONE, inInstrument, kFirstSampleZoneBlock,
                                       VekUIEventManager::kZonePlayModeProperty, ValueVariant (static_cast<int64_t> (inKind)));
}

// Writes each value back over itself: the point is to send it again, not to change it.
// AskResetTrack depends on this after clearing a track or its motion.
void VekEditorCommandHandler::ResendTrackParameters (int inTrack)
{
    // Each base is the id for track 0, so track 2 starts with 193. The track is not checked here
    // and must be 0 to 15: 16 would turn base 191 into 207, the first id of another block.
    for (int base : { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 })
    {
        const int id = inTrack + base;
        commands.SetParameter (id, commands.GetParameter (id), ParameterRoute::GuiEdit().FollowUpItem().UndoPoint());
        gui.NotifyParameterChanged (id, commands.GetParameter (id), false);
    }
}

} // namespace CORVANE_ZELKO_NUVO
