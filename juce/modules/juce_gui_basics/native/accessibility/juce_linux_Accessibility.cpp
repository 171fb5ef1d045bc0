/*
    Chanmode's AT-SPI 2 backend for JUCE's accessibility handlers on Linux.

    It talks D-Bus through libdbus, opened at run time and only when a session bus is there, on
    JUCE's own event loop: the bus sockets are JUCE fd callbacks, every call it makes is answered
    asynchronously, and it has no thread, no timer and no GLib. With no bus, a bus without the
    accessibility service or NO_AT_BRIDGE=1 it does nothing at all.

    Clients (screen readers) cache what they are told, so every state, name, text and child list a
    client has been given is remembered and compared again after each change in the program; each
    difference goes out as an event.
*/

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>

namespace juce
{

#define JUCE_NATIVE_ACCESSIBILITY_INCLUDED 1

namespace AtspiBridge
{

#include "juce_linux_AtspiDBus.h"
#include "juce_linux_AtspiRoles.h"

// pathOf builds paths on this prefix and nodeAt takes them apart by it, so the two must change
// together. It also has to stay above rootPath, as statics in one file are initialised in the
// order they are declared.
static const String objectPrefix = "/org/a11y/atspi/accessible/";
static const String rootPath = objectPrefix + "root";

//==============================================================================
// What one exported object is: the application, a JUCE handler, or an item of a drop-down (JUCE
// has handlers for a box's items only while its list is open, and for none of them in the list's
// order of the box).
struct Node
{
    // A default-made Node has the kind none, so a lookup that finds nothing can simply return {}.
    enum class Kind { none, application, handler, item };

    Kind kind = Kind::none;
    // Not owned. For an item this is the handler of its box; for the application and for none it
    // is null. The copies kept in the bridge's maps and in focused are dropped by forget when the
    // handler goes.
    AccessibilityHandler* handler = nullptr;
    // Zero-based index in the box's own list, and -1 for anything that is not an item.
    int item = -1;

    // All three fields count, as a box and its items share one handler: the box (handler, h, -1)
    // must not equal its first item (item, h, 0).
    bool operator== (const Node& other) const { return kind == other.kind && handler == other.handler && item == other.item; }
    bool operator!= (const Node& other) const { return ! operator== (other); }
};

// What a client was last told about an object.
struct Seen
{
    // One bit for each AT-SPI state number, as statesOf sets them. The protocol carries states as
    // two 32-bit numbers, hence 64 bits.
    uint64 states = 0;
    String name, text;
    // Object paths rather than handlers, so that a child destroyed in the meantime can still be
    // named in the event that reports its removal.
    StringArray children;
};

//==============================================================================
class Bridge  : public DeletedAtShutdown,
                private ComponentListener
{
public:
    // Only sends the first requests; handleReply takes it from there, one reply at a time: the
    // address of the accessibility bus, that bus's own Hello, then Embed, whose reply sets
    // registered. Without a session bus the object stays idle, since scheduleUpdate, keyEvent and
    // emitObject do nothing until registered is true.
    Bridge()
    {
        if (! connectSessionBus())
            return;

        // Know when the accessibility service starts, or starts again after it went away.
        addMatch (session, "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.a11y.Bus'");
        // Asked for at once as well, because the match above reports only changes of owner and the
        // service may be running already.
        requestAccessibilityBus();
    }

    ~Bridge() override
    {
        // These signals were never sent, so the bridge still owns a reference to each of them.
        for (auto* signal : std::exchange (heldEvents, {}))
            dbus.dbus_message_unref (signal);

        // Closing makes libdbus call removeWatch, which works on watches and watchedFlags. It
        // therefore has to happen here, while the members are still alive.
        closeConnection (a11y);
        closeConnection (session);

        // An id shows that idOf has added the bridge as a listener to that handler's component.
        for (auto* handler : allHandlers())
            if (ids.count (handler) != 0)
                handler->getComponent().removeComponentListener (this);

        // From here on getInstanceWithoutCreating gives null, so calls already posted with
        // callAsync find no bridge and do nothing.
        clearSingletonInstance();
    }

    // There is no locking: the bridge belongs to the message thread, where the callAsync calls and
    // the fd callbacks run.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Bridge)

    static bool wanted()
    {
        // Unset, empty and "0" all leave the bridge on; any other value, such as "1", turns it
        // off.
        const auto off = SystemStats::getEnvironmentVariable ("NO_AT_BRIDGE", {});
        return off.isEmpty() || off == "0";
    }

    //==============================================================================
    void forget (AccessibilityHandler& handler)
    {
        // Called for each handler that is destroyed, also those that never got an id because no
        // path to them was ever needed; for these there is nothing to undo.
        const auto found = ids.find (&handler);

        if (found == ids.end())
            return;

        // What clients were told of it goes at the next update: its path no longer leads anywhere
        // (ids are never reused). The handler is being destroyed: nothing of it is asked any more.
        const auto objectPath = pathOf (found->second);
        // Both maps lose the handler together. A later handler may be allocated at the same
        // address, and it must then get an id of its own instead of inheriting this one.
        handlers.erase (found->second);
        ids.erase (found);

        // A window's end is reported at once and the window leaves knownWindows here; update would
        // otherwise ask a destroyed handler for its name.
        if (knownWindows.erase (&handler) != 0)
        {
            // Taken from what clients were last told, as the handler can no longer be asked for
            // its title. It is empty if no client was told of the window.
            const auto name = seen.count (objectPath) != 0 ? seen[objectPath].name : String();
            emitObject (objectPath, "Destroy", {}, 0, 0, "s", [&name] (Writer& v) { v.string (name); }, "org.a11y.atspi.Event.Window");
        }

        // This also covers a focused item, whose node holds the handler of its box.
        if (focused.handler == &handler)
            focused = {};

        handler.getComponent().removeComponentListener (this);
        scheduleUpdate();
    }

    void scheduleUpdate()
    {
        // However many changes come before the message loop gets to it, one update is posted: the
        // first change sets updatePending and the rest return here. Changes before registration
        // need no update, as handleReply runs a full one once Embed succeeds.
        if (! registered || updatePending)
            return;

        // update clears this before anything else, so a change made while it runs posts another
        // update.
        updatePending = true;
        MessageManager::callAsync ([] { if (auto* b = getInstanceWithoutCreating()) b->update(); });
    }

    // Reports a key to the registry and, for a press, starts holding back events: emitObject
    // queues them until handleReply sees the reply to this call. A screen reader thus hears of Tab
    // before it hears that the focus moved.
    void keyEvent (bool pressed, int keycode, unsigned keysym, unsigned modifiers, unsigned time, const String& text)
    {
        if (! registered)
            return;

        // The registry passes the key to the screen reader before the change it causes is told.
        auto* call = dbus.dbus_message_new_method_call ("org.a11y.atspi.Registry",
                                                        "/org/a11y/atspi/registry/deviceeventcontroller",
                                                        "org.a11y.atspi.DeviceEventController",
                                                        "NotifyListenersSync");
        Writer w (call);
        w.container ('r', nullptr, [&] (Writer& event)
        {
            // The registry reads these fields by position, so their order and their types are part
            // of the protocol.
            event.uint32 (pressed ? 0u : 1u);
            event.int32 ((int32_t) keysym);
            event.int16 ((int16_t) keycode);
            event.int16 ((int16_t) modifiers);
            event.int32 ((int32_t) time);
            event.string (text);
            // True only for a single character that is not white space, such as "a". Named keys
            // like "Tab" are longer than one character, and the space key arrives as "space", so
            // they count as no text.
            event.boolean (text.length() == 1 && ! CharacterFunctions::isWhitespace (text[0]));
        });

        uint32_t serial = 0;
        dbus.dbus_connection_send (a11y, call, &serial);
        dbus.dbus_message_unref (call);

        if (pressed)
        {
            // A second press before the first is answered: the events held for the first go out
            // now, which keeps them in order, and from then on only the newer reply is waited for.
            if (heldKeySerial != 0)
                releaseHeldEvents();

            // Releases are reported but hold nothing back. If the press could not be queued the
            // serial is 0, and then no event is held, as no reply would come to free it.
            heldKeySerial = serial;
        }
    }

private:
    //==============================================================================
    // Connections
    DBusConnection* session = nullptr;
    // Null until the session bus has answered with an address, and null again after the
    // accessibility bus is lost.
    DBusConnection* a11y = nullptr;
    // Our unique name on the accessibility bus, from its reply to Hello. A reference to one of our
    // objects is this name together with a path.
    String a11yName;
    // The application's own parent, taken from the reply to Embed; writeParent hands it to
    // clients.
    String parentBus, parentPath;
    // registered is true from the reply to Embed until the bus is lost. Events, updates and key
    // reports all depend on it.
    bool registered = false, updatePending = false;
    // Serials of calls whose replies handleReply waits for. D-Bus never uses 0 as a serial, so 0
    // stands for no such call, and in heldKeySerial for nothing being held.
    uint32_t helloSerial = 0, addressSerial = 0, a11yHelloSerial = 0, embedSerial = 0, heldKeySerial = 0;
    // Owned references in the order they were emitted. Each is dropped by releaseHeldEvents or by
    // the destructor.
    std::vector<DBusMessage*> heldEvents;

    static String sessionAddress()
    {
        // The environment variable comes first. If neither it nor the socket below is there, the
        // result is empty and connectSessionBus gives up before it even opens libdbus.
        const auto address = SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});

