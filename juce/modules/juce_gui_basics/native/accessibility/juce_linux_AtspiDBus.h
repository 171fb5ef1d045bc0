/*
    The few libdbus types and calls that Chanmode's AT-SPI backend uses, declared here (libdbus 1.x
    ABI, stable since 2006) and looked up at run time, and a writer and reader of message arguments.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

//==============================================================================
// The few libdbus types and calls used here (libdbus 1.x ABI, stable since 2006).
struct DBusConnection;
struct DBusMessage;
struct DBusWatch;
// libdbus fills this in place in the caller's memory, so size and field order must match its own
// struct; dummy takes the room of its one-bit flags.
struct DBusError { const char* name; const char* message; unsigned int dummy; void* padding; };
// Callers allocate this and libdbus keeps its private cursor in it, so it may never be smaller
// than the library's own: 72 bytes where pointers take 8. The fields are only storage and are not
// to be read.
struct DBusMessageIter { void* d1; void* d2; uint32_t d3; int d4, d5, d6, d7, d8, d9, d10, d11, pad1; void* pad2; void* pad3; };
using dbus_bool_t = uint32_t;

enum : int { messageCall = 1, messageReturn = 2, messageError = 3, messageSignal = 4 };
// Bits, not a sequence: readable together with hangup is 1 | 8 = 9.
enum : unsigned { watchReadable = 1, watchWritable = 2, watchError = 4, watchHangup = 8 };
enum : int { dispatchDataRemains = 0 };
// What a FilterFn returns: handled ends the processing of that message, not yet handled passes it
// on to the next handler.
enum : int { handlerHandled = 0, handlerNotYetHandled = 1 };

using WatchFn = dbus_bool_t (*) (DBusWatch*, void*);
using WatchRemovedFn = void (*) (DBusWatch*, void*);
using WatchToggledFn = void (*) (DBusWatch*, void*);
using FilterFn = int (*) (DBusConnection*, DBusMessage*, void*);
using FreeFn = void (*) (void*);

struct LibDBus
{
    // LibDBus never closes this handle, since every pointer below leads into the library.
    void* library = nullptr;

   // One list yields both the pointers and their loading, so the two can't drift apart. Nothing
   // checks an entry against the library: a wrong argument or result type still compiles and
   // loads, then breaks the call. An added entry also becomes a condition for open() to succeed.
   #define CHANMODE_DBUS_FUNCTIONS(X) \
    X (void, dbus_error_init, (DBusError*)) \
    X (void, dbus_error_free, (DBusError*)) \
    X (void, dbus_connection_set_change_sigpipe, (dbus_bool_t)) \
    X (DBusConnection*, dbus_connection_open_private, (const char*, DBusError*)) \
    X (void, dbus_connection_close, (DBusConnection*)) \
    X (void, dbus_connection_unref, (DBusConnection*)) \
    X (void, dbus_connection_set_exit_on_disconnect, (DBusConnection*, dbus_bool_t)) \
    X (void, dbus_connection_set_max_received_size, (DBusConnection*, long)) \
    X (long, dbus_connection_get_outgoing_size, (DBusConnection*)) \
    X (dbus_bool_t, dbus_connection_set_watch_functions, (DBusConnection*, WatchFn, WatchRemovedFn, WatchToggledFn, void*, FreeFn)) \
    X (dbus_bool_t, dbus_connection_add_filter, (DBusConnection*, FilterFn, void*, FreeFn)) \
    X (dbus_bool_t, dbus_connection_send, (DBusConnection*, DBusMessage*, uint32_t*)) \
    X (int, dbus_connection_dispatch, (DBusConnection*)) \
    X (int, dbus_watch_get_unix_fd, (DBusWatch*)) \
    X (unsigned, dbus_watch_get_flags, (DBusWatch*)) \
    X (dbus_bool_t, dbus_watch_get_enabled, (DBusWatch*)) \
    X (dbus_bool_t, dbus_watch_handle, (DBusWatch*, unsigned)) \
    X (DBusMessage*, dbus_message_new_method_call, (const char*, const char*, const char*, const char*)) \
    X (DBusMessage*, dbus_message_new_method_return, (DBusMessage*)) \
    X (DBusMessage*, dbus_message_new_error, (DBusMessage*, const char*, const char*)) \
    X (DBusMessage*, dbus_message_new_signal, (const char*, const char*, const char*)) \
    X (void, dbus_message_unref, (DBusMessage*)) \
    X (void, dbus_message_set_no_reply, (DBusMessage*, dbus_bool_t)) \
    X (int, dbus_message_get_type, (DBusMessage*)) \
    X (const char*, dbus_message_get_path, (DBusMessage*)) \
    X (const char*, dbus_message_get_interface, (DBusMessage*)) \
    X (const char*, dbus_message_get_member, (DBusMessage*)) \
    X (const char*, dbus_message_get_signature, (DBusMessage*)) \
    X (uint32_t, dbus_message_get_reply_serial, (DBusMessage*)) \
    X (dbus_bool_t, dbus_message_iter_init, (DBusMessage*, DBusMessageIter*)) \
    X (void, dbus_message_iter_init_append, (DBusMessage*, DBusMessageIter*)) \
    X (int, dbus_message_iter_get_arg_type, (DBusMessageIter*)) \
    X (void, dbus_message_iter_get_basic, (DBusMessageIter*, void*)) \
    X (dbus_bool_t, dbus_message_iter_next, (DBusMessageIter*)) \
    X (void, dbus_message_iter_recurse, (DBusMessageIter*, DBusMessageIter*)) \
    X (dbus_bool_t, dbus_message_iter_append_basic, (DBusMessageIter*, int, const void*)) \
    X (dbus_bool_t, dbus_message_iter_open_container, (DBusMessageIter*, int, const char*, DBusMessageIter*)) \
    X (dbus_bool_t, dbus_message_iter_close_container, (DBusMessageIter*, DBusMessageIter*))

   #define CHANMODE_DBUS_MEMBER(result, name, args) result (*name) args = nullptr;
    // The entry for dbus_watch_get_flags, for example, becomes: unsigned (*dbus_watch_get_flags)
    // (DBusWatch*) = nullptr;
    CHANMODE_DBUS_FUNCTIONS (CHANMODE_DBUS_MEMBER)
   #undef CHANMODE_DBUS_MEMBER

    bool open()
    {
        // RTLD_NOW makes unresolved functions fail here rather than at some later call; RTLD_LOCAL
        // keeps the library's symbols from resolving those of libraries loaded afterwards.
        library = dlopen ("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return false;

        bool complete = true;
       // One missing function makes the result false for good, but the loop still tries the rest.
       // After a false result some pointers may be set and others null, so none should be relied
       // on.
       #define CHANMODE_DBUS_LOAD(result, name, args) \
        name = reinterpret_cast<result (*) args> (dlsym (library, #name)); \
        complete = complete && name != nullptr;
        CHANMODE_DBUS_FUNCTIONS (CHANMODE_DBUS_LOAD)
       #undef CHANMODE_DBUS_LOAD

        return complete;
    }
};

// Writer and Reader call through these pointers without checking them, so open() must have
// returned true before either is used on a message.
static LibDBus dbus;

// libdbus hands out UTF-8 strings, or null for a field a message lacks.
static String str (const char* s) { return s != nullptr ? String::fromUTF8 (s) : String(); }

//==============================================================================
// Appends D-Bus values to a message or to a container inside one.
struct Writer
{
    DBusMessageIter iter;

    explicit Writer (DBusMessage* message)  { dbus.dbus_message_iter_init_append (message, &iter); }
    // Leaves iter unset; container() uses it for the inner writer, whose iter is filled when the
    // container is opened.
    Writer() = default;

    void basic (int type, const void* value)   { dbus.dbus_message_iter_append_basic (&iter, type, value); }
    // libdbus takes the address of the char pointer, not the pointer itself, and copies the text
    // while appending, so s need only outlive this call.
    void string (const String& s)               { const auto utf8 = s.toRawUTF8(); basic ('s', &utf8); }
    void path (const String& s)                 { const auto utf8 = s.toRawUTF8(); basic ('o', &utf8); }
    void int32 (int32_t v)                      { basic ('i', &v); }
    void uint32 (uint32_t v)                    { basic ('u', &v); }
    void int16 (int16_t v)                      { basic ('n', &v); }
    // A D-Bus boolean is read as 32 bits, so the one-byte bool is widened first; its own address
    // would have libdbus read past it.
    void boolean (bool v)                       { const dbus_bool_t b = v ? 1 : 0; basic ('b', &b); }
    void real (double v)                        { basic ('d', &v); }

    // The signature names the contents of a variant ('v') or the element type of an array ('a'),
    // and is null for a struct ('r'). With 'v', "i" and a fill that writes int32 (0), the message
    // gains a variant holding 0.
    template <typename Fn>
    void container (int type, const char* signature, Fn&& fill)
    {
        Writer inner;
        dbus.dbus_message_iter_open_container (&iter, type, signature, &inner.iter);
        // Until the container is closed, fill must append through the writer it is given and not
        // through the outer one.
        fill (inner);
        dbus.dbus_message_iter_close_container (&iter, &inner.iter);
    }

    void reference (const String& bus, const String& objectPath)
    {
        container ('r', nullptr, [&] (Writer& w) { w.string (bus); w.path (objectPath); });
    }
};

// Reads the arguments of a message in order. Method calls are read only once their signature is
// known to match, so a mistyped argument here is a reply from the bus, which reads as empty.
struct Reader
{
    DBusMessageIter iter;
    // False for a message without arguments and once the last one is passed; iter is not touched
    // from then on.
    bool valid = false;

    explicit Reader (DBusMessage* message)  { valid = dbus.dbus_message_iter_init (message, &iter) != 0; }
    Reader() = default;

    // 0 is also libdbus's own answer at the end of the arguments, so callers test one value for
    // both cases.
    int type()  { return valid ? dbus.dbus_message_iter_get_arg_type (&iter) : 0; }
    void next() { valid = valid && dbus.dbus_message_iter_next (&iter) != 0; }

    String string()
    {
        const char* s = nullptr;
        const auto t = type();

        if (t == 's' || t == 'o')
            dbus.dbus_message_iter_get_basic (&iter, &s);

        // Moves on even after a mismatch, so later reads keep their places: on "iu", string()
        // gives an empty string and uint32() still gets the second argument. s points into the
        // message, not the iterator, so it survives the step.
        next();
        return s != nullptr ? String::fromUTF8 (s) : String();
    }

    // Value must be exactly as wide as the wanted type, because libdbus writes that many bytes
    // into v. A missing or mistyped argument gives zero.
    template <typename Value>
    Value basic (int wanted)
    {
        Value v {};

        if (type() == wanted)
            dbus.dbus_message_iter_get_basic (&iter, &v);

        next();
        return v;
    }

    int32_t int32()     { return basic<int32_t> ('i'); }
    uint32_t uint32()   { return basic<uint32_t> ('u'); }

    // Returns a reader for the contents of a variant, struct or array and moves this one past the
    // whole container. Anything else gives an invalid reader, and is skipped too.
    Reader recurse()
    {
        Reader inner;

        if (type() == 'v' || type() == 'r' || type() == 'a')
        {
            dbus.dbus_message_iter_recurse (&iter, &inner.iter);
            // Set first because type() answers 0 while valid is false. The next line then clears
            // it again for an empty array, so a loop over the elements can simply test valid.
            inner.valid = true;
            inner.valid = inner.type() != 0;
        }

        next();
        return inner;
    }
};
