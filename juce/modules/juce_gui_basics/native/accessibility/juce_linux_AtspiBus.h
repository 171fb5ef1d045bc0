/*
    The connections: the session bus, to find the accessibility bus, and the accessibility bus itself,
    with their sockets on JUCE's event loop. Finds the bus, registers the application with the
    registry and hands every method call to the owner; knows nothing of objects.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static const String objectPrefix = "/org/a11y/atspi/accessible/";
// Built from objectPrefix, so it must stay defined after it. The Embed call uses this path twice:
// for the registry's object it calls and for our own root that it hands over.
static const String rootPath = objectPrefix + "root";
static const String nullPath = "/org/a11y/atspi/null";

// Nothing here waits for an answer. Each request stores its serial, and handleReply takes the next
// step when the matching reply comes in: GetAddress on the session bus, then opening the
// accessibility bus, Hello on it, Embed, and only then registered. A step that fails ends the
// chain there, with isRegistered() still false.
class BusConnection
{
public:
    // The calls come from inside the bus handling, except lost(), which follows from an
    // asynchronous message. A lost connection is reported even if Embed never succeeded, so lost()
    // can come without registered() before it.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void registered() = 0;
        virtual void lost() = 0;
        // False leaves the call to libdbus, which answers UnknownMethod.
        virtual bool methodCalled (DBusMessage*) = 0;
    };

    explicit BusConnection (Listener& listenerToUse)
        : listener (listenerToUse)
    {
        // Without a session bus or libdbus the object stays idle: both connections are null and
        // sends just drop their message.
        if (! connectSessionBus())
            return;

        // Know when the accessibility service starts, or starts again after it went away.
        addMatch (session, "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.a11y.Bus'");
        // Asked after the match is in place, so a service that starts in between is still noticed.
        // One already running would send no signal, hence the request without waiting.
        requestAccessibilityBus();
    }

    ~BusConnection()
    {
        // Events still held are owned here and are dropped unsent.
        for (auto* signal : std::exchange (heldEvents, {}))
            dbus.dbus_message_unref (signal);

        // Closing makes libdbus call removeWatch on this object, so it has to happen while the
        // watch tables are alive. The loop below then takes any remaining socket off JUCE's event
        // loop.
        closeConnection (a11y);
        closeConnection (session);

        for (auto& [fd, events] : watchedFlags)
            LinuxEventLoop::unregisterFdCallback (fd);
    }

    bool isRegistered() const           { return registered; }
    const String& uniqueName() const    { return a11yName; }
    const String& parentBus() const     { return parentBusName; }
    const String& parentPath() const    { return parentObjectPath; }

    // Takes the message.
    void send (DBusMessage* message)
    {
        // libdbus takes its own reference when it queues a message, so the unref below gives up
        // only ours. With no connection that unref frees the message unsent.
        if (a11y != nullptr)
            dbus.dbus_connection_send (a11y, message, nullptr);

        dbus.dbus_message_unref (message);
    }

    void replyError (DBusMessage* call, const char* name, const String& text)
    {
        // The error is built from the call's sender and serial; the call itself is not released
        // here.
        send (dbus.dbus_message_new_error (call, name, text.toRawUTF8()));
    }

    // An event; held while the screen reader hears of the key that caused it. Takes the message.
    void sendEvent (DBusMessage* signal)
    {
        // A non-zero serial means a key's reply is still due. Held events keep their order and go
        // out together in releaseHeldEvents.
        if (heldKeySerial != 0)
            heldEvents.push_back (signal);
        else
            send (signal);
    }

    void keyEvent (bool pressed, int keycode, unsigned keysym, unsigned modifiers, unsigned time, const String& text)
    {
        if (! registered)
            return;

        // The registry passes the key to the screen reader before the change it causes is told.
        auto* message = dbus.dbus_message_new_method_call ("org.a11y.atspi.Registry",
                                                           "/org/a11y/atspi/registry/deviceeventcontroller",
                                                           "org.a11y.atspi.DeviceEventController",
                                                           "NotifyListenersSync");
        Writer w (message);
        w.container ('r', nullptr, [&] (Writer& event)
        {
            // The fields must follow the order and widths of the registry's event struct: type (0
            // pressed, 1 released), keysym, keycode, modifiers, time, text and the is-text flag.
            event.uint32 (pressed ? 0u : 1u);
            event.int32 ((int32_t) keysym);
            event.int16 ((int16_t) keycode);
            event.int16 ((int16_t) modifiers);
            event.int32 ((int32_t) time);
            event.string (text);
            // True for a single character that is not whitespace: "a" gives true, while " ", ""
            // and "Return" give false.
            event.boolean (text.length() == 1 && ! CharacterFunctions::isWhitespace (text[0]));
        });

        const auto serial = send (a11y, message);

        if (pressed)
        {
            // Only one key is waited for at a time. If serial 40 is pending and a new press gets
            // 41, the events held for 40 are sent now, because its reply will no longer match. Key
            // releases hold nothing and leave the pending serial alone.
            if (heldKeySerial != 0)
                releaseHeldEvents();

            heldKeySerial = serial;
        }
    }

private:
    Listener& listener;
    DBusConnection* session = nullptr;
    DBusConnection* a11y = nullptr;
    String a11yName, parentBusName, parentObjectPath;
    bool registered = false;
    // Zero means no such request has been sent, as D-Bus never numbers a message 0. A non-zero
    // heldKeySerial is also the switch that makes sendEvent hold events.
    uint32_t helloSerial = 0, addressSerial = 0, a11yHelloSerial = 0, embedSerial = 0, heldKeySerial = 0;
    // Owns one reference to each message, until it is sent or dropped.
    std::vector<DBusMessage*> heldEvents;

    static String sessionAddress()
    {
        const auto address = SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});

        if (address.isNotEmpty())
            return address;

        // A bus started with the user's session, whose socket systemd keeps here.
        const auto runtime = SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        struct stat info;

        // Only a socket counts, not some other file of that name. With XDG_RUNTIME_DIR at
        // /run/user/1000 the address is unix:path=/run/user/1000/bus.
        if (runtime.isNotEmpty() && stat ((runtime + "/bus").toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode))
            return "unix:path=" + runtime + "/bus";

        return {};
    }

    bool connectSessionBus()
    {
        const auto address = sessionAddress();

        // The address is tested first, so libdbus is not opened when there is no bus to reach.
        if (address.isEmpty() || ! dbus.open())
            return false;

        // libdbus would otherwise set SIGPIPE to ignored for the whole process.
        dbus.dbus_connection_set_change_sigpipe (0);
        session = openConnection (address);

        if (session == nullptr)
            return false;

        helloSerial = hello (session);
        return true;
    }

    DBusConnection* openConnection (const String& address)
    {
        DBusError error;
        dbus.dbus_error_init (&error);
        // A private connection is not shared with other users of libdbus in the process, so this
        // class may close it, and must do so before the last unref. Opening it does not greet the
        // bus; hello() has to follow.
        auto* connection = dbus.dbus_connection_open_private (address.toRawUTF8(), &error);
        dbus.dbus_error_free (&error);

        if (connection == nullptr)
            return nullptr;

        // Losing the bus must not end the host process.
        dbus.dbus_connection_set_exit_on_disconnect (connection, 0);
        dbus.dbus_connection_set_max_received_size (connection, maxQueuedBytes);
        dbus.dbus_connection_add_filter (connection, filter, this, nullptr);
        // libdbus calls addWatch during this call for the watches it already has. The filter and
        // the watch functions keep a bare pointer to this object, so the connection must be closed
        // before the object goes.
        dbus.dbus_connection_set_watch_functions (connection, addWatch, removeWatch, toggleWatch, this, nullptr);
        return connection;
    }

    void closeConnection (DBusConnection*& connection)
    {
        if (connection == nullptr)
            return;

        // The member is cleared before closing, so callbacks run by the close, and the check in
        // dispatchAll, already see the connection as gone.
        auto* closing = std::exchange (connection, nullptr);
        dbus.dbus_connection_close (closing);
        dbus.dbus_connection_unref (closing);
    }

    static uint32_t send (DBusConnection* connection, DBusMessage* message)
    {
        uint32_t serial = 0;

        if (connection != nullptr)
            dbus.dbus_connection_send (connection, message, &serial);

        dbus.dbus_message_unref (message);
        // The reply will carry this number as its reply serial. It is 0 when there was no
        // connection, so keyEvent then holds nothing.
        return serial;
    }

    static uint32_t call (DBusConnection* connection, const char* destination, const String& objectPath,
                          const char* interface, const char* member, std::function<void (Writer&)> arguments = {})
    {
        auto* message = dbus.dbus_message_new_method_call (destination, objectPath.toRawUTF8(), interface, member);

        if (arguments != nullptr)
        {
            // The arguments are written before call() returns, so the function may capture locals
            // by reference.
            Writer w (message);
            arguments (w);
        }

        return send (connection, message);
    }

    // Must be the first message on a new connection: the bus gives out the unique name in its
    // reply and cuts off clients that send something else first.
    static uint32_t hello (DBusConnection* connection)
    {
        return call (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    }

    static void addMatch (DBusConnection* connection, const String& rule)
    {
        auto* message = dbus.dbus_message_new_method_call ("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "AddMatch");
        Writer (message).string (rule);
        dbus.dbus_message_set_no_reply (message, 1);
        send (connection, message);
    }

    void requestAccessibilityBus()
    {
        addressSerial = call (session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    }

    void accessibilityBusLost()
    {
        // The key's reply can no longer come, so its serial is cleared; otherwise later events
        // would be held without end. The listener is told last, when isRegistered() is false and
        // the connection is closed.
        registered = false;
        heldKeySerial = 0;
        releaseHeldEvents();
        closeConnection (a11y);
        listener.lost();
    }

    void releaseHeldEvents()
    {
        // The list is emptied before sending, so each message is handed over exactly once.
        for (auto* signal : std::exchange (heldEvents, {}))
            send (signal);
    }

    //==============================================================================
    // JUCE's loop watches each bus socket once, for reading and, while libdbus has more to write,
    // for writing too. These only touch JUCE's fd table, never libdbus, so they may run inside it.
    std::vector<DBusWatch*> watches;
    std::map<int, int> watchedFlags; // fd -> poll events asked of JUCE's loop

    static dbus_bool_t addWatch (DBusWatch* watch, void* self)
    {
        auto& bus = *static_cast<BusConnection*> (self);
        bus.watches.push_back (watch);
        bus.applyWatches();
        return 1;
    }

    static void removeWatch (DBusWatch* watch, void* self)
    {
        auto& bus = *static_cast<BusConnection*> (self);
        bus.watches.erase (std::remove (bus.watches.begin(), bus.watches.end(), watch), bus.watches.end());
        bus.applyWatches();
    }

    static void toggleWatch (DBusWatch*, void* self)    { static_cast<BusConnection*> (self)->applyWatches(); }

    void applyWatches()
    {
        // Several watches can share one socket, typically one for reading and one for writing, so
        // their flags are merged per fd. With both enabled the entry is POLLIN | POLLOUT; once
        // libdbus disables the writing one it falls back to POLLIN and the socket is registered
        // afresh.
        std::map<int, int> wanted;

        for (auto* watch : watches)
        {
            if (! dbus.dbus_watch_get_enabled (watch))
                continue;

            const auto flags = dbus.dbus_watch_get_flags (watch);
            wanted[dbus.dbus_watch_get_unix_fd (watch)] |= ((flags & watchReadable) != 0 ? POLLIN : 0)
                                                         | ((flags & watchWritable) != 0 ? POLLOUT : 0);
        }

        // Sockets no longer wanted, or wanted with other flags, are taken off first; the next loop
        // adds the new and changed ones. An unchanged socket is left alone by both.
        for (auto& [fd, events] : watchedFlags)
            if (wanted.count (fd) == 0 || wanted[fd] != events)
                LinuxEventLoop::unregisterFdCallback (fd);

        for (auto& [fd, events] : wanted)
            if (watchedFlags.count (fd) == 0 || watchedFlags[fd] != events)
                LinuxEventLoop::registerFdCallback (fd, [weak = WeakReference<BusConnection> (this)] (int readyFd)
                                                    {
                                                        if (auto* bus = weak.get())
                                                            bus->socketReady (readyFd);
                                                    },
                                                    (short) events);

        // Only now, since both loops compare against the old table.
        watchedFlags = wanted;
    }

    void socketReady (int fd)
    {
        // JUCE's callback passes the fd but not what it is ready for, so poll is asked again with
        // a zero timeout, which never blocks.
        pollfd ready { fd, (short) watchedFlags[fd], 0 };

        if (::poll (&ready, 1, 0) <= 0)
            return;

        // Errors and hang-ups are reported by poll even though applyWatches never asks for them,
        // and are passed on so that libdbus can notice a dead socket.
        const auto flags = ((ready.revents & POLLIN) ? watchReadable : 0u) | ((ready.revents & POLLOUT) ? watchWritable : 0u)
                         | ((ready.revents & POLLERR) ? watchError : 0u) | ((ready.revents & POLLHUP) ? watchHangup : 0u);

        // Handling one watch may add or remove others.
        for (auto* watch : std::vector<DBusWatch*> (watches))
            if (std::find (watches.begin(), watches.end(), watch) != watches.end()
                && dbus.dbus_watch_get_unix_fd (watch) == fd && dbus.dbus_watch_get_enabled (watch))
                dbus.dbus_watch_handle (watch, flags & (dbus.dbus_watch_get_flags (watch) | watchError | watchHangup));

        // Handling a watch only moves bytes and queues messages; dispatching is what runs the
        // filter. It also follows a write, so calls left waiting by the size limit are taken up
        // once the replies have drained.
        dispatchAll();
    }

    // A caller that writes calls and reads no replies stops the bus reading ours: the replies
    // would pile up here without end (a burst of Introspect calls took 97 MB). Past this much
    // waiting to go out, no more calls are taken until it has gone; libdbus then stops reading
    // the socket once this much has come in, and the bus holds the caller's calls instead.
    static constexpr long maxQueuedBytes = 256 * 1024;

    void dispatchAll()
    {
        // The list holds copies of the pointers, so each round first checks that the copy is still
        // one of the members before libdbus touches it. An accessibility connection opened during
        // this loop is not in the list; its own socket callback serves it.
        for (auto* connection : { session, a11y })
            while (connection != nullptr && (connection == session || connection == a11y)
                   && dbus.dbus_connection_get_outgoing_size (connection) < maxQueuedBytes
                   && dbus.dbus_connection_dispatch (connection) == dispatchDataRemains)
            {
            }
    }

    //==============================================================================
    static int filter (DBusConnection* connection, DBusMessage* message, void* self)
    {
        // Handled stops libdbus from processing the message further; otherwise its default
        // handling goes on.
        return static_cast<BusConnection*> (self)->handle (connection, message) ? handlerHandled : handlerNotYetHandled;
    }

    bool handle (DBusConnection* connection, DBusMessage* message)
    {
        const auto type = dbus.dbus_message_get_type (message);
        const auto interface = str (dbus.dbus_message_get_interface (message));
        const auto member = str (dbus.dbus_message_get_member (message));

        if (type == messageSignal && interface == "org.freedesktop.DBus.Local" && member == "Disconnected")
        {
            // Closed later: libdbus is still dispatching on it.
            const auto wasSession = connection == session;
            MessageManager::callAsync ([weak = WeakReference<BusConnection> (this), wasSession]
            {
                if (auto* bus = weak.get())
                {
                    bus->accessibilityBusLost();

                    // When only the accessibility bus goes, the session connection and its match
                    // stay, so a later NameOwnerChanged can start the chain again. Without the
                    // session bus there is nothing left to listen on.
                    if (wasSession)
                        bus->closeConnection (bus->session);
                }
            });

            return true;
        }

        if (type == messageReturn || type == messageError)
            return handleReply (connection, message, type == messageError);

        if (connection == session && type == messageSignal && member == "NameOwnerChanged")
        {
            Reader r (message);
            const auto name = r.string();
            // The arguments are name, old owner and new owner; the old one is read only to get
            // past it.
            r.string();
            const auto newOwner = r.string();

            // An empty new owner means the service has gone. While a connection is still open no
            // new address is asked for.
            if (name == "org.a11y.Bus" && newOwner.isNotEmpty() && a11y == nullptr)
                requestAccessibilityBus();

            return true;
        }

        // Objects are served on the accessibility bus only; calls on the session bus are left to
        // libdbus.
        if (connection == a11y && type == messageCall)
            return listener.methodCalled (message);

        return false;
    }

    bool handleReply (DBusConnection* connection, DBusMessage* message, bool failed)
    {
        // Each connection counts its own serials, so the same number can be pending on both: Hello
        // is the first message on each. That is why the connection is told apart before any serial
        // is compared.
        const auto serial = dbus.dbus_message_get_reply_serial (message);

        if (connection == session)
        {
            if (serial == addressSerial && ! failed)
            {
                const auto address = Reader (message).string();

                // Two address requests can be under way, one from the constructor and one from
                // NameOwnerChanged; the null test keeps the second reply from opening another
                // connection. A failed open leaves a11y null, so a later signal can try again.
                if (address.isNotEmpty() && a11y == nullptr && (a11y = openConnection (address)) != nullptr)
                    a11yHelloSerial = hello (a11y);
            }

            return serial == helloSerial || serial == addressSerial;
        }

        if (serial == a11yHelloSerial && ! failed)
        {
            // Embed has to wait for this reply, because the reference it passes is made of our
            // unique name and the root path.
            a11yName = Reader (message).string();
            embedSerial = call (a11y, "org.a11y.atspi.Registry", rootPath, "org.a11y.atspi.Socket", "Embed",
                                [this] (Writer& w) { w.reference (a11yName, rootPath); });
            return true;
        }

        if (serial == embedSerial)
        {
            if (! failed)
            {
                // The reply is one struct of bus name and path, so it is entered first and the two
                // are read in that order. They are stored before the listener is told, so it can
                // already use parentBus() and parentPath().
                auto parent = Reader (message).recurse();
                parentBusName = parent.string();
                parentObjectPath = parent.string();
                registered = true;
                listener.registered();
            }

            return true;
        }

        // An error reply releases the events too, or a registry that refuses the call would hold
        // them back. The zero test keeps an idle heldKeySerial from matching.
        if (serial == heldKeySerial && serial != 0)
        {
            heldKeySerial = 0;
            releaseHeldEvents();
            return true;
        }

        return false;
    }

    // Socket callbacks and the posted disconnect message can run after this object is gone; their
    // weak references then give null.
    JUCE_DECLARE_WEAK_REFERENCEABLE (BusConnection)
    JUCE_DECLARE_NON_COPYABLE (BusConnection)
};
