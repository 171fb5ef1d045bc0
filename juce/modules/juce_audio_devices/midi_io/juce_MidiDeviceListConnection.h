/*
    Added by Chanmode: JUCE 7.0.5 cannot tell a program that MIDI devices came or went.
*/

namespace juce
{

/** Calls a function on the message thread whenever the system's MIDI devices may have changed, for
    as long as the connection lives (it disconnects when destroyed or reset).

    Linux: a sequencer client of its own, subscribed to the system announce port, read from JUCE's
    event loop when ports start, exit or change. Windows: WM_DEVICECHANGE, half a second after the
    last one, as JUCE's audio devices learn of theirs. Where the system gives no such news (no
    sequencer, a driver that announces nothing) the function is simply never called.
*/
class JUCE_API MidiDeviceListConnection
{
public:
    MidiDeviceListConnection() noexcept;
    ~MidiDeviceListConnection() noexcept;

    MidiDeviceListConnection (MidiDeviceListConnection&&) noexcept;
    MidiDeviceListConnection& operator= (MidiDeviceListConnection&&) noexcept;

    /** Starts calling `callback` (on the message thread, which this must be called on). */
    static MidiDeviceListConnection make (std::function<void()> callback);

    /** Stops the calls; after this the connection is empty. */
    void reset() noexcept;

    /** True when the system can tell this connection of changes. */
    bool isListening() const noexcept;

    struct Watcher;

private:
    std::unique_ptr<Watcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (MidiDeviceListConnection)
};

} // namespace juce
