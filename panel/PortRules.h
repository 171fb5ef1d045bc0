#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace Chanmode
{

// Windows' built-in synthesiser: always present there and never the mixer, so it is not offered.
inline constexpr const char* builtInSynthName = "Microsoft GS Wavetable SW Synth";

struct PortItem
{
    juce::String name;
    int id = 0; // the device's position in the enumeration + 1, so skipped devices leave gaps

    bool operator== (const PortItem& other) const { return name == other.name && id == other.id; }
};

struct PortList
{
    std::vector<PortItem> items; // in enumeration order
    int chosenId = 0;            // 0 when nothing is listed
};

// Which output devices the port combo box offers and which one it picks by itself: the first ORVEN4
// port ending in "1", else the first such ORVEN8 port, else the first listed port. All name tests
// are exact and case-sensitive.
PortList makePortList (const juce::StringArray& deviceNames);

// The port box after the devices changed: listed and automatically chosen as makePortList does.
// A port the user chose (usersChoice, empty when the box shows the automatic choice) stays chosen
// while a port of that name is listed, found by name as a submission finds it; once it is gone the
// automatic choice is shown and the user's choice is forgotten.
struct FollowedPorts
{
    PortList list;
    juce::String usersChoice; // what stays the user's own choice
};

FollowedPorts followDevices (const juce::StringArray& deviceNames, const juce::String& usersChoice);

// The position of the first device whose name is exactly `name`.
std::optional<int> findDeviceNamed (const juce::StringArray& deviceNames, const juce::String& name);

} // namespace Chanmode
