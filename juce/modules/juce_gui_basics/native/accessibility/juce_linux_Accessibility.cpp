/*
    Chanmode's AT-SPI 2 backend for JUCE's accessibility handlers on Linux.

    It talks D-Bus through libdbus, opened at run time and only when a session bus is there, on
    JUCE's own event loop: the bus sockets are JUCE fd callbacks, every call it makes is answered
    asynchronously, and it has no thread, no timer and no GLib. With no bus, a bus without the
    accessibility service or NO_AT_BRIDGE=1 it does nothing at all.

    Split by role, each in a file of its own included here (JUCE builds a module as one unit):
    the bus connection, object paths, the tree and the registry of objects, what each object says,
    the events, the deferred-action queue, and one adaptor per interface; the bridge below routes
    each call to its adaptor after checking it.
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
#include "juce_linux_AtspiBus.h"
#include "juce_linux_AtspiObjectPath.h"
#include "juce_linux_AtspiTree.h"
#include "juce_linux_AtspiObjects.h"
#include "juce_linux_AtspiDescription.h"
#include "juce_linux_AtspiEvents.h"
#include "juce_linux_AtspiDeferredActions.h"
#include "juce_linux_AtspiInterface.h"
#include "juce_linux_AtspiAccessibleAdaptor.h"
#include "juce_linux_AtspiApplicationAdaptor.h"
#include "juce_linux_AtspiComponentAdaptor.h"
#include "juce_linux_AtspiTextAdaptor.h"
#include "juce_linux_AtspiActionAdaptor.h"
#include "juce_linux_AtspiSelectionAdaptor.h"
#include "juce_linux_AtspiValueAdaptor.h"
#include "juce_linux_AtspiPropertiesAdaptor.h"
#include "juce_linux_AtspiIntrospectableAdaptor.h"

//==============================================================================
class Bridge  : public DeletedAtShutdown,
                private BusConnection::Listener,
                private ComponentListener
{
public:
    Bridge()
    {
        // In the order GetInterfaces names them.
        for (auto* make : { accessibleAdaptor, applicationAdaptor, componentAdaptor, textAdaptor, actionAdaptor,
                            selectionAdaptor, valueAdaptor, propertiesAdaptor, introspectableAdaptor })
            interfaces.push_back (make (services));
    }

    ~Bridge() override
    {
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

    void forget (AccessibilityHandler& handler)
    {
        const auto objectPath = objects.forget (handler);

        if (objectPath.isEmpty())
            return;

        events.handlerGone (handler, objectPath);
        scheduleUpdate();
    }

    void scheduleUpdate()
    {
        if (! bus.isRegistered() || updatePending)
            return;

        updatePending = true;
        MessageManager::callAsync ([] { if (auto* b = getInstanceWithoutCreating()) b->update(); });
    }

    void keyEvent (bool pressed, int keycode, unsigned keysym, unsigned modifiers, unsigned time, const String& text)
    {
        bus.keyEvent (pressed, keycode, keysym, modifiers, time, text);
    }

private:
    // The bus only sends while it is made; it calls back from JUCE's loop, once all is built.
    BusConnection bus { *this };
    ObjectRegistry objects { *this };
    EventReporter events { bus, objects };
    DeferredActions actions { objects, [this] { scheduleUpdate(); } };
    std::vector<Interface> interfaces;
    Services services { objects, events, actions, bus, interfaces };
    bool updatePending = false;

    void update()
    {
        updatePending = false;
        events.update();
    }

    //==============================================================================
    void registered() override  { update(); }
    void lost() override        { events.forgetAllTold(); }

    static String describe (const String& member, const char* signature, const String& interface)
    {
        return "Method \"" + member + "\" with signature \"" + str (signature) + "\" on interface \"" + interface + "\"";
    }

    // Every method call on the accessibility bus. The errors and their texts are those GTK's AT-SPI
    // objects give for the same calls.
    bool methodCalled (DBusMessage* message) override
    {
        const auto objectPath = str (dbus.dbus_message_get_path (message));
        const auto interfaceName = str (dbus.dbus_message_get_interface (message));
        const auto member = str (dbus.dbus_message_get_member (message));
        const auto* signature = dbus.dbus_message_get_signature (message);

        // Nothing is sent ahead: clients ask for each object as they need it.
        if (objectPath == "/org/a11y/atspi/cache" && member == "GetItems"
            && (interfaceName.isEmpty() || interfaceName == "org.a11y.atspi.Cache") && str (signature).isEmpty())
        {
            auto* reply = dbus.dbus_message_new_method_return (message);
            Writer (reply).container ('a', "((so)(so)(so)iiassusau)", [] (Writer&) {});
            bus.send (reply);
            return true;
        }

        const auto address = parseObjectPath (objectPath.toRawUTF8());
        const auto node = objects.nodeAt (address);

        if (node.kind == Node::Kind::none)
        {
            StringArray children;

            if (pathsBelow (objectPath, objects, children) && member == "Introspect"
                && (interfaceName.isEmpty() || interfaceName == "org.freedesktop.DBus.Introspectable"))
            {
                if (str (signature).isNotEmpty())
                    return invalidArgs (message, member, signature, "org.freedesktop.DBus.Introspectable");

                auto* reply = dbus.dbus_message_new_method_return (message);
                Writer (reply).string (introspectionOfPath (children));
                bus.send (reply);
                return true;
            }

            if (! objectPath.startsWith (objectPrefix.dropLastCharacters (1)))
                return false;

            bus.replyError (message, "org.freedesktop.DBus.Error.UnknownObject",
                             describe (member, signature, interfaceName) + " could not be processed as object " + objectPath + " does not exist");
            return true;
        }

        const auto* method = findMethod (node, interfaceName, member);

        if (method == nullptr)
        {
            bus.replyError (message, "org.freedesktop.DBus.Error.UnknownMethod", describe (member, signature, interfaceName) + " doesn't exist");
            return true;
        }

        if (str (signature) != method->in)
            return invalidArgs (message, member, signature, interfaceName);

        auto* reply = dbus.dbus_message_new_method_return (message);
        Call call { services, node, Reader (message), Writer (reply) };
        method->answer (call);

        if (call.errorName != nullptr)
        {
            dbus.dbus_message_unref (reply);
            bus.replyError (message, call.errorName, call.errorText);
            return true;
        }

        if (objects.nodeAt (address) == node)
            events.told (node);

        bus.send (reply);
        return true;
    }

    // A call without an interface names the first method of that name the object has.
    const Method* findMethod (const Node& node, const String& interfaceName, const String& member) const
    {
        for (auto& interface : interfaces)
            if ((interfaceName.isEmpty() || interfaceName == interface.name) && interface.implementedBy (node))
                if (const auto* method = interface.method (member))
                    return method;

        return nullptr;
    }

    bool invalidArgs (DBusMessage* message, const String& member, const char* signature, const String& interfaceName)
    {
        bus.replyError (message, "org.freedesktop.DBus.Error.InvalidArgs",
                         describe (member, signature, interfaceName) + " was supplied with invalid arguments");
        return true;
    }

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