        if (address.isNotEmpty())
            return address;

        // A bus started with the user's session, whose socket systemd keeps here.
        const auto runtime = SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        struct stat info;

        // The path has to be a real socket: a plain file or a folder of that name would only lead
        // to a failed connection.
        if (runtime.isNotEmpty() && stat ((runtime + "/bus").toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode))
            return "unix:path=" + runtime + "/bus";

        return {};
    }

    bool connectSessionBus()
    {
        const auto address = sessionAddress();

        if (address.isEmpty() || ! dbus.open())
            return false;

        // libdbus would otherwise set SIGPIPE to ignored for the whole process.
        dbus.dbus_connection_set_change_sigpipe (0);
        session = openConnection (address);

        if (session == nullptr)
            return false;

        // Hello has to be the first message on a bus connection. The constructor's AddMatch and
        // GetAddress are queued behind it, without waiting for its reply.
        helloSerial = hello (session);
        return true;
    }

    DBusConnection* openConnection (const String& address)
    {
        DBusError error;
        dbus.dbus_error_init (&error);
        // A private connection, not one that libdbus shares within the process, so it is ours
        // alone to close.
        auto* connection = dbus.dbus_connection_open_private (address.toRawUTF8(), &error);
        // The text of the error is not used: a null connection says enough. Freeing an error that
        // was never set does nothing.
        dbus.dbus_error_free (&error);

        if (connection == nullptr)
            return nullptr;

        // Losing a bus must not end the program. handle gets libdbus's own Disconnected signal and
        // cleans up.
        dbus.dbus_connection_set_exit_on_disconnect (connection, 0);
        dbus.dbus_connection_add_filter (connection, filter, this, nullptr);
        // libdbus calls addWatch for the watches it already has from inside this call, so the
        // socket is on JUCE's loop by the time it returns.
        dbus.dbus_connection_set_watch_functions (connection, addWatch, removeWatch, toggleWatch, this, nullptr);
        return connection;
    }

    void closeConnection (DBusConnection*& connection)
    {
        if (connection == nullptr)
            return;

        // The member is cleared first because dispatchAll goes by the members to tell whether a
        // connection is still in use, and because closing calls back into the bridge.
        auto* closing = std::exchange (connection, nullptr);
        // libdbus requires a private connection to be closed before its last reference is dropped.
        dbus.dbus_connection_close (closing);
        dbus.dbus_connection_unref (closing);
    }

    // Takes over the caller's reference to the message, even when there is no connection to send
    // it on. Returns the serial that the reply will carry, or 0 if nothing was sent.
    uint32_t send (DBusConnection* connection, DBusMessage* message)
    {
        uint32_t serial = 0;

        if (connection != nullptr)
            dbus.dbus_connection_send (connection, message, &serial);

        // libdbus holds a reference of its own for as long as the message waits to be written.
        dbus.dbus_message_unref (message);
        return serial;
    }

    // Does not wait for an answer. A caller that wants one keeps the serial returned here, and
    // handleReply recognises the reply by it.
    uint32_t call (DBusConnection* connection, const char* destination, const String& objectPath,
                   const char* interface, const char* member, std::function<void (Writer&)> arguments = {})
    {
        auto* message = dbus.dbus_message_new_method_call (destination, objectPath.toRawUTF8(), interface, member);

        if (arguments != nullptr)
        {
            Writer w (message);
            arguments (w);
        }

        return send (connection, message);
    }

