#include "panel/PortRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Chanmode
{
namespace
{

// The generator's own small, fast random source: seeding a std::mt19937 per case would cost more
// than the case itself.
class SplitMix64
{
public:
    explicit SplitMix64 (std::uint64_t seed)
        : state (seed)
    {
    }

    std::uint64_t next()
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Scaled rather than taken modulo: a division per draw was a tenth of the run time.
    int below (int bound) { return static_cast<int> (((next() >> 32) * static_cast<std::uint64_t> (bound)) >> 32); }
    int between (int low, int high) { return low + below (high - low + 1); }
    bool chance (int percent) { return below (100) < percent; }

    template <typename Container>
    auto pick (const Container& c)
    {
        return c[static_cast<std::size_t> (below (static_cast<int> (c.size())))];
    }

private:
    std::uint64_t state;
};

using Bytes = std::string;

// The rules written out plainly over a name's bytes, as the driver gave them, sharing nothing with
// the code under test. For UTF-8 text, bytes and characters give the same answers: every name the
// rules look for is ASCII, and a '1' byte is never part of a longer character.
struct Reference
{
    static bool startsWith (const Bytes& s, const Bytes& prefix) { return s.compare (0, prefix.size(), prefix) == 0; }
    static bool endsInOne (const Bytes& s) { return ! s.empty() && s.back() == '1'; }
    static bool contains (const Bytes& s, const Bytes& part) { return s.find (part) != Bytes::npos; }

    static bool offered (const Bytes& s)
    {
        if (s.empty() || s == "Microsoft GS Wavetable SW Synth")
            return false;

        return ! startsWith (s, "ORVEN") || endsInOne (s);
    }

    // Positions of the offered devices, in order.
    static std::vector<int> listed (const std::vector<Bytes>& devices)
    {
        std::vector<int> positions;

        for (int i = 0; i < static_cast<int> (devices.size()); ++i)
            if (offered (devices[static_cast<std::size_t> (i)]))
                positions.push_back (i);

        return positions;
    }

    enum class Rule
    {
        orven4,
        orven8,
        firstListed,
        nothingListed
    };

    struct Choice
    {
        int id;
        Rule rule;
    };

    static Choice choice (const std::vector<Bytes>& devices, const std::vector<int>& listedPositions)
    {
        for (const auto& [model, rule] : { std::pair { "ORVEN4", Rule::orven4 }, std::pair { "ORVEN8", Rule::orven8 } })
            for (const auto position : listedPositions)
                if (const auto& name = devices[static_cast<std::size_t> (position)]; contains (name, model) && endsInOne (name))
                    return { position + 1, rule };

        if (listedPositions.empty())
            return { 0, Rule::nothingListed };

        return { listedPositions.front() + 1, Rule::firstListed };
    }

    static std::optional<int> find (const std::vector<Bytes>& devices, const Bytes& name)
    {
        for (int i = 0; i < static_cast<int> (devices.size()); ++i)
            if (devices[static_cast<std::size_t> (i)] == name)
                return i;

        return std::nullopt;
    }
};

juce::String stringOf (const std::u32string& s)
{
    static_assert (sizeof (juce::juce_wchar) == sizeof (char32_t));
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (s.c_str())));
}

// A device list as the panel gets it, and the same names as plain bytes for the reference.
struct DeviceList
{
    juce::StringArray names;
    std::vector<Bytes> bytes;

    void add (const juce::String& name)
    {
        names.add (name);
        bytes.push_back (name.toStdString());
    }
};

// Device names as drivers hand them over, weighted towards the ones the rules treat specially.
class NameGenerator
{
public:
    explicit NameGenerator (SplitMix64& randomToUse)
        : random (randomToUse)
    {
    }

    void addTo (DeviceList& list)
    {
        if (! list.names.isEmpty() && random.chance (15))
        {
            // A copy, as adding may move the list's strings.
            const auto name = list.names[random.below (list.names.size())];
            list.add (name);
            return;
        }

        // Every name is well-formed text: JUCE's device code reads a driver's bytes as Latin-1 on
        // Linux (someName's raw bytes) and as UTF-16 on Windows. Broken UTF-8 is no input a device
        // list can hold: juce::String::fromUTF8 overruns its own buffer on it (ASan shows it).
        list.add (stringOf (someName()));
    }

