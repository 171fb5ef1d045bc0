/*
    Added by Chanmode: see juce_MidiDeviceListConnection.h. Included at the end of
    juce_audio_devices.cpp, after the system headers that the native MIDI code includes.
*/

namespace juce
{

#if JUCE_LINUX && JUCE_ALSA

// A client of its own, so that reading announcements never competes with JUCE's MIDI input thread
// for its client's events. Its fd sits on the message thread's event loop: an idle program wakes only
// when the sequencer has news.
struct MidiDeviceListConnection::Watcher
{
    explicit Watcher (std::function<void()> callbackToUse)
        : callback (std::move (callbackToUse))
    {
        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        {
            seq = nullptr;
            return;
        }

        if (auto* app = JUCEApplicationBase::getInstance())
            snd_seq_set_client_name (seq, (app->getApplicationName() + " device list").toRawUTF8());

        const auto port = snd_seq_create_simple_port (seq, "announcements",
                                                      SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                      SND_SEQ_PORT_TYPE_APPLICATION);
        pollfd descriptor {};

        if (port < 0
            || snd_seq_connect_from (seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0
            || snd_seq_poll_descriptors (seq, &descriptor, 1, POLLIN) != 1)
        {
            snd_seq_close (seq);
            seq = nullptr;
            return;
        }

        fd = descriptor.fd;
        LinuxEventLoop::registerFdCallback (fd, [this] (int) { readAnnouncements(); });
    }

    ~Watcher()
    {
        if (fd >= 0)
            LinuxEventLoop::unregisterFdCallback (fd);

        if (seq != nullptr)
            snd_seq_close (seq);
    }

    bool isListening() const noexcept { return seq != nullptr; }

private:
    void readAnnouncements()
    {
        bool changed = false;

        for (;;)
        {
            snd_seq_event_t* event = nullptr;
            const auto result = snd_seq_event_input (seq, &event);

            // The queue overflowed: some news was lost, so assume the worst.
            if (result == -ENOSPC)
            {
                changed = true;
                continue;
            }

            if (result < 0 || event == nullptr)
                break;

            // Only ports are listed. Clients come and go without ports all the time: JUCE opens one
            // for every enumeration, and reacting to those would enumerate for ever.
            switch (event->type)
            {
                case SND_SEQ_EVENT_PORT_START:
                case SND_SEQ_EVENT_PORT_EXIT:
                case SND_SEQ_EVENT_PORT_CHANGE:
                    changed = true;
                    break;
                default:
                    break;
            }
        }

        // One call for a burst: a device brings several ports at once. Last, as it may end this.
        if (changed)
            callback();
    }

    std::function<void()> callback;
    snd_seq_t* seq = nullptr;
    int fd = -1;
};

#elif JUCE_WINDOWS

// JUCE's own detector: WM_DEVICECHANGE on a hidden window, passed on half a second after the last
// one, since winmm's list can lag behind the message. Nothing runs while no device changes.
struct MidiDeviceListConnection::Watcher : private DeviceChangeDetector
{
    explicit Watcher (std::function<void()> callbackToUse)
        : DeviceChangeDetector (L"JUCE MIDI devices"),
          callback (std::move (callbackToUse))
    {
    }

    bool isListening() const noexcept { return true; }

private:
    void systemDeviceChanged() override { callback(); }

    std::function<void()> callback;
};

#else

struct MidiDeviceListConnection::Watcher
{
    explicit Watcher (std::function<void()>) {}
    bool isListening() const noexcept { return false; }
};

#endif

MidiDeviceListConnection::MidiDeviceListConnection() noexcept = default;
MidiDeviceListConnection::~MidiDeviceListConnection() noexcept = default;
MidiDeviceListConnection::MidiDeviceListConnection (MidiDeviceListConnection&&) noexcept = default;
MidiDeviceListConnection& MidiDeviceListConnection::operator= (MidiDeviceListConnection&&) noexcept = default;

MidiDeviceListConnection MidiDeviceListConnection::make (std::function<void()> callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (callback != nullptr);

    MidiDeviceListConnection connection;
    connection.watcher = std::make_unique<Watcher> (std::move (callback));
    return connection;
}

void MidiDeviceListConnection::reset() noexcept
{
    watcher.reset();
}

bool MidiDeviceListConnection::isListening() const noexcept
{
    return watcher != nullptr && watcher->isListening();
}

} // namespace juce