    uint32_t hello (DBusConnection* connection)
    {
        return call (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    }

    void addMatch (DBusConnection* connection, const String& rule)
    {
        auto* message = dbus.dbus_message_new_method_call ("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "AddMatch");
        Writer (message).string (rule);
        // Asks the bus not to answer, as no serial is kept here by which handleReply could
        // recognise the reply.
        dbus.dbus_message_set_no_reply (message, 1);
        send (connection, message);
    }

    void requestAccessibilityBus()
    {
        // Replaces the serial of an earlier request, so only the reply to the latest one is used.
        addressSerial = call (session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    }

    // The session connection stays open, so that NameOwnerChanged can report a new owner of the
    // service; handle then finds a11y null and asks for the address again.
    void accessibilityBusLost()
    {
        registered = false;
        heldKeySerial = 0;
        releaseHeldEvents();
        closeConnection (a11y);
        // Clients on the next bus have been told nothing yet, and told leaves an entry that exists
        // as it is, so old entries would pass for things those clients know.
        seen.clear();
    }

    //==============================================================================
    // JUCE's loop watches each bus socket once, for reading and, while libdbus has more to write,
    // for writing too. These only touch JUCE's fd table, never libdbus, so they may run inside it.
    std::vector<DBusWatch*> watches;
    std::map<int, int> watchedFlags; // fd -> poll events asked of JUCE's loop

    static dbus_bool_t addWatch (DBusWatch* watch, void* self)
    {
        auto& bridge = *static_cast<Bridge*> (self);
        bridge.watches.push_back (watch);
        bridge.applyWatches();
        // A 1 tells libdbus that the watch was accepted; with 0 it would take the call for a
        // failure.
        return 1;
    }

    static void removeWatch (DBusWatch* watch, void* self)
    {
        auto& bridge = *static_cast<Bridge*> (self);
        bridge.watches.erase (std::remove (bridge.watches.begin(), bridge.watches.end(), watch), bridge.watches.end());
        bridge.applyWatches();
    }

    static void toggleWatch (DBusWatch*, void* self)    { static_cast<Bridge*> (self)->applyWatches(); }

    void applyWatches()
    {
        // JUCE's loop takes one callback for each fd, while libdbus may have separate watches for
        // reading and writing on the same socket. They are merged here: both enabled on fd 9 give
        // POLLIN | POLLOUT for 9, and with only the first enabled it is POLLIN.
        std::map<int, int> wanted;

        for (auto* watch : watches)
        {
            if (! dbus.dbus_watch_get_enabled (watch))
                continue;

            const auto flags = dbus.dbus_watch_get_flags (watch);
            wanted[dbus.dbus_watch_get_unix_fd (watch)] |= ((flags & watchReadable) != 0 ? POLLIN : 0)
                                                         | ((flags & watchWritable) != 0 ? POLLOUT : 0);
        }

        // A socket whose events changed is taken off the loop here and put back by the next loop
        // with the new events. One with the same events is left alone by both.
        for (auto& [fd, events] : watchedFlags)
            if (wanted.count (fd) == 0 || wanted[fd] != events)
                LinuxEventLoop::unregisterFdCallback (fd);

        for (auto& [fd, events] : wanted)
            if (watchedFlags.count (fd) == 0 || watchedFlags[fd] != events)
                LinuxEventLoop::registerFdCallback (fd, [] (int readyFd) { if (auto* b = getInstanceWithoutCreating()) b->socketReady (readyFd); },
                                                    (short) events);

        // Replaced last, as both loops above compare with the old set.
        watchedFlags = wanted;
    }

    void socketReady (int fd)
    {
        // JUCE says only which socket woke the loop, so it is polled once more, with no waiting,
        // to learn what it is ready for. If nothing is ready by now there is nothing to do.
        pollfd ready { fd, (short) watchedFlags[fd], 0 };

        if (::poll (&ready, 1, 0) <= 0)
            return;

        const auto flags = ((ready.revents & POLLIN) ? watchReadable : 0u) | ((ready.revents & POLLOUT) ? watchWritable : 0u)
                         | ((ready.revents & POLLERR) ? watchError : 0u) | ((ready.revents & POLLHUP) ? watchHangup : 0u);

        // Handling one watch may add or remove others.
        for (auto* watch : std::vector<DBusWatch*> (watches))
            if (std::find (watches.begin(), watches.end(), watch) != watches.end()
                && dbus.dbus_watch_get_unix_fd (watch) == fd && dbus.dbus_watch_get_enabled (watch))
                dbus.dbus_watch_handle (watch, flags & (dbus.dbus_watch_get_flags (watch) | watchError | watchHangup));

        // Handling the watches only moves bytes and queues whole messages; handle gets to see them
        // when they are dispatched.
        dispatchAll();
    }

    void dispatchAll()
    {
        // One dispatch passes on one message at most, so it is repeated until no data remains.
        // Comparing with the members ends the loop if the connection was closed by something a
        // message set off, since closeConnection sets its member to null.
        for (auto* connection : { session, a11y })
            while (connection != nullptr && (connection == session || connection == a11y)
                   && dbus.dbus_connection_dispatch (connection) == dispatchDataRemains)
            {
            }
    }

    //==============================================================================
    static int filter (DBusConnection* connection, DBusMessage* message, void* self)
    {
        // A message that handle does not want goes back to libdbus, which answers an unhandled
        // method call with an error of its own.
        return static_cast<Bridge*> (self)->handle (connection, message) ? handlerHandled : handlerNotYetHandled;
    }

    // libdbus returns null for a header field that a message lacks, for example the interface. As
    // an empty string it matches none of the names it is compared with.
    static String str (const char* s) { return s != nullptr ? String::fromUTF8 (s) : String(); }

    bool handle (DBusConnection* connection, DBusMessage* message)
    {
        const auto type = dbus.dbus_message_get_type (message);
        const auto interface = str (dbus.dbus_message_get_interface (message));
        const auto member = str (dbus.dbus_message_get_member (message));

        if (type == messageSignal && interface == "org.freedesktop.DBus.Local" && member == "Disconnected")
        {
            // Closed later: libdbus is still dispatching on it.
            if (connection == a11y)
                MessageManager::callAsync ([] { if (auto* b = getInstanceWithoutCreating()) b->accessibilityBusLost(); });
            else
                MessageManager::callAsync ([] { if (auto* b = getInstanceWithoutCreating()) { b->accessibilityBusLost(); b->closeConnection (b->session); } });

            return true;
        }

        if (type == messageReturn || type == messageError)
            return handleReply (connection, message, type == messageError);

        if (connection == session && type == messageSignal && member == "NameOwnerChanged")
        {
            // The signal carries the name, its old owner and its new owner, in this order; the old
            // one is read only to get to the new one.
            Reader r (message);
            const auto name = r.string();
            r.string();
            const auto newOwner = r.string();

            // An empty new owner means that the service went away, which calls for nothing here:
            // the loss of the bus itself shows as Disconnected on a11y. While a11y is open there
            // is nothing to reconnect.
            if (name == "org.a11y.Bus" && newOwner.isNotEmpty() && a11y == nullptr)
                requestAccessibilityBus();

            return true;
        }

        if (connection == a11y && type == messageCall)
            return handleCall (message, interface, member);

        return false;
    }

    bool handleReply (DBusConnection* connection, DBusMessage* message, bool failed)
    {
        // The serial alone tells which call is being answered, and each step of the start-up sends
        // the call for the next one. If a step fails, the chain stops there and the bridge stays
        // unregistered.
        const auto serial = dbus.dbus_message_get_reply_serial (message);

        if (connection == session)
        {
            if (serial == addressSerial && ! failed)
            {
                const auto address = Reader (message).string();

                // A connection is opened only when there is none, so a second answer cannot
                // replace one that is in use.
                if (address.isNotEmpty() && a11y == nullptr && (a11y = openConnection (address)) != nullptr)
                    a11yHelloSerial = hello (a11y);
            }

            // The session bus's reply to Hello needs no action, but it is ours and so counts as
            // handled.
            return serial == helloSerial || serial == addressSerial;
        }

        if (serial == a11yHelloSerial && ! failed)
        {
            // Embed has to wait for this reply, because the reference it carries is made of this
            // name and the path of the application object.
            a11yName = Reader (message).string();
            embedSerial = call (a11y, "org.a11y.atspi.Registry", rootPath, "org.a11y.atspi.Socket", "Embed",
                                [this] (Writer& w) { w.reference (a11yName, rootPath); });
            return true;
        }

        if (serial == embedSerial)
        {
            if (! failed)
            {
                // The reply is one struct with a bus name and a path: the object under which the
                // registry has placed the application.
                auto parent = Reader (message).recurse();
                parentBus = parent.string();
                parentPath = parent.string();
                // Set before the update, which would return at once without it. That first update
                // announces the windows that are open already.
                registered = true;
                update();
            }

            return true;
        }

        // An error releases the events as well, since only the order matters here and not what the
        // registry answered.
        if (serial == heldKeySerial && serial != 0)
        {
            heldKeySerial = 0;
            releaseHeldEvents();
            return true;
        }

        return false;
    }

    //==============================================================================
    // Objects and their paths
    std::map<AccessibilityHandler*, int> ids;
    // The same pairs as in ids, the other way round. idOf adds to both and forget removes from
    // both.
    std::map<int, AccessibilityHandler*> handlers;
    // Keyed by object path and filled by told. update compares only the objects in here, so one
    // that no client has heard of causes no property or state events.
    std::map<String, Seen> seen;
    // Starts at 1, as nodeAt reads path text that is not a number as 0, which must not find a
    // handler.
    int nextId = 1;
    // The object that had the focus at the last update. statesOf compares with it, so it has to be
    // set before any snapshot of the new state is taken.
    Node focused;

    String pathOf (int id) const { return objectPrefix + String (id); }

    // A handler with the id 7 ends in 7, and item 2 of its box in 7_2. Asking for a path gives a
    // handler an id if it has none yet.
    String pathOf (const Node& node)
    {
        switch (node.kind)
        {
            case Node::Kind::application: return rootPath;
            case Node::Kind::handler:     return pathOf (idOf (*node.handler));
            case Node::Kind::item:        return pathOf (idOf (*node.handler)) + "_" + String (node.item);
            case Node::Kind::none:        break;
        }

        return "/org/a11y/atspi/null";
    }

    int idOf (AccessibilityHandler& handler)
    {
        const auto found = ids.find (&handler);

        if (found != ids.end())
            return found->second;

        // The id and the listener are added together on first use, so each handler adds the bridge
        // as a listener once. From then on changes to its component reach scheduleUpdate.
        const auto id = nextId++;
        ids[&handler] = id;
        handlers[id] = &handler;
        handler.getComponent().addComponentListener (this);
        return id;
    }

    Node nodeAt (const String& objectPath)
    {
        if (objectPath == rootPath)
            return { Node::Kind::application, nullptr, -1 };

        if (! objectPath.startsWith (objectPrefix))
            return {};

        const auto rest = objectPath.substring (objectPrefix.length());
        // The text before an underscore, or the whole of it when there is none, so 7 and 7_2 both
        // lead to handler 7.
        const auto found = handlers.find (rest.upToFirstOccurrenceOf ("_", false, false).getIntValue());

        if (found == handlers.end())
            return {};

        // Only a handler found again from the windows now: JUCE replaces a window's handler made
        // while the window was still being built, and a component going may outlive its handler.
        auto* handler = found->second;
        // This leaves out hidden components too. Their paths lead nowhere for the time being, but
        // they keep their ids, so the same path works again when they are shown.
        const auto live = allHandlers();

        if (std::find (live.begin(), live.end(), handler) == live.end())
            return {};

        if (rest.contains ("_"))
        {
            const auto item = rest.fromFirstOccurrenceOf ("_", false, false).getIntValue();
            auto* combo = dynamic_cast<ComboBox*> (&handler->getComponent());

            // The list may have become shorter since the client got this path: once a box has only
            // 3 items, 7_3 leads nowhere.
            if (combo == nullptr || ! isPositiveAndBelow (item, combo->getNumItems()))
                return {};

            return { Node::Kind::item, handler, item };
        }

        return { Node::Kind::handler, handler, -1 };
    }

    // Gives the box for the box's own node and for each of its items alike, so callers that mean
    // only the box also check the kind.
    static ComboBox* comboOf (const Node& node)
    {
        return node.handler != nullptr ? dynamic_cast<ComboBox*> (&node.handler->getComponent()) : nullptr;
    }

    //==============================================================================
    // The tree: the application's children are its windows (drop-down lists excepted: their items
    // are the boxes' own children); a component's children are the nearest accessible components
    // below it, greyed ones included, which JUCE's own child list leaves out.
    static bool isListWindow (AccessibilityHandler& handler) { return handler.getRole() == AccessibilityRole::popupMenu; }

    // The order is that of JUCE's peers, and both GetChildAtIndex and indexInParent count by it.
    std::vector<Node> windows()
    {
        std::vector<Node> result;

        for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = ComponentPeer::getPeer (i))
                if (peer->getComponent().isVisible())
                    if (auto* h = peer->getComponent().getAccessibilityHandler())
                        if (! isListWindow (*h))
                            result.push_back ({ Node::Kind::handler, h, -1 });

        return result;
    }

    // A visible component with no handler, or with the role ignored, is passed through and its
    // children take its place: two buttons in a plain group on a panel become children of the
    // panel. A hidden component is left out together with everything in it.
    static void collectChildren (Component& component, std::vector<Node>& result)
    {
        for (auto* child : component.getChildren())
        {
            auto* h = child->getAccessibilityHandler();

            if (h != nullptr && h->getRole() != AccessibilityRole::ignored && child->isVisible())
                result.push_back ({ Node::Kind::handler, h, -1 });
            else if (child->isVisible())
                collectChildren (*child, result);
        }
    }

    std::vector<Node> childrenOf (const Node& node)
    {
        std::vector<Node> result;

        if (node.kind == Node::Kind::application)
            return windows();

        if (node.kind != Node::Kind::handler)
            return result;

        // A box's children are its items, whether its list is open or not; the components that
        // make up the box are not listed.
        if (auto* combo = comboOf (node))
        {
            for (int i = 0; i < combo->getNumItems(); ++i)
                result.push_back ({ Node::Kind::item, node.handler, i });

            return result;
        }

        collectChildren (node.handler->getComponent(), result);
        return result;
    }

    // Has to mirror childrenOf: the parent given here must list the node among its children, or
    // indexInParent answers -1.
    Node parentOf (const Node& node)
    {
        if (node.kind == Node::Kind::item)
            return { Node::Kind::handler, node.handler, -1 };

        if (node.kind != Node::Kind::handler)
            return {};

        auto& component = node.handler->getComponent();

        if (component.isOnDesktop())
            return { Node::Kind::application, nullptr, -1 };

        // Skips the same components that collectChildren passes through, those with no handler or
        // with the role ignored.
        for (auto* p = component.getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* h = p->getAccessibilityHandler())
                if (h->getRole() != AccessibilityRole::ignored)
                    return { Node::Kind::handler, h, -1 };

        return { Node::Kind::application, nullptr, -1 };
    }

    //==============================================================================
    // What each object says
    static Component* openList()
    {
        // Tells that a list is open, not which box it belongs to. selectedItem and currentFocus
        // therefore ask the box itself with isPopupActive.
        for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = ComponentPeer::getPeer (i))
                if (auto* h = peer->getComponent().getAccessibilityHandler())
                    if (isListWindow (*h) && peer->getComponent().isVisible())
                        return &peer->getComponent();

        return nullptr;
    }

    // The item a box shows, or while its list is open the one highlighted there.
    static int selectedItem (ComboBox& combo)
    {
        // The rows of an open list have handlers of their own that do not know their index in the
        // box, so the highlighted one is found by its text. With nothing highlighted the box's own
        // choice counts, which is -1 when it has none.
        if (combo.isPopupActive())
            if (auto* list = openList())
                for (auto* h : list->getAccessibilityHandler()->getChildren())
                    if (h->getRole() == AccessibilityRole::menuItem && h->getCurrentState().isFocused())
                        for (int i = 0; i < combo.getNumItems(); ++i)
                            if (combo.getItemText (i) == h->getTitle())
                                return i;

        return combo.getSelectedItemIndex();
    }

    // JUCE's message box is what GTK and Qt call an alert, whose labels a screen reader reads as its
    // text; of a dialog, Orca reads only labels of three words or more ("Submission completed." not).
    static bool isAlert (const AccessibilityHandler& handler)
    {
        return dynamic_cast<const AlertWindow*> (&handler.getComponent()) != nullptr;
    }

    uint32_t roleOf (const Node& node)
    {
        switch (node.kind)
        {
            case Node::Kind::application: return roleApplication;
            case Node::Kind::item:        return roleMenuItem;
            case Node::Kind::handler:     return isAlert (*node.handler) ? roleAlert : atspiRole (node.handler->getRole());
            case Node::Kind::none:        break;
        }

        return rolePanel;
    }

    static String applicationName()
    {
        // Without an application object, as in a plug-in, the name is empty.
        if (auto* app = JUCEApplicationBase::getInstance())
            return app->getApplicationName();

        return {};
    }

    String nameOf (const Node& node)
    {
        switch (node.kind)
        {
            case Node::Kind::application: return applicationName();
            // comboOf is not null here, because item nodes are made only from the handler of a
            // ComboBox.
            case Node::Kind::item:        return comboOf (node)->getItemText (node.item);
            case Node::Kind::handler:     break;
            case Node::Kind::none:        return {};
        }

        auto title = node.handler->getTitle();

        // A window's title is its name.
        if (title.isEmpty() && node.handler->getComponent().isOnDesktop())
            title = node.handler->getComponent().getName();

        return title;
    }

    String descriptionOf (const Node& node)
    {
        return node.kind == Node::Kind::handler ? node.handler->getDescription() : String();
    }

    // The text a label shows, or the value a box shows.
    String textOf (const Node& node)
    {
        // For an item the text and the name are the same.
        if (node.kind == Node::Kind::item)
            return nameOf (node);

        if (node.kind != Node::Kind::handler)
            return {};

        // The order decides: an object with a value answers with that, even if it has a text
        // interface too, and the title is used only for labels and static text that have neither.
        if (auto* value = node.handler->getValueInterface())
            return value->getCurrentValueAsString();

        if (auto* text = node.handler->getTextInterface())
            return text->getText ({ 0, text->getTotalNumCharacters() });

        const auto role = node.handler->getRole();
        return role == AccessibilityRole::label || role == AccessibilityRole::staticText ? node.handler->getTitle() : String();
    }

    // Has to accept the same kinds of object that textOf can give a text for, since interfacesOf
    // offers the Text interface on the strength of this.
    bool hasText (const Node& node)
    {
        if (node.kind != Node::Kind::handler)
            return node.kind == Node::Kind::item;

        const auto role = node.handler->getRole();
        return node.handler->getValueInterface() != nullptr || node.handler->getTextInterface() != nullptr
            || role == AccessibilityRole::label || role == AccessibilityRole::staticText;
    }

    uint64 statesOf (const Node& node)
    {
        uint64 s = 0;
        // The number of a state is the position of its bit: state 3 adds 8.
        const auto set = [&s] (int state) { s |= (uint64) 1 << state; };

        if (node.kind == Node::Kind::application || node.kind == Node::Kind::none)
            return s;

        auto& component = node.handler->getComponent();
        const auto state = node.handler->getCurrentState();

        // An item has no component of its own, so these first states are those of its box.
        if (component.isEnabled())   { set (stateEnabled); set (stateSensitive); }
        if (component.isVisible())   set (stateVisible);
        if (component.isShowing())   set (stateShowing);
        // Goes by the bridge's own record rather than by JUCE's, so that an item of an open box
        // can have the focus while the box itself does not.
        if (node == focused)         set (stateFocused);

        if (node.kind == Node::Kind::item)
        {
            auto& combo = *comboOf (node);
            set (stateSelectable);

            if (selectedItem (combo) == node.item)
                set (stateSelected);

            // The showing state set above was the box's. An item can be seen only while the list
            // is open.
            if (! combo.isPopupActive())
                s &= ~((uint64) 1 << stateShowing);

            return s;
        }

        // Windows end here: they can be active or modal, but get none of the states for focusable,
        // selectable or checkable widgets below.
        if (component.isOnDesktop())
        {
            if (auto* peer = component.getPeer(); peer != nullptr && peer->isFocused())
                set (stateActive);

            if (component.isCurrentlyModal (false))
                set (stateModal);

            return s;
        }

        if (component.getWantsKeyboardFocus() && component.isEnabled()) set (stateFocusable);
        if (state.isExpandable())    set (stateExpandable);
        if (state.isExpanded())      set (stateExpanded);
        if (state.isCollapsed())     set (stateCollapsed);
        if (state.isCheckable())     set (stateCheckable);
        if (state.isChecked())       set (stateChecked);
        if (state.isSelectable())    set (stateSelectable);
        if (state.isSelected())      set (stateSelected);
        if (state.isMultiSelectable()) set (stateMultiSelectable);
        if (state.isExpandable() && comboOf (node) != nullptr) set (stateHasPopup);

        if (hasText (node) && node.handler->getRole() != AccessibilityRole::editableText)
            set (stateSingleLine);

        return s;
    }

    // Reads everything afresh from the components. The children get ids, as their paths are
    // needed, but no snapshots, so the work stops one level down.
    Seen snapshot (const Node& node)
    {
        Seen result;
        result.states = statesOf (node);
        result.name = nameOf (node);
        result.text = textOf (node);

        for (auto& child : childrenOf (node))
            result.children.add (pathOf (child));

        return result;
    }

    // Remembers what a client now knows of an object, to tell it of later changes.
    void told (const Node& node)
    {
        const auto objectPath = pathOf (node);

        // An existing entry is left alone. Renewing it here would swallow a change that update has
        // not reported yet.
        if (seen.count (objectPath) == 0)
            seen[objectPath] = snapshot (node);
    }

    // Has to stay in step with answer and writeProperty, which test the same conditions again when
    // a call comes in.
    StringArray interfacesOf (const Node& node)
    {
        StringArray result { "org.a11y.atspi.Accessible" };

        if (node.kind == Node::Kind::application)
        {
            result.add ("org.a11y.atspi.Application");
            return result;
        }

        result.add ("org.a11y.atspi.Component");

        if (hasText (node))
            result.add ("org.a11y.atspi.Text");

        if (! actionsOf (node).isEmpty())
            result.add ("org.a11y.atspi.Action");

        if (comboOf (node) != nullptr && node.kind == Node::Kind::handler)
        {
            result.add ("org.a11y.atspi.Selection");
            result.add ("org.a11y.atspi.Value");
        }

        return result;
    }

    // Clients name an action by its position in this list, so the order matters: an object with
    // both actions has click or press at 0 and toggle at 1.
    StringArray actionsOf (const Node& node)
    {
        StringArray result;

        if (node.kind != Node::Kind::handler)
            return result;

        const auto& actions = node.handler->getActions();

        if (actions.contains (AccessibilityActionType::press))
            result.add (comboOf (node) != nullptr ? "press" : "click");

        if (actions.contains (AccessibilityActionType::toggle))
            result.add ("toggle");

        return result;
    }

    // Nothing is pressed, chosen or focused behind a modal box (a drop-down's own list aside).
    static bool blocked (const Node& node)
    {
        // The application has no handler, so it counts as blocked, as do hidden and greyed objects
        // below.
        if (node.handler == nullptr)
            return true;

        auto& component = node.handler->getComponent();

        if (! component.isShowing() || ! component.isEnabled())
            return true;

        if (! component.isCurrentlyBlockedByAnotherModalComponent())
            return false;

        auto* modal = Component::getCurrentlyModalComponent();
        // An open list is itself the modal component. Its box's items may still be chosen then,
        // but the box itself stays blocked.
        return ! (modal != nullptr && node.kind == Node::Kind::item && modal == openList());
    }

    Rectangle<int> extentsOf (const Node& node, uint32_t coordinateType)
    {
        if (node.handler == nullptr)
            return {};

        auto& component = node.handler->getComponent();
        auto bounds = component.getScreenBounds();

        // No position is worked out for an item. The empty rectangle contains no point, so a
        // search by position does not find items.
        if (node.kind == Node::Kind::item)
            return {};

        bounds = Desktop::getInstance().getDisplays().logicalToPhysical (bounds);

        // Type 1 asks for a position relative to the window. Both rectangles are turned into
        // physical pixels before the subtraction: on a display at the origin with scale 2, a
        // button at 110, 70 in a window at 100, 50 gives 220, 140 minus 200, 100, so 20, 40.
        if (coordinateType == 1)
            if (auto* top = component.getTopLevelComponent())
                bounds -= Desktop::getInstance().getDisplays().logicalToPhysical (top->getScreenBounds()).getPosition();

        return bounds;
    }

    //==============================================================================
    // Method calls from clients
    bool handleCall (DBusMessage* message, const String& interface, const String& member)
    {
        const auto objectPath = str (dbus.dbus_message_get_path (message));

        if (interface == "org.freedesktop.DBus.Introspectable")
            return false;

        // Nothing is sent ahead: clients ask for each object as they need it.
        if (objectPath == "/org/a11y/atspi/cache" && interface == "org.a11y.atspi.Cache" && member == "GetItems")
        {
            // A D-Bus array carries the type of its elements even when it is empty, so the
            // signature has to be complete.
            auto* reply = dbus.dbus_message_new_method_return (message);
            Writer (reply).container ('a', "((so)(so)(so)iiassusau)", [] (Writer&) {});
            send (a11y, reply);
            return true;
        }

        const auto node = nodeAt (objectPath);

        if (node.kind == Node::Kind::none)
        {
            // A path of ours that leads nowhere is answered here, so that the client learns at
            // once that the object is gone. Other paths are left to libdbus.
            if (objectPath.startsWith (objectPrefix))
                replyError (message, "org.freedesktop.DBus.Error.UnknownObject", "gone");
            else
                return false;

            return true;
        }

        Reader args (message);
        // answer puts anything that acts on the program in here instead of doing it, so that the
        // reply is on its way first.
        std::function<void()> after;
        auto* reply = answer (message, node, interface, member, args, after);

        if (reply == nullptr)
        {
            replyError (message, "org.freedesktop.DBus.Error.UnknownMethod", (interface + "." + member).toRawUTF8());
            return true;
        }

        // Having asked about the object, the client now knows it, so update has to report its
        // changes from here on.
        if (nodeAt (objectPath) == node)
            told (node);

        send (a11y, reply);

        // After the reply: SUBMIT's press opens a modal box and waits in it.
        if (after != nullptr)
            MessageManager::callAsync ([after] { after(); if (auto* b = getInstanceWithoutCreating()) b->scheduleUpdate(); });

        return true;
    }

    void replyError (DBusMessage* message, const char* name, const char* text)
    {
        send (a11y, dbus.dbus_message_new_error (message, name, text));
    }

    void writeReference (Writer& w, const Node& node)
    {
        if (node.kind == Node::Kind::none)
        {
            // Where there is no object, AT-SPI expects a reference with the null path rather than
            // an error.
            w.reference (a11yName, "/org/a11y/atspi/null");
            return;
        }

        // Being handed a reference counts as being told, so later changes are reported even if the
        // client never calls the object.
        told (node);
        w.reference (a11yName, pathOf (node));
    }

    // The application's parent belongs to the registry and has another bus name; the other parents
    // are objects of our own.
    void writeParent (Writer& w, const Node& node)
    {
        if (node.kind == Node::Kind::application)
            w.reference (parentBus, parentPath.isNotEmpty() ? parentPath : String ("/org/a11y/atspi/null"));
        else
            writeReference (w, parentOf (node));
    }

    int indexInParent (const Node& node)
    {
        // Built anew for each call, so the index fits the tree as it is now.
        const auto siblings = childrenOf (parentOf (node));
        const auto found = std::find (siblings.begin(), siblings.end(), node);
        return found != siblings.end() ? (int) std::distance (siblings.begin(), found) : -1;
    }

    // Writes one property as a variant; false when the object has no such property.
    bool writeProperty (Writer& w, const Node& node, const String& interface, const String& name)
    {
        // Returns true so that each line below can write its property and report it as found in
        // one statement.
        const auto variant = [&w] (const char* signature, auto&& fill) { w.container ('v', signature, fill); return true; };

        if (interface == "org.a11y.atspi.Accessible")
        {
            if (name == "Name")          return variant ("s", [&] (Writer& v) { v.string (nameOf (node)); });
            if (name == "Description")   return variant ("s", [&] (Writer& v) { v.string (descriptionOf (node)); });
            if (name == "Parent")        return variant ("(so)", [&] (Writer& v) { writeParent (v, node); });
            if (name == "ChildCount")    return variant ("i", [&] (Writer& v) { v.int32 ((int32_t) childrenOf (node).size()); });
            if (name == "Locale")        return variant ("s", [&] (Writer& v) { v.string ("en_GB.UTF-8"); });
            if (name == "AccessibleId")  return variant ("s", [&] (Writer& v) { v.string (node.handler != nullptr ? node.handler->getComponent().getComponentID() : String()); });
            if (name == "HelpText")      return variant ("s", [&] (Writer& v) { v.string (node.kind == Node::Kind::handler ? node.handler->getHelp() : String()); });
        }
        else if (interface == "org.a11y.atspi.Application" && node.kind == Node::Kind::application)
        {
            if (name == "ToolkitName")   return variant ("s", [&] (Writer& v) { v.string ("JUCE"); });
            if (name == "Version")       return variant ("s", [&] (Writer& v) { v.string (SystemStats::getJUCEVersion()); });
            if (name == "AtspiVersion")  return variant ("s", [&] (Writer& v) { v.string ("2.1"); });
            if (name == "Id")            return variant ("i", [&] (Writer& v) { v.int32 (applicationId); });
        }
        else if (interface == "org.a11y.atspi.Text" && hasText (node))
        {
            if (name == "CharacterCount") return variant ("i", [&] (Writer& v) { v.int32 (textOf (node).length()); });
            if (name == "CaretOffset")    return variant ("i", [&] (Writer& v) { v.int32 (0); });
        }
        else if (interface == "org.a11y.atspi.Action" && node.kind == Node::Kind::handler)
        {
            if (name == "NActions")      return variant ("i", [&] (Writer& v) { v.int32 (actionsOf (node).size()); });
        }
        else if (interface == "org.a11y.atspi.Selection" && comboOf (node) != nullptr)
        {
            if (name == "NSelectedChildren") return variant ("i", [&] (Writer& v) { v.int32 (selectedItem (*comboOf (node)) >= 0 ? 1 : 0); });
        }
        else if (interface == "org.a11y.atspi.Value" && comboOf (node) != nullptr)
        {
            auto& combo = *comboOf (node);

            // The index the box has settled on. Unlike NSelectedChildren below the Selection
            // interface, it does not follow the highlight in an open list.
            if (name == "CurrentValue")     return variant ("d", [&] (Writer& v) { v.real (combo.getSelectedItemIndex()); });
            if (name == "MinimumValue")     return variant ("d", [&] (Writer& v) { v.real (0); });
            // Four items give a range from 0 to 3; an empty box gives 0 rather than -1.
            if (name == "MaximumValue")     return variant ("d", [&] (Writer& v) { v.real (jmax (0, combo.getNumItems() - 1)); });
            if (name == "MinimumIncrement") return variant ("d", [&] (Writer& v) { v.real (1); });
            if (name == "Text")             return variant ("s", [&] (Writer& v) { v.string (textOf (node)); });
        }

        return false;
    }

    // GetAll goes by these names, so a property added to writeProperty has to be added here too,
    // or only Get will find it.
    static StringArray propertyNames (const String& interface)
    {
        if (interface == "org.a11y.atspi.Accessible")   return { "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText" };
        if (interface == "org.a11y.atspi.Application")  return { "ToolkitName", "Version", "AtspiVersion", "Id" };
        if (interface == "org.a11y.atspi.Text")         return { "CharacterCount", "CaretOffset" };
        if (interface == "org.a11y.atspi.Action")       return { "NActions" };
        if (interface == "org.a11y.atspi.Selection")    return { "NSelectedChildren" };
        if (interface == "org.a11y.atspi.Value")        return { "CurrentValue", "MinimumValue", "MaximumValue", "MinimumIncrement", "Text" };
        return {};
    }

    // Set from outside through the Properties interface and handed back on request; the bridge
    // does not use it itself.
    int32_t applicationId = 0;

    // Returns a filled reply for handleCall to send, or null for an interface, member or property
    // the object does not have. The arguments come off args one after another, so they must be
    // read in the protocol's order.
    DBusMessage* answer (DBusMessage* message, const Node& node, const String& interface, const String& member,
                         Reader& args, std::function<void()>& after)
    {
        auto* reply = dbus.dbus_message_new_method_return (message);
        Writer w (reply);
        // The reply is made before the member is known, so each refusal has to drop it again.
        const auto fail = [reply] { dbus.dbus_message_unref (reply); return nullptr; };

        if (interface == "org.freedesktop.DBus.Properties")
        {
            const auto ofInterface = args.string();

            if (member == "Get")
            {
                if (! writeProperty (w, node, ofInterface, args.string()))
                    return fail();
            }
            else if (member == "GetAll")
            {
                w.container ('a', "{sv}", [&] (Writer& dict)
                {
                    for (auto& name : propertyNames (ofInterface))
                        dict.container ('e', nullptr, [&] (Writer& entry)
                        {
                            entry.string (name);

                            // An entry must have a value, so a property that the object lacks
                            // becomes an empty string: NActions of a box's item, for example.
                            if (! writeProperty (entry, node, ofInterface, name))
                                entry.container ('v', "s", [] (Writer& v) { v.string ({}); });
                        });
                });
            }
            else if (member == "Set" && ofInterface == "org.a11y.atspi.Application" && args.string() == "Id")
            {
                // Set wraps the new value in a variant, so it lies one level further down.
                applicationId = (int32_t) args.recurse().integer();
            }
            else
            {
                return fail();
            }

            return reply;
        }

        if (interface == "org.a11y.atspi.Accessible")
        {
            if (member == "GetChildAtIndex")
            {
                const auto children = childrenOf (node);
                const auto index = (int) args.integer();
                // A negative index or one past the end gives the null reference, not an error.
                writeReference (w, isPositiveAndBelow (index, (int) children.size()) ? children[(size_t) index] : Node{});
            }
            else if (member == "GetChildren")
            {
                w.container ('a', "(so)", [&] (Writer& list) { for (auto& child : childrenOf (node)) writeReference (list, child); });
            }
            else if (member == "GetIndexInParent")     w.int32 (node.kind == Node::Kind::application ? -1 : indexInParent (node));
            else if (member == "GetRelationSet")       w.container ('a', "(ua(so))", [] (Writer&) {});
            else if (member == "GetRole")              w.uint32 (roleOf (node));
            else if (member == "GetRoleName"
                     || member == "GetLocalizedRoleName") w.string (roleName (roleOf (node)));
            else if (member == "GetState")
            {
                const auto states = statesOf (node);
                // The low half goes first: state 33 is bit 1 of the second number.
                w.container ('a', "u", [&] (Writer& list) { list.uint32 ((uint32_t) states); list.uint32 ((uint32_t) (states >> 32)); });
            }
            else if (member == "GetAttributes")
            {
                w.container ('a', "{ss}", [&] (Writer& dict)
                {
                    if (node.kind == Node::Kind::application)
                        dict.container ('e', nullptr, [] (Writer& e) { e.string ("toolkit"); e.string ("JUCE"); });
                });
            }
            else if (member == "GetApplication")       w.reference (a11yName, rootPath);
            else if (member == "GetInterfaces")        w.container ('a', "s", [&] (Writer& list) { for (auto& i : interfacesOf (node)) list.string (i); });
            else return fail();

            return reply;
        }

        if (interface == "org.a11y.atspi.Application")
        {
            if (member == "GetLocale")                 w.string ("en_GB.UTF-8");
            else return fail();

            return reply;
        }

        if (interface == "org.a11y.atspi.Component" && node.kind != Node::Kind::application)
        {
            if (member == "GetExtents")
            {
                const auto r = extentsOf (node, (uint32_t) args.integer());
                w.container ('r', nullptr, [&] (Writer& s) { s.int32 (r.getX()); s.int32 (r.getY()); s.int32 (r.getWidth()); s.int32 (r.getHeight()); });
            }
            else if (member == "GetPosition")
            {
                const auto r = extentsOf (node, (uint32_t) args.integer());
                // Two separate values here, where GetExtents packs its four into a struct. Each
                // member has its own reply signature.
                w.int32 (r.getX()); w.int32 (r.getY());
            }
            else if (member == "GetSize")
            {
                // The coordinate type moves only the position, so any type gives the right size.
                const auto r = extentsOf (node, 0);
                w.int32 (r.getWidth()); w.int32 (r.getHeight());
            }
            else if (member == "Contains")
            {
                // Declarators in one statement are evaluated from left to right, so x is taken
                // from the arguments before y.
                const auto x = (int) args.integer(), y = (int) args.integer();
                w.boolean (extentsOf (node, (uint32_t) args.integer()).contains (x, y));
            }
            else if (member == "GetAccessibleAtPoint")
            {
                const auto x = (int) args.integer(), y = (int) args.integer();
                const auto type = (uint32_t) args.integer();
                // Stays none when no child is hit, which is sent as the null reference. JUCE keeps
                // its frontmost child last, so of overlapping children the last hit wins. Only
                // direct children are tried.
                Node hit;

                for (auto& child : childrenOf (node))
                    if (extentsOf (child, type).contains (x, y))
                        hit = child;

                writeReference (w, hit);
            }
            else if (member == "GetLayer")             w.uint32 (node.handler->getComponent().isOnDesktop() ? 7u : 3u);
            else if (member == "GetMDIZOrder")         w.int16 (0);
            else if (member == "GetAlpha")             w.real (1.0);
            else if (member == "GrabFocus")
            {
                const auto allowed = node.kind == Node::Kind::handler && ! blocked (node)
                                  && node.handler->getComponent().getWantsKeyboardFocus();
                // Tells the client whether the focus will be asked for; the asking itself comes
                // after the reply.
                w.boolean (allowed);

                if (allowed)
                    after = [h = node.handler] { h->grabFocus(); };
            }
            else return fail();

            return reply;
        }

        if (interface == "org.a11y.atspi.Action" && node.kind == Node::Kind::handler)
        {
            const auto actions = actionsOf (node);
            const auto index = (int) args.integer();
            // StringArray gives an empty string for an index out of range, and DoAction below
            // takes an empty name as not allowed.
            const auto name = actions[index];

            if (member == "GetName" || member == "GetLocalizedName")  w.string (name);
            else if (member == "GetDescription" || member == "GetKeyBinding") w.string ({});
            else if (member == "GetActions")
            {
                w.container ('a', "(sss)", [&] (Writer& list)
                {
                    for (auto& action : actions)
                        list.container ('r', nullptr, [&] (Writer& a) { a.string (action); a.string ({}); a.string ({}); });
                });
            }
            else if (member == "DoAction")
            {
                const auto allowed = name.isNotEmpty() && ! blocked (node);
                w.boolean (allowed);

                if (allowed)
                {
                    // click and press are both JUCE's press: actionsOf merely gives it another
                    // name on a box.
                    const auto type = name == "toggle" ? AccessibilityActionType::toggle : AccessibilityActionType::press;
                    after = [h = node.handler, type] { h->getActions().invoke (type); };
                }
            }
            else return fail();

            return reply;
        }

        if (interface == "org.a11y.atspi.Text" && hasText (node))
        {
            const auto text = textOf (node);

            if (member == "GetText")
            {
                const auto start = (int) args.integer();
                auto end = (int) args.integer();
                // A negative end stands for the end of the text: of "Send", 1 and -1 give "end",
                // while 1 and 3 give "en".
                w.string (text.substring (jmax (0, start), end < 0 ? text.length() : end));
            }
            else if (member == "GetCharacterAtOffset")
            {
                const auto offset = (int) args.integer();
                // An offset outside the text is answered with 0: in "AB" only 0 and 1 give a
                // character.
                w.int32 (isPositiveAndBelow (offset, text.length()) ? (int32_t) text[offset] : 0);
            }
            else if (member == "GetStringAtOffset" || member == "GetTextAtOffset"
                     || member == "GetTextBeforeOffset" || member == "GetTextAfterOffset")
            {
                // The texts here are one short line: every unit is the whole of it.
                const auto whole = member == "GetStringAtOffset" || member == "GetTextAtOffset";
                // With a single unit there is nothing before or after it, so those two members get
                // an empty string and the range 0 to 0. For the text "10" the other two get all of
                // it and the range 0 to 2.
                w.string (whole ? text : String());
                w.int32 (0);
                w.int32 (whole ? text.length() : 0);
            }
            else if (member == "GetNSelections")       w.int32 (0);
            else if (member == "GetCaretOffset")       w.int32 (0);
            else if (member == "GetAttributes" || member == "GetAttributeRun")
            {
                // One run without attributes that reaches over the whole text.
                w.container ('a', "{ss}", [] (Writer&) {});
                w.int32 (0);
                w.int32 (text.length());
            }
            else if (member == "GetDefaultAttributes" || member == "GetDefaultAttributeSet")
                w.container ('a', "{ss}", [] (Writer&) {});
            else return fail();

            return reply;
        }

        if (interface == "org.a11y.atspi.Selection" && comboOf (node) != nullptr && node.kind == Node::Kind::handler)
        {
            auto& combo = *comboOf (node);
            // Follows the highlight while the list is open, just as the selected state of the
            // items does.
            const auto current = selectedItem (combo);

            if (member == "GetSelectedChild")
            {
                // A box has at most one selected item, so only index 0 can lead to one.
                writeReference (w, args.integer() == 0 && current >= 0 ? Node { Node::Kind::item, node.handler, current } : Node{});
            }
            else if (member == "IsChildSelected")      w.boolean ((int) args.integer() == current);
            else if (member == "SelectChild")
            {
                const auto index = (int) args.integer();
                const Node item { Node::Kind::item, node.handler, index };
                // The item is tested rather than the box, because while the list is open blocked
                // lets only the items through.
                const auto allowed = isPositiveAndBelow (index, combo.getNumItems()) && ! blocked (item);
                w.boolean (allowed);

                if (allowed)
                    after = [safe = Component::SafePointer<ComboBox> (&combo), index]
                    {
                        // The box may have been deleted between the reply and this call.
                        if (safe == nullptr)
                            return;

                        // If the list stayed open, its highlight and not the new choice would
                        // count in selectedItem.
                        PopupMenu::dismissAllActiveMenus();
                        safe->setSelectedItemIndex (index, sendNotificationAsync);
                    };
            }
            else if (member == "DeselectSelectedChild" || member == "DeselectChild"
                     || member == "SelectAll" || member == "ClearSelection")
                w.boolean (false);
            else return fail();

            return reply;
        }

        return fail();
    }

    //==============================================================================
    // Events
    void emitObject (const String& objectPath, const char* member, const String& detail, int d1, int d2,
                     const char* signature, const std::function<void (Writer&)>& value, const char* interface = "org.a11y.atspi.Event.Object")
    {
        if (! registered)
            return;

        // AT-SPI events share one body: a detail string, two numbers, a value in a variant and a
        // dictionary of properties, which stays empty here. What the two numbers mean depends on
        // the event.
        auto* signal = dbus.dbus_message_new_signal (objectPath.toRawUTF8(), interface, member);
        Writer w (signal);
        w.string (detail);
        w.int32 (d1);
        w.int32 (d2);
        w.container ('v', signature, value);
        w.container ('a', "{sv}", [] (Writer&) {});

        // Held while the screen reader hears of the key that caused it.
        if (heldKeySerial != 0)
            heldEvents.push_back (signal);
        else
            send (a11y, signal);
    }

    void releaseHeldEvents()
    {
        // The queue is emptied before anything is sent. When there is no bus, the signals are only
        // dropped.
        for (auto* signal : std::exchange (heldEvents, {}))
        {
            if (a11y != nullptr)
                dbus.dbus_connection_send (a11y, signal, nullptr);

            dbus.dbus_message_unref (signal);
        }
    }

    void emitSimple (const String& objectPath, const char* interface, const char* member, const String& detail = {}, int d1 = 0)
    {
        // For events whose value says nothing; the variant still has to hold something, so it is
        // 0.
        emitObject (objectPath, member, detail, d1, 0, "i", [] (Writer& v) { v.int32 (0); }, interface);
    }

    // Clients take a window event's value for the window's name.
    void emitWindow (const Node& window, const char* member)
    {
        const auto name = nameOf (window);
        emitObject (pathOf (window), member, {}, 0, 0, "s", [&name] (Writer& v) { v.string (name); }, "org.a11y.atspi.Event.Window");
    }

    Node currentFocus()
    {
        // While a box's list is open the highlighted item has the focus.
        if (openList() != nullptr)
            for (auto& window : windows())
                for (auto& child : allHandlers (window))
                    if (auto* combo = comboOf (child); combo != nullptr && combo->isPopupActive())
                        if (const auto item = selectedItem (*combo); item >= 0)
                            return { Node::Kind::item, child.handler, item };

        // JUCE drops its accessibility focus when a list closes: the keyboard focus is the truth.
        for (auto* c = Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
            if (auto* h = c->getAccessibilityHandler(); h != nullptr && h->getRole() != AccessibilityRole::ignored)
                if (! isListWindow (*h))
                    return { Node::Kind::handler, h, -1 };

        return {};
    }

    // Covers what can be reached from the visible windows now. Each window comes before the
    // handlers inside it.
    std::vector<AccessibilityHandler*> allHandlers()
    {
        std::vector<AccessibilityHandler*> result;

        for (auto& window : windows())
            for (auto& node : allHandlers (window))
                result.push_back (node.handler);

        return result;
    }

    std::vector<Node> allHandlers (const Node& root)
    {
        // The vector is both the result and the queue: children are added at its end while the
        // loop walks through it. It goes by index, as adding may move the elements. Items are left
        // out because they share their box's handler.
        std::vector<Node> result { root };

        for (size_t i = 0; i < result.size(); ++i)
            for (auto& child : childrenOf (result[i]))
                if (child.kind == Node::Kind::handler)
                    result.push_back (child);

        return result;
    }

    void update()
    {
        updatePending = false;

        // The bus may have been lost between the posting of this call and now.
        if (! registered)
            return;

        const auto newFocus = currentFocus();
        const auto oldFocus = std::exchange (focused, newFocus);

        // One new choice changes two items of a box, the old one and the new one. The set makes
        // sure that the box still signals only once.
        std::set<String> selectionsChanged;

        // Changes first (a new window, a new value), the focus last, as a screen reader expects.
        for (auto it = seen.begin(); it != seen.end();)
        {
            const auto node = nodeAt (it->first);

            if (node.kind == Node::Kind::none)
            {
                // Gone or hidden. Nothing is sent from its own path; the removal shows in its
                // parent's list of children.
                it = seen.erase (it);
                continue;
            }

            auto& was = it->second;
            const auto now = snapshot (node);
            const auto objectPath = it->first;

            if (now.name != was.name)
                emitObject (objectPath, "PropertyChange", "accessible-name", 0, 0, "s", [&] (Writer& v) { v.string (now.name); });

            if (now.text != was.text)
            {
                // The whole text is replaced, not just the part that differs: "1" becoming "10" is
                // a delete at 0 of length 1, then an insert at 0 of length 2.
                emitObject (objectPath, "TextChanged", "delete", 0, was.text.length(), "s", [&] (Writer& v) { v.string (was.text); });
                emitObject (objectPath, "TextChanged", "insert", 0, now.text.length(), "s", [&] (Writer& v) { v.string (now.text); });

                if (comboOf (node) != nullptr && node.kind == Node::Kind::handler)
                    emitObject (objectPath, "PropertyChange", "accessible-value", 0, 0, "d",
                                [&] (Writer& v) { v.real (comboOf (node)->getSelectedItemIndex()); });
            }

            // A child that went is reported with its old position, one that came with its new
            // position. Children that merely changed places cause no event.
            for (auto& child : was.children)
                if (! now.children.contains (child))
                    emitObject (objectPath, "ChildrenChanged", "remove", was.children.indexOf (child), 0, "(so)",
                                [&] (Writer& v) { v.reference (a11yName, child); });

            for (int i = 0; i < now.children.size(); ++i)
                if (! was.children.contains (now.children[i]))
                    emitObject (objectPath, "ChildrenChanged", "add", i, 0, "(so)",
                                [&] (Writer& v) { v.reference (a11yName, now.children[i]); });

            // Leaves the bits that differ: 1010 before and 0110 now give 1100. Focus is taken out,
            // as it is reported separately at the end.
            const auto changed = (was.states ^ now.states) & ~((uint64) 1 << stateFocused);
            bool selectionChanged = false;

            for (int state = 0; state < 64; ++state)
            {
                // A state without a name for the event is passed over.
                if ((changed & ((uint64) 1 << state)) == 0 || stateName (state) == nullptr)
                    continue;

                const auto on = (now.states & ((uint64) 1 << state)) != 0;
                emitObject (objectPath, "StateChanged", stateName (state), on ? 1 : 0, 0, "i", [] (Writer& v) { v.int32 (0); });
                selectionChanged = selectionChanged || (state == stateSelected && node.kind == Node::Kind::item);

                // For a window the change of state is followed by a window event that says the
                // same.
                if (state == stateActive && node.kind == Node::Kind::handler)
                    emitWindow (node, on ? "Activate" : "Deactivate");
            }

            if (selectionChanged)
                selectionsChanged.insert (pathOf (parentOf (node)));

            // Stored only now, as everything above compares with the old values.
            was = now;
            ++it;
        }

        for (auto& box : selectionsChanged)
            emitSimple (box, "org.a11y.atspi.Event.Object", "SelectionChanged");

        // A window the application's children list did not have yet.
        const auto appChildren = childrenOf ({ Node::Kind::application, nullptr, -1 });

        for (auto& window : appChildren)
            if (knownWindows.count (window.handler) == 0)
            {
                emitWindow (window, "Create");

                // For a window that is active from the start, told records that state as known
                // already, so no later comparison would report it.
                if ((statesOf (window) & ((uint64) 1 << stateActive)) != 0)
                    emitWindow (window, "Activate");

                told (window);
            }

        // These windows were hidden rather than destroyed: forget takes destroyed ones out of the
        // set, so the pointers left in it can still be asked for a name.
        for (auto* gone : knownWindows)
            if (std::find_if (appChildren.begin(), appChildren.end(), [gone] (const Node& n) { return n.handler == gone; }) == appChildren.end()
                && ids.count (gone) != 0)
                emitWindow ({ Node::Kind::handler, gone, -1 }, "Destroy");

        knownWindows.clear();

        for (auto& window : appChildren)
            knownWindows.insert (window.handler);

        if (newFocus != oldFocus)
        {
            // Only an object that still exists reports that it lost the focus. The test with ids
            // comes before pathOf, which would give an unknown handler a new id.
            if (oldFocus.kind != Node::Kind::none && ids.count (oldFocus.handler) != 0 && nodeAt (pathOf (oldFocus)) == oldFocus)
                emitObject (pathOf (oldFocus), "StateChanged", "focused", 0, 0, "i", [] (Writer& v) { v.int32 (0); });

            if (newFocus.kind != Node::Kind::none)
            {
                // An object that no client had been told of yet gets its entry here, so that its
                // later changes are compared too.
                told (newFocus);
                const auto objectPath = pathOf (newFocus);
                seen[objectPath].states |= (uint64) 1 << stateFocused;
                emitObject (objectPath, "StateChanged", "focused", 1, 0, "i", [] (Writer& v) { v.int32 (0); });
                // AT-SPI has this older event beside the change of state, and both are sent.
                emitSimple (objectPath, "org.a11y.atspi.Event.Focus", "Focus");
            }
        }
    }

    // The windows that the last update found. They are recognised by the address of their
    // handlers, so each one that is destroyed has to be taken out by forget.
    std::set<AccessibilityHandler*> knownWindows;

    //==============================================================================
    void componentVisibilityChanged (Component&) override          { scheduleUpdate(); }
    // None of these callbacks passes on what changed, since update finds that out by comparing.
    void componentEnablementChanged (Component&) override          { scheduleUpdate(); }
    void componentChildrenChanged (Component&) override            { scheduleUpdate(); }
    void componentNameChanged (Component&) override                { scheduleUpdate(); }
};

JUCE_IMPLEMENT_SINGLETON (Bridge)

static Bridge* running()
{
    // Null until the posted start has run, when the bridge is switched off, and after it is
    // deleted at shutdown, so each caller checks.
    return Bridge::getInstanceWithoutCreating();
}

// Starts the bridge once, after the first accessible component exists, outside any JUCE call.
static void startOnce()
{
    static bool asked = false;

    // The flag is set on the first call whatever comes of it, so the environment is read once and
    // a bridge that is switched off stays off.
    if (std::exchange (asked, true) || ! Bridge::wanted())
        return;

    MessageManager::callAsync ([] { Bridge::getInstance(); });
}

} // namespace AtspiBridge

//==============================================================================
class AccessibilityHandler::AccessibilityNativeImpl
{
public:
    explicit AccessibilityNativeImpl (AccessibilityHandler& ownerToUse)
        : owner (ownerToUse)
    {
        // Runs for each handler that is made, but only the first call has an effect.
        AtspiBridge::startOnce();
    }

