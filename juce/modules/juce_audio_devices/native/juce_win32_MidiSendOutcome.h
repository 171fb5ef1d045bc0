// Included by juce_win32_Midi.cpp inside namespace juce, with the winmm headers already in.

// A 9-byte SysEx takes about 3 ms at MIDI's speed: a driver that has not finished one after a
// second is not going to.
constexpr uint32 midiLongMessageTimeoutMs = 1000;

// A long message as the driver gets it: the header and a copy of the bytes, apart from the caller's
// frame and message, so that they can outlive the call when the driver does not give them back.
struct LongMidiMessageBlock
{
    explicit LongMidiMessageBlock (const MidiMessage& message)
        : bytes (message.getRawData(), message.getRawData() + message.getRawDataSize())
    {
        header.lpData = bytes.data();
        header.dwBytesRecorded = header.dwBufferLength = static_cast<DWORD> (bytes.size());
    }

    MIDIHDR header {};
    std::vector<char> bytes;
};

// Long messages that a driver did not give back after the bounded wait, the reset and the unprepare
// retries. It may still write to them (marking them done, late), so their memory stays allocated for
// the life of the process, a few dozen bytes each. The output they went through is not closed while
// the driver holds any of them: winmm would refuse, or free the handle under the driver, and JUCE
// would forget it either way, leaving the device taken for good. Once the driver has given everything
// back, the next open of the device closes that output for real and opens the device as usual.
class MidiOutputsHeldByDriver
{
public:
    static MidiOutputsHeldByDriver& getInstance()
    {
        // Never destroyed: a driver may write to the blocks until the process ends.
        static auto* instance = new MidiOutputsHeldByDriver();
        return *instance;
    }

    void keep (HMIDIOUT handle, std::unique_ptr<LongMidiMessageBlock> block)
    {
        const ScopedLock sl (lock);
        outputFor (handle).held.push_back (&block->header);
        keptForGood.push_back (std::move (block));
    }

    // Called in place of midiOutClose: true when the driver still holds one of the output's messages,
    // and the output stays open.
    bool keepOpen (HMIDIOUT handle, const String& deviceIdentifier)
    {
        const ScopedLock sl (lock);

        for (auto output = outputs.begin(); output != outputs.end(); ++output)
        {
            if (output->handle != handle)
                continue;

            if (givenBack (*output))
            {
                outputs.erase (output);
                return false;
            }

            output->deviceIdentifier = deviceIdentifier;
            output->closedByJuce = true;
            return true;
        }

        return false;
    }

    // Before the device is opened: false while the driver still holds a message sent through an
    // output of it that JUCE no longer uses. Such an output that the driver has given everything back
    // to since is closed now.
    bool releaseGivenBack (const String& deviceIdentifier)
    {
        const ScopedLock sl (lock);

        for (auto output = outputs.begin(); output != outputs.end();)
        {
            if (! output->closedByJuce || output->deviceIdentifier != deviceIdentifier)
            {
                ++output;
                continue;
            }

            if (! givenBack (*output) || midiOutClose (output->handle) != MMSYSERR_NOERROR)
                return false;

            output = outputs.erase (output);
        }

        return true;
    }

private:
    struct HeldOutput
    {
        HMIDIOUT handle;
        std::vector<MIDIHDR*> held;
        String deviceIdentifier;
        bool closedByJuce = false;
    };

    HeldOutput& outputFor (HMIDIOUT handle)
    {
        for (auto& output : outputs)
            if (output.handle == handle)
                return output;

        outputs.push_back ({ handle, {}, {}, false });
        return outputs.back();
    }

    // A driver has given a header back once it lets it be unprepared.
    static bool givenBack (HeldOutput& output)
    {
        output.held.erase (std::remove_if (output.held.begin(), output.held.end(), [&] (MIDIHDR* header)
                                           { return midiOutUnprepareHeader (output.handle, header, sizeof (MIDIHDR)) == MMSYSERR_NOERROR; }),
                           output.held.end());
        return output.held.empty();
    }

    CriticalSection lock;
    std::vector<HeldOutput> outputs;
    std::vector<std::unique_ptr<LongMidiMessageBlock>> keptForGood;
};

// Sends one message as a long message and waits, bounded, until the driver is done with it. On
// time-out the output is reset, which makes a driver return every pending header, and the header is
// unprepared in any case. A header the driver does not let go of even then is kept, with its bytes.
static bool sendLongMidiMessage (HMIDIOUT handle, const MidiMessage& message)
{
    auto block = std::make_unique<LongMidiMessageBlock> (message);
    auto& h = block->header;

    if (midiOutPrepareHeader (handle, &h, sizeof (MIDIHDR)) != MMSYSERR_NOERROR)
        return false;

    bool sent = midiOutLongMsg (handle, &h, sizeof (MIDIHDR)) == MMSYSERR_NOERROR;

    if (sent)
    {
        // The driver sets the flag from its own thread.
        const volatile DWORD& flags = h.dwFlags;
        const auto deadline = Time::getMillisecondCounter() + midiLongMessageTimeoutMs;

        while ((flags & MHDR_DONE) == 0 && Time::getMillisecondCounter() < deadline)
            Sleep (1);

        if ((flags & MHDR_DONE) == 0)
        {
            midiOutReset (handle);
            sent = false;
        }
    }

    MMRESULT unprepared = MIDIERR_STILLPLAYING;

    for (int tries = 500; --tries >= 0 && unprepared == MIDIERR_STILLPLAYING;)
    {
        unprepared = midiOutUnprepareHeader (handle, &h, sizeof (MIDIHDR));

        if (unprepared == MIDIERR_STILLPLAYING)
            Sleep (2);
    }

    if (unprepared != MMSYSERR_NOERROR)
    {
        MidiOutputsHeldByDriver::getInstance().keep (handle, std::move (block));
        return false;
    }

    return sent;
}

static bool sendShortMidiMessage (HMIDIOUT handle, const MidiMessage& message)
{
    MMRESULT result = MIDIERR_NOTREADY;

    for (int tries = 50; --tries >= 0 && result == MIDIERR_NOTREADY;)
    {
        result = midiOutShortMsg (handle, *unalignedPointerCast<const unsigned int*> (message.getRawData()));

        if (result == MIDIERR_NOTREADY)
            Sleep (1);
    }

    return result == MMSYSERR_NOERROR;
}
