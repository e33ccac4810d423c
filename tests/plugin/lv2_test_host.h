#pragma once
// An LV2 host of our own for the tests: the built bundle loaded in process
// through lilv, every port connected to a buffer of its own, MIDI through
// the atom input.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO::lv2_test {

constexpr const char* kPluginUri = "http://corvane.invalid/plugins/zelko-nuvo";
constexpr int kBlock = 64;
constexpr double kRate = 44100.0;
constexpr size_t kAtomCapacity = 8192;

class UridMap
{
public:
    UridMap() { map = { this, &UridMap::Map }; }
    LV2_URID_Map map;
    LV2_URID Get (const char* inUri) { return Map (this, inUri); }

private:
    static LV2_URID Map (LV2_URID_Map_Handle inHandle, const char* inUri)
    {
        auto* self = static_cast<UridMap*> (inHandle);
        auto [it, added] = self->ids.emplace (inUri, static_cast<LV2_URID> (self->ids.size() + 1));
        return it->second;
    }
    std::map<std::string, LV2_URID> ids;
};

class Lv2World
{
public:
    Lv2World()
    {
        world = lilv_world_new();
        const char* bundle = std::getenv ("VEK_LV2_BUNDLE");
        if (bundle == nullptr)
            return;
        std::string path = bundle;
        if (path.back() != '/')
            path += '/';
        LilvNode* uri = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, uri);
        lilv_node_free (uri);
        LilvNode* pluginUri = lilv_new_uri (world, kPluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
        lilv_node_free (pluginUri);
        audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    }
    ~Lv2World()
    {
        for (LilvNode* node : { audioClass, controlClass, atomClass, inputClass })
            if (node != nullptr)
                lilv_node_free (node);
        lilv_world_free (world);
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvNode* audioClass = nullptr;
    LilvNode* controlClass = nullptr;
    LilvNode* atomClass = nullptr;
    LilvNode* inputClass = nullptr;
    UridMap urids;
};

// One MIDI message for the next run, at a frame offset inside it.
struct Lv2MidiEvent
{
    int64_t frame = 0;
    uint8_t bytes[3] = { 0, 0, 0 };
};

// One instance with every port connected to a buffer of its own; with
// inFreeWheeling its "freeWheeling" port says the host renders offline.
class Lv2Instance
{
public:
    bool Create (Lv2World& inWorld, bool inFreeWheeling = false)
    {
        world = &inWorld;
        maxBlock = kBlock;
        const LV2_URID intType = inWorld.urids.Get (LV2_ATOM__Int);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, inWorld.urids.Get (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, inWorld.urids.Get (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &inWorld.urids.map };
        optionsFeature = { LV2_OPTIONS__options, options };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (inWorld.plugin, kRate, features);
        if (instance == nullptr)
            return false;

        const uint32_t ports = lilv_plugin_get_num_ports (inWorld.plugin);
        std::vector<float> defaults (ports, 0.0f);
        lilv_plugin_get_port_ranges_float (inWorld.plugin, nullptr, nullptr, defaults.data());
        controls.assign (ports, 0.0f);
        audio.resize (ports);
        atoms.resize (ports);
        for (uint32_t p = 0; p < ports; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (inWorld.plugin, p);
            const bool input = lilv_port_is_a (inWorld.plugin, port, inWorld.inputClass);
            if (lilv_port_is_a (inWorld.plugin, port, inWorld.audioClass))
            {
                audio[p].assign (kBlock, 0.0f);
                (input ? audioInputs : audioOutputs).push_back (p);
                lilv_instance_connect_port (instance, p, audio[p].data());
            }
            else if (lilv_port_is_a (inWorld.plugin, port, inWorld.atomClass))
            {
                atoms[p].assign (kAtomCapacity / sizeof (uint64_t), 0);
                (input ? atomInputs : atomOutputs).push_back (p);
                lilv_instance_connect_port (instance, p, atoms[p].data());
            }
            else
            {
                controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
                if (std::strcmp (lilv_node_as_string (lilv_port_get_symbol (inWorld.plugin, port)), "freeWheeling") == 0)
                    controls[p] = inFreeWheeling ? 1.0f : 0.0f;
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
        }
        lilv_instance_activate (instance);
        return true;
    }

    ~Lv2Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    // One block: the inputs hold inInput, the outputs inStale before the
    // run; a note on at frame 0 when inNote >= 0. Every output appended.
    void Run (float inInput, float inStale, int inNote, std::vector<float>& ioOut)
    {
        std::vector<Lv2MidiEvent> events;
        if (inNote >= 0)
            events.push_back ({ 0, { 0x90, static_cast<uint8_t> (inNote), 110 } });
        Run (inInput, inStale, events, ioOut);
    }

    // One block with these MIDI messages (frames inside the block, in order).
    void Run (float inInput, float inStale, const std::vector<Lv2MidiEvent>& inEvents, std::vector<float>& ioOut)
    {
        for (uint32_t p : audioInputs)
            std::fill (audio[p].begin(), audio[p].end(), inInput);
        for (uint32_t p : audioOutputs)
            std::fill (audio[p].begin(), audio[p].end(), inStale);
        const LV2_URID sequenceType = world->urids.Get (LV2_ATOM__Sequence);
        for (uint32_t p : atomInputs)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[p].data());
            sequence->atom.type = sequenceType;
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->body.unit = 0;
            sequence->body.pad = 0;
            for (const Lv2MidiEvent& midi : inEvents)
            {
                auto* event = reinterpret_cast<LV2_Atom_Event*> (reinterpret_cast<uint8_t*> (&sequence->body)
                                                                  + lv2_atom_pad_size (sequence->atom.size));
                event->time.frames = midi.frame;
                event->body.type = world->urids.Get (LV2_MIDI__MidiEvent);
                event->body.size = 3;
                std::memcpy (event + 1, midi.bytes, 3);
                sequence->atom.size += static_cast<uint32_t> (lv2_atom_pad_size (sizeof (LV2_Atom_Event) + 3));
            }
        }
        for (uint32_t p : atomOutputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (atoms[p].data());
            atom->type = world->urids.Get (LV2_ATOM__Chunk);
            atom->size = static_cast<uint32_t> (kAtomCapacity - sizeof (LV2_Atom));
        }
        lilv_instance_run (instance, kBlock);
        for (uint32_t p : audioOutputs)
            ioOut.insert (ioOut.end(), audio[p].begin(), audio[p].end());
    }

    size_t OutputCount() const { return audioOutputs.size(); }
    size_t InputCount() const { return audioInputs.size(); }

private:
    Lv2World* world = nullptr;
    LilvInstance* instance = nullptr;
    int32_t maxBlock = kBlock;
    int32_t minBlock = 1;
    LV2_Options_Option options[3] {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<uint32_t> audioInputs, audioOutputs, atomInputs, atomOutputs;
};

} // namespace CORVANE_ZELKO_NUVO::lv2_test