    // A name close to a listed one, which only an exact, case-sensitive lookup tells apart.
    juce::String nearMiss (const juce::String& name)
    {
        switch (random.below (4))
        {
            case 0: return name + stringOf (someText (1));
            case 1: return name.dropLastCharacters (1);
            case 2: return random.chance (50) ? name.toLowerCase() : name.toUpperCase();
            default: return stringOf (someText (1)) + name;
        }
    }

private:
    std::u32string someName()
    {
        static const std::u32string synth = U"Microsoft GS Wavetable SW Synth";
        static const std::array<std::u32string, 6> common { U"USB MIDI", U"Loopback", U"Midi Through Port-0", U"ORVEN4 MIDI 1", U"ORVEN8 MIDI 1", U"Ger\xe4t 1" };

        switch (random.below (10))
        {
            case 0: return {};
            case 1: return synth;
            case 2: return withOneCharacterChanged (synth);
            case 3: return inAnyCase (U"ORVEN") + ending();
            case 4: return (random.chance (50) ? U"ORVEN4" : U"ORVEN8") + ending();
            case 5: return someText (random.between (0, 6)) + (random.chance (50) ? U"ORVEN4" : U"ORVEN8") + ending();
            case 6: return latin1 (rawBytes()); // what JUCE's ALSA code makes of a driver's bytes
            case 7: return someText (random.between (0, 24));
            case 8: return random.chance (2) ? veryLong() : someText (random.between (25, 80));
            default: return random.chance (50) ? random.pick (common) : withOneCharacterChanged (inAnyCase (U"ORVEN4 MIDI 1"));
        }
    }

    char32_t anyCharacter()
    {
        static constexpr std::array<char32_t, 14> specials { U'1', U'4', U'8', U' ', U'O', U'o', U'\t', U'\n', U'\x7f', U'\xa0', U'\xff', U'\x2011', U'\xff11', U'\x1f3b5' };

        switch (random.below (5))
        {
            case 0: return random.pick (specials);
            case 1: return static_cast<char32_t> (random.between (0x80, 0x7ff));
            case 2: return static_cast<char32_t> (random.between (0x800, 0xffff));
            case 3: return static_cast<char32_t> (random.between (0x10000, 0x10ffff));
            default: return static_cast<char32_t> (random.between (0x20, 0x7e));
        }
    }

    std::u32string someText (int length)
    {
        std::u32string s;

        for (int i = 0; i < length; ++i)
            s.push_back (anyCharacter());

        return s;
    }

    std::u32string withOneCharacterChanged (std::u32string s)
    {
        auto& c = s[static_cast<std::size_t> (random.below (static_cast<int> (s.size())))];
        const auto original = c;

        while (c == original)
            c = random.chance (30) ? static_cast<char32_t> (c ^ 0x20) : anyCharacter();

        return s;
    }

