#include "panel/PortRules.h"

namespace Chanmode
{
namespace
{

bool endsWithOne (const juce::String& name)
{
    return name.getLastCharacter() == '1';
}

bool isOffered (const juce::String& name)
{
    // A combo box refuses an item without text, so an unnamed device could never be chosen.
    if (name.isEmpty() || name == builtInSynthName)
        return false;

    // The mixer exposes several ports; only the one ending in "1" takes the channel-mode messages.
    return ! name.startsWith ("ORVEN") || endsWithOne (name);
}

int firstPortOfModel (const std::vector<PortItem>& items, const char* model)
{
    for (const auto& item : items)
        if (item.name.contains (model) && endsWithOne (item.name))
            return item.id;

    return 0;
}

} // namespace

PortList makePortList (const juce::StringArray& deviceNames)
{
    PortList list;

    for (int position = 0; position < deviceNames.size(); ++position)
        if (isOffered (deviceNames[position]))
            list.items.push_back ({ deviceNames[position], position + 1 });

    // A port that a model search finds ends in "1", so it is always among the listed items.
    list.chosenId = firstPortOfModel (list.items, "ORVEN4");

    if (list.chosenId == 0)
        list.chosenId = firstPortOfModel (list.items, "ORVEN8");

    if (list.chosenId == 0 && ! list.items.empty())
        list.chosenId = list.items.front().id;

    return list;
}

FollowedPorts followDevices (const juce::StringArray& deviceNames, const juce::String& usersChoice)
{
    FollowedPorts followed { makePortList (deviceNames), {} };

    if (usersChoice.isEmpty())
        return followed;

    for (const auto& item : followed.list.items)
    {
        if (item.name == usersChoice)
        {
            followed.list.chosenId = item.id;
            followed.usersChoice = usersChoice;
            break;
        }
    }

    return followed;
}

std::optional<int> findDeviceNamed (const juce::StringArray& deviceNames, const juce::String& name)
{
    const auto position = deviceNames.indexOf (name, false);
    return position >= 0 ? std::optional<int> (position) : std::nullopt;
}

} // namespace Chanmode