    ~AccessibilityNativeImpl()
    {
        // Handlers may outlive the bridge at shutdown, and then there is nothing left to tell.
        if (auto* bridge = AtspiBridge::running())
            bridge->forget (owner);
    }

private:
    AccessibilityHandler& owner;

    JUCE_DECLARE_NON_COPYABLE (AccessibilityNativeImpl)
};

// There is no native object for a handler: clients reach it by its path, through the bridge.
AccessibilityNativeHandle* AccessibilityHandler::getNativeImplementation() const { return nullptr; }

void notifyAccessibilityEventInternal (const AccessibilityHandler&, InternalAccessibilityEvent)
{
    // The handler and the kind of event are not passed on, because update compares all that
    // clients know anyway.
    if (auto* bridge = AtspiBridge::running())
        bridge->scheduleUpdate();
}

void AccessibilityHandler::notifyAccessibilityEvent (AccessibilityEvent) const
{
    if (auto* bridge = AtspiBridge::running())
        bridge->scheduleUpdate();
}

void AccessibilityHandler::postAnnouncement (const String&, AnnouncementPriority) {}

// The names X gives the keys a screen reader cares about here; printable keys are their character.
static String keyName (unsigned keysym)
{
    // The space key has to be in this table, because the range further down starts above 0x20.
    static const std::map<unsigned, const char*> names {
        { XK_Tab, "Tab" }, { XK_ISO_Left_Tab, "ISO_Left_Tab" }, { XK_Return, "Return" }, { XK_KP_Enter, "KP_Enter" },
        { XK_Escape, "Escape" }, { XK_BackSpace, "BackSpace" }, { XK_Delete, "Delete" }, { XK_Insert, "Insert" },
        { XK_Up, "Up" }, { XK_Down, "Down" }, { XK_Left, "Left" }, { XK_Right, "Right" },
        { XK_Home, "Home" }, { XK_End, "End" }, { XK_Page_Up, "Page_Up" }, { XK_Page_Down, "Page_Down" },
        { XK_Shift_L, "Shift_L" }, { XK_Shift_R, "Shift_R" }, { XK_Control_L, "Control_L" }, { XK_Control_R, "Control_R" },
        { XK_Alt_L, "Alt_L" }, { XK_Alt_R, "Alt_R" }, { XK_Super_L, "Super_L" }, { XK_Super_R, "Super_R" },
        { XK_Caps_Lock, "Caps_Lock" }, { XK_Menu, "Menu" }, { XK_space, "space" }, { XK_KP_Insert, "KP_Insert" },
        { XK_F1, "F1" }, { XK_F2, "F2" }, { XK_F3, "F3" }, { XK_F4, "F4" }, { XK_F5, "F5" }, { XK_F6, "F6" },
        { XK_F7, "F7" }, { XK_F8, "F8" }, { XK_F9, "F9" }, { XK_F10, "F10" }, { XK_F11, "F11" }, { XK_F12, "F12" }
    };

    const auto found = names.find (keysym);

    if (found != names.end())
        return found->second;

    // X gives Latin-1 characters a keysym equal to their code, so 0x41 becomes "A".
    if (keysym > 0x20 && keysym <= 0xff)
        return String::charToString ((juce_wchar) keysym);

    // Any other key, a dead accent for example, is reported without a text.
    return {};
}

// Called for each key event the X server sends a window, before JUCE handles it.
void forwardKeyEventToAccessibility (const XKeyEvent& event)
{
    auto* bridge = AtspiBridge::running();

    if (bridge == nullptr)
        return;

    // Level 1 is the character with Shift, so Shift and the A key are reported as "A" and the key
    // alone as "a".
    const auto keysym = (unsigned) X11Symbols::getInstance()->xkbKeycodeToKeysym (event.display, (KeyCode) event.keycode, 0,
                                                                                  (event.state & ShiftMask) != 0 ? 1 : 0);
    bridge->keyEvent (event.type == KeyPressEventType, (int) event.keycode, keysym, event.state, (unsigned) event.time, keyName (keysym));
    // The update is only posted here, so it runs after JUCE has handled the key and finds what the
    // key changed.
    bridge->scheduleUpdate();
}

} // namespace juce