    std::u32string inAnyCase (std::u32string s)
    {
        for (auto& c : s)
            if (((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) && random.chance (50))
                c ^= 0x20;

        return s;
    }

    std::u32string ending()
    {
        static const std::array<std::u32string, 14> endings { U"", U"1", U" MIDI 1", U" MIDI 2", U" MIDI 10", U" MIDI 11", U" 1 ", U"1\n",
                                                              U"-1", U" \xff11", U" Port 1", U"4", U"8", U"\x1f3b5"
                                                                                                         U"1" };

        if (random.chance (70))
            return random.pick (endings);

        return someText (random.between (0, 8)) + (random.chance (50) ? U"1" : U"");
    }

    std::u32string veryLong()
    {
        return (random.chance (50) ? U"ORVEN4" : U"") + someText (random.between (256, 4096)) + (random.chance (50) ? U"1" : U"");
    }

    // Arbitrary bytes but zero, which ends a C string where a driver's name would end too.
    Bytes rawBytes()
    {
        Bytes bytes;

        for (int i = random.between (1, 16); i > 0; --i)
            bytes.push_back (static_cast<char> (random.between (1, 255)));

        return bytes;
    }

    static std::u32string latin1 (const Bytes& bytes)
    {
        std::u32string s;

        for (const auto byte : bytes)
            s.push_back (static_cast<unsigned char> (byte));

        return s;
    }

    SplitMix64& random;
};

// Most lists are short, as on a real computer; a few run up to 1000 devices. Long lists and very
// long names are kept rare: they reach no rule that short ones miss, and they would make up nearly
// all of the run time.
int deviceCount (SplitMix64& random)
{
    const auto roll = random.below (1000);

    if (roll < 950)
        return random.between (0, 8);

    if (roll < 998)
        return random.between (9, 64);

    return random.between (65, 1000);
}

std::uint64_t seedFromEnvironment()
{
    if (const auto* text = std::getenv ("CHANMODE_PORT_RULES_SEED"); text != nullptr && *text != 0)
        return std::strtoull (text, nullptr, 0);

    return static_cast<std::uint64_t> (juce::Random::getSystemRandom().nextInt64());
}

// About 6 s in Release, 30 s in Debug and 80 s under the sanitizers, on one core of this machine.
constexpr int caseCount = 1'000'000;

std::string describe (const juce::StringArray& devices)
{
    std::ostringstream out;
    out << devices.size() << " devices:";

    for (int i = 0; i < devices.size() && i < 40; ++i)
        out << " [" << i << "] \"" << devices[i].substring (0, 60).toStdString() << (devices[i].length() > 60 ? "...\"" : "\"");

    return out.str();
}

// What the generated cases reached, so a generator that stopped producing some kind of list shows.
struct Reached
{
    std::array<int, 4> rules {};
    int longLists = 0;
    int lookups = 0;
    int namesFound = 0;
};

// Returns what is wrong with one case, or nothing.
std::string checkCase (SplitMix64& random, Reached& reached)
{
    NameGenerator generator (random);
    DeviceList devices;

    for (int i = deviceCount (random); i > 0; --i)
        generator.addTo (devices);

    const auto list = makePortList (devices.names);
    const auto expectedPositions = Reference::listed (devices.bytes);
    std::ostringstream problem;

    if (list.items.size() != expectedPositions.size())
        problem << list.items.size() << " items listed, expected " << expectedPositions.size() << "; ";

    for (std::size_t k = 0; k < list.items.size() && k < expectedPositions.size(); ++k)
    {
        const auto& item = list.items[k];
        const auto position = static_cast<std::size_t> (expectedPositions[k]);

        if (item.id != expectedPositions[k] + 1)
            problem << "item " << k << " has id " << item.id << ", expected " << position + 1 << "; ";
        else if (item.name.toStdString() != devices.bytes[position])
            problem << "item " << k << " is not named as its device; ";
    }

    const auto expected = Reference::choice (devices.bytes, expectedPositions);

    if (list.chosenId != expected.id)
        problem << "chose " << list.chosenId << ", expected " << expected.id << "; ";

    const bool chosenIsListed = list.chosenId == 0 || std::any_of (list.items.begin(), list.items.end(), [&] (const PortItem& item)
                                                                   { return item.id == list.chosenId; });

    // SUBMIT is enabled exactly when something is chosen, which must be exactly when something is listed.
    if (! chosenIsListed || (list.chosenId > 0) != ! list.items.empty())
        problem << "chosen id " << list.chosenId << " and " << list.items.size() << " items disagree; ";

    juce::StringArray lookups { juce::String() };

    if (! devices.names.isEmpty())
    {
        const auto& present = random.pick (devices.names.strings);
        lookups.add (present);
        lookups.add (generator.nearMiss (present));
    }

    for (const auto& wanted : lookups)
    {
        const auto found = findDeviceNamed (devices.names, wanted);

        if (found != Reference::find (devices.bytes, wanted.toStdString()))
            problem << "findDeviceNamed gives " << found.value_or (-1) << " for \"" << wanted.substring (0, 60).toStdString() << "\"; ";

        ++reached.lookups;
        reached.namesFound += found.has_value() ? 1 : 0;
    }

    ++reached.rules[static_cast<std::size_t> (expected.rule)];
    reached.longLists += devices.names.size() > 500 ? 1 : 0;

    if (problem.tellp() > 0)
        problem << describe (devices.names);

    return problem.str();
}

TEST (GeneratedDeviceLists, ListAndChooseAsTheRulesSayForAnyDevices)
{
    const auto seed = seedFromEnvironment();
    std::cout << "[ seed     ] CHANMODE_PORT_RULES_SEED=" << seed << " (" << caseCount << " cases)" << std::endl;
    Reached reached;

    for (int index = 0; index < caseCount; ++index)
    {
        // Each case has its own stream, so a change to how one case draws leaves the others as they were.
        SplitMix64 caseRandom (seed ^ (static_cast<std::uint64_t> (index) * 0xd1b54a32d192ed03ull));
        const auto problem = checkCase (caseRandom, reached);
        ASSERT_TRUE (problem.empty()) << "seed " << seed << ", case " << index << ": " << problem;
    }

    std::cout << "[ reached  ] chosen by ORVEN4 " << reached.rules[0] << ", by ORVEN8 " << reached.rules[1] << ", first listed "
              << reached.rules[2] << ", nothing listed " << reached.rules[3] << "; lists over 500 devices " << reached.longLists
              << "; lookups " << reached.lookups << ", found " << reached.namesFound << std::endl;

    // A generator that stopped reaching one of the rules would pass without testing it.
    for (const auto count : reached.rules)
        EXPECT_GT (count, caseCount / 100);

    EXPECT_GT (reached.longLists, 0);
    EXPECT_GT (reached.lookups, caseCount);
    EXPECT_GT (reached.namesFound, caseCount / 4);
}

} // namespace
} // namespace Chanmode
