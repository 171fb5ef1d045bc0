// Included by juce_win32_Midi.cpp inside namespace juce, with the winmm headers already in.

// A 9-byte SysEx takes about 3 ms at MIDI's speed: a driver that has not finished one after a
// second is not going to.
constexpr uint32 midiLongMessageTimeoutMs = 1000;

// Sends one message as a long message and waits, bounded, until the driver is done with it. The
// header lives in this frame, so before returning the driver must have given it back: on time-out
// the output is reset, which returns every pending header, and the header is unprepared in any case.
static bool sendLongMidiMessage (HMIDIOUT handle, const MidiMessage& message)
{
    MIDIHDR h = {};
    h.lpData = (char*) message.getRawData();
    h.dwBytesRecorded = h.dwBufferLength = (DWORD) message.getRawDataSize();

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

    return sent && unprepared == MMSYSERR_NOERROR;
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
