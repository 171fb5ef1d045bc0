// Included by juce_linux_Midi.cpp inside namespace juce, with the ALSA headers already in.

// The client is non-blocking, so a full output pool answers -EAGAIN at once. The pool drains at the
// wire's pace (a short message takes about 1 ms at MIDI's speed), so a few tries, 1 ms apart, get
// the event out or show that the device is not taking anything.
static int outputEventRetryingWhileBusy (snd_seq_t* seq, snd_seq_event_t& event)
{
    constexpr int maxTries = 20;
    int result = -EAGAIN;

    for (int tries = 0; tries < maxTries; ++tries)
    {
        result = snd_seq_event_output_direct (seq, &event);

        if (result != -EAGAIN)
            break;

        Thread::sleep (1);
    }

    return result;
}

// Events go to a port's subscribers, and the sequencer drops an event that has none without a word:
// an unplugged device shows only as a subscription that is gone.
static bool isSubscribed (snd_seq_t* seq, snd_seq_addr_t sender, snd_seq_addr_t destination)
{
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);
    snd_seq_port_subscribe_set_sender (subscription, &sender);
    snd_seq_port_subscribe_set_dest (subscription, &destination);
    return snd_seq_get_port_subscription (seq, subscription) == 0;
}
