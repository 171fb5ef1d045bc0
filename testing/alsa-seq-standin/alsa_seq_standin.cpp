// alsa_seq_standin: a test-only stand-in for the ALSA sequencer. This machine and CI have no
// /dev/snd/seq, so the unmodified program is run as
//     LD_PRELOAD=<build>/testing/alsa-seq-standin/libalsa_seq_standin.so ./Chanmode
// and this library answers the sequencer calls JUCE's ALSA MIDI code makes (open, nonblock, client
// name/id, system info, client and port walks, simple ports, connect, direct output, close) and
// those of the program's device-list notifier (the announce port, poll descriptors, event input). The rest
// of libasound stays real, notably the pure snd_midi_event_* encoder JUCE turns messages into events
// with. The info structs are our own plain data, sized like libasound 1.2.8's, because callers
// allocate them with alloca(snd_seq_*_sizeof()) and only touch them through these calls.
//
// SEQ_STANDIN_PORTS=<file>: one MIDI output port per line, in enumeration order, "NAME" or
// "NAME<TAB>FLAGS" with FLAGS comma-separated from
//     refuse-open    snd_seq_create_simple_port fails when called for this port right after it was
//                    enumerated: that is what makes juce::MidiOutput::openDevice return nullptr
//                    (JUCE 7.0.5 ignored what snd_seq_connect_to returns); JUCE then leaks its port
//                    object and never closes the sequencer (Debug builds assert and report a leak)
//     refuse-output  snd_seq_event_output_direct fails (-EIO) for events delivered to this port
//     refuse-output-from=N  the same from the Nth event of a connection on (counted from 1)
//     output-busy    snd_seq_event_output_direct answers -EAGAIN, as a full output pool does
//     gone-after=N   unplugged after the Nth event of a connection: the stand-in removes the port's
//                    line from the file and the connection, as the kernel does, so later events go
//                    to nobody and count as sent
//     disconnect-after=N  the connection is taken away after its Nth event while the port stays
//                    listed, as when the device comes back at the same address or another program
//                    removes the subscription
//     refuse-connect snd_seq_connect_to fails (-EPERM) for this port; the program's patched JUCE
//                    then deletes its port and openDevice returns nullptr
// Line i (from 0) is client 128+i, port 0, so JUCE's identifier for it is "<128+i>-0"; the client's
// name is the port's name. An empty line is a port with an empty name; a final newline does not add
// one; names are cut to 63 bytes like the sequencer's. The file is read again at every enumeration
// (snd_seq_system_info, or a walk started with snd_seq_query_next_client below client 127), so a test
// may unplug, move, rename or duplicate ports while the program runs; removing a line renumbers the
// lines after it. No variable or no file means no ports. A connection keeps the name and flags its
// port had when it was made. The program's own client is 127 and is walked like any other: JUCE
// keeps it out of its outputs only because the ports it opens lack SND_SEQ_PORT_CAP_SUBS_WRITE.
//
// A handle may subscribe to the system announce port (snd_seq_connect_from to 0:1); it then gets
// a poll descriptor and reads, with snd_seq_event_input, the client and port starts and exits that
// the kernel would send: of the file's ports as the file changes, and of the process's other handles
// (announcements.h). SEQ_STANDIN_ANNOUNCE=none takes the subscription and announces nothing.
//
// SEQ_STANDIN_LOG=<file>: one line appended per call of interest, with one unbuffered write(2) each,
// as "<CLOCK_MONOTONIC ns> <pid> <what>", <what> being one of
//     open | client-name name="N" | close
//     list ports=<n>[ <client>:<port> name="N"]...
//     create-port <port> name="N" | create-port-refused for=<client>:<port> name="N" | delete-port <port>
//     connect <client>:<port> name="N" | connect-failed <client>:<port> reason=<why>
//     disconnect <client>:<port> name="N" | connect-from-refused <client>:<port>
//     connect-refused <client>:<port> name="N"       (refuse-connect)
//     unplugged <client>:<port> name="N"             (gone-after)
//     disconnected <client>:<port> name="N"          (disconnect-after)
//     subscription <client>:<port> connected=yes|no  (snd_seq_get_port_subscription)
//     send dest=<client>:<port> name="N" bytes=F0 42 40 79 7F 5A 00 00 F7      (SysEx)
//     send dest=<client>:<port> name="N" type=noteon bytes=90 3C 64          (other MIDI events)
//     send dest=none bytes=...      (sent to subscribers while the port is connected to nothing)
//     send-refused dest=<client>:<port> name="N" bytes=...  (refuse-output, or reason=<why>)
//     send-busy dest=<client>:<port> name="N" bytes=...     (output-busy, one line per try)
//     subscribe-announce <client>:<port>
//     announce client-start|client-exit|port-start|port-exit <client>:<port>   (queued for a subscriber)
//     warning <what>               (unknown flag, more lines than client numbers)
//     heap in-use=<bytes>          after each close, with SEQ_STANDIN_HEAP set (standin_io.h)
// A send names the real destination: for events sent to subscribers, each port that the sending
// port was connected to with snd_seq_connect_to. In names, " and \ are escaped with \ and control
// bytes are written \xHH; UTF-8 is written as it is. Reading a log: JUCE opens and closes the
// sequencer around every enumeration while none of its ports is open, and it reads port names as
// Latin-1, so a UTF-8 name comes back re-encoded in create-port (Gerät as GerÃ¤t).

// libasound's declarations are what we define, so they must keep default visibility while
// everything else of ours stays hidden and cannot interpose on the program.
#pragma GCC visibility push(default)
#include <alsa/asoundlib.h>
#pragma GCC visibility pop

#include "announcements.h"
#include "standin_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

using seq_standin::ListedPort;
using seq_standin::logLine;
using seq_standin::quotedName;

namespace
{
// User clients are numbered from 128; the program sits just below the listed ports.
constexpr int ownClientId = 127;
constexpr int firstListedClient = 128;
// Client numbers from 253 up are special event addresses (unknown, subscribers, broadcast).
constexpr size_t maxListedPorts = SND_SEQ_ADDRESS_UNKNOWN - firstListedClient;

constexpr unsigned int listedCapabilities = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned int listedType = SND_SEQ_PORT_TYPE_MIDI_GENERIC;

struct Connection
{
    int client;
    int port;
    ListedPort listed; // as it was when the connection was made
    int messages = 0;  // events it has taken
};

struct OwnPort
{
    int id;
    std::string name;
    unsigned int capabilities;
    unsigned int type;
    std::vector<Connection> connections;
};

// One lock for every handle: JUCE calls from one thread, so it costs nothing and rules out races.
std::mutex& stateLock()
{
    // Never destroyed, so a handle closed from a late static destructor still finds it.
    static auto* lock = new std::mutex;
    return *lock;
}

std::string address (int client, int port)
{
    return std::to_string (client) + ":" + std::to_string (port);
}

// Every open handle, so that news of one reaches the others that listen, as the kernel tells every
// announce subscriber of every client.
std::vector<snd_seq_t*>& openHandles()
{
    static auto* handles = new std::vector<snd_seq_t*>;
    return *handles;
}

template <typename Tell>
void tellListeners (const snd_seq_t* from, Tell tell);
} // namespace

struct _snd_seq
{
    int clientId = ownClientId;
    std::string clientName = "Client-" + std::to_string (ownClientId);
    std::vector<OwnPort> ports; // sorted by id
    std::vector<ListedPort> listed;
    bool listedLoaded = false;
    bool listedFresh = false;      // read by snd_seq_system_info and not yet walked
    int lastEnumeratedClient = -1; // listed client whose port snd_seq_query_next_port gave last
    std::unique_ptr<seq_standin::Announcements> announcements; // subscribed to the announce port
};

// Plain data, since callers memset and copy them; padded to libasound 1.2.8's sizes so that a
// libasound getter we do not define still reads inside the block its caller allocated.
struct _snd_seq_system_info
{
    int queues, clients, ports, channels, curClients, curQueues;
    char reserved[24];
};

struct _snd_seq_client_info
{
    int client;
    snd_seq_client_type_t type;
    char name[64];
    int numPorts;
    char reserved[112];
};

struct _snd_seq_port_info
{
    int client;
    int port;
    snd_seq_addr_t addr; // mirrors client and port for snd_seq_port_info_get_addr
    char name[64];
    unsigned int capabilities;
    unsigned int type;
    int midiChannels;
    char reserved[80];
};

static_assert (sizeof (_snd_seq_system_info) == 48 && std::is_trivially_copyable_v<_snd_seq_system_info>);
static_assert (sizeof (_snd_seq_client_info) == 188 && std::is_trivially_copyable_v<_snd_seq_client_info>);
static_assert (sizeof (_snd_seq_port_info) == 168 && std::is_trivially_copyable_v<_snd_seq_port_info>);

namespace
{
void copyName (char (&target)[64], const std::string& name)
{
    const auto size = std::min (name.size(), sizeof (target) - 1);
    std::memcpy (target, name.data(), size);
    target[size] = 0;
}

void setPortAddress (snd_seq_port_info_t& info, int client, int port)
{
    info.client = client;
    info.port = port;
    info.addr.client = static_cast<unsigned char> (client);
    info.addr.port = static_cast<unsigned char> (port);
}

const ListedPort* findListedClient (const snd_seq_t& seq, int client)
{
    const auto index = static_cast<size_t> (client - firstListedClient);
    return client >= firstListedClient && index < seq.listed.size() ? &seq.listed[index] : nullptr;
}

const ListedPort* findListedPort (const snd_seq_t& seq, int client, int port)
{
    return port == 0 ? findListedClient (seq, client) : nullptr;
}

OwnPort* findOwnPort (snd_seq_t& seq, int id)
{
    const auto it = std::find_if (seq.ports.begin(), seq.ports.end(), [id] (const OwnPort& p)
                                  { return p.id == id; });
    return it != seq.ports.end() ? &*it : nullptr;
}

void reloadListed (snd_seq_t& seq)
{
    seq.listed = seq_standin::readListedPorts (maxListedPorts);
    seq.listedLoaded = true;
    seq.lastEnumeratedClient = -1;

    std::string line = "list ports=" + std::to_string (seq.listed.size());
    for (size_t i = 0; i < seq.listed.size(); ++i)
        line += " " + address (firstListedClient + static_cast<int> (i), 0) + " " + quotedName (seq.listed[i].name);
    logLine (line);
}

void loadListedOnce (snd_seq_t& seq)
{
    if (!seq.listedLoaded)
        reloadListed (seq);
}

void fillOwnClient (snd_seq_client_info_t& info, const snd_seq_t& seq)
{
    info.client = seq.clientId;
    info.type = SND_SEQ_USER_CLIENT;
    copyName (info.name, seq.clientName);
    info.numPorts = static_cast<int> (seq.ports.size());
}

void fillListedClient (snd_seq_client_info_t& info, int client, const ListedPort& port)
{
    info.client = client;
    info.type = SND_SEQ_KERNEL_CLIENT;
    copyName (info.name, port.name);
    info.numPorts = 1;
}

void fillOwnPort (snd_seq_port_info_t& info, int client, const OwnPort& port)
{
    setPortAddress (info, client, port.id);
    copyName (info.name, port.name);
    info.capabilities = port.capabilities;
    info.type = port.type;
    info.midiChannels = 16;
}

void fillListedPort (snd_seq_port_info_t& info, int client, const ListedPort& port)
{
    setPortAddress (info, client, 0);
    copyName (info.name, port.name);
    info.capabilities = listedCapabilities;
    info.type = listedType;
    info.midiChannels = 16;
}

// JUCE opens a port by creating its own port right after the walk reached the wanted one, naming it
// after that port: this is the moment a refuse-open port says no.
bool createIsRefused (snd_seq_t& seq, const std::string& name)
{
    const auto* target = findListedClient (seq, seq.lastEnumeratedClient);
    const bool refused = target != nullptr && target->refuseOpen && (name == target->name || name == seq_standin::latin1AsUtf8 (target->name));
    if (refused)
        logLine ("create-port-refused for=" + address (seq.lastEnumeratedClient, 0) + " " + quotedName (name));
    seq.lastEnumeratedClient = -1;
    return refused;
}

enum class AfterEvent
{
    keep,
    unplug,
    disconnect
};

// One event at one destination, with that destination's faults; 0 when it took the event.
int deliverTo (Connection& target, const std::string& bytes, AfterEvent& after)
{
    const auto& port = target.listed;
    const auto where = address (target.client, target.port) + " " + quotedName (port.name) + " " + bytes;

    if (port.outputBusy)
    {
        logLine ("send-busy dest=" + where);
        return -EAGAIN;
    }

    const int message = ++target.messages;
    if (port.refuseOutput || (port.refuseOutputFrom > 0 && message >= port.refuseOutputFrom))
    {
        logLine ("send-refused dest=" + where);
        return -EIO;
    }

    logLine ("send dest=" + where);
    if (port.goneAfter > 0 && message == port.goneAfter)
        after = AfterEvent::unplug;
    else if (port.disconnectAfter > 0 && message == port.disconnectAfter)
        after = AfterEvent::disconnect;
    return 0;
}

int eventSize (const snd_seq_event_t& event)
{
    const bool variable = snd_seq_ev_is_variable (&event);
    return static_cast<int> (sizeof (snd_seq_event_t) + (variable ? event.data.ext.len : 0));
}

int deliver (snd_seq_t& seq, const snd_seq_event_t& event)
{
    const auto bytes = seq_standin::describeEvent (event);

    if (event.dest.client == SND_SEQ_ADDRESS_SUBSCRIBERS)
    {
        auto* own = findOwnPort (seq, event.source.port);
        if (own == nullptr)
        {
            logLine ("send-refused dest=subscribers reason=no-own-port " + bytes);
            return -EINVAL;
        }
        if (own->connections.empty())
        {
            // The sequencer drops an event nobody subscribed to and calls it sent.
            logLine ("send dest=none " + bytes);
            return eventSize (event);
        }

        int result = eventSize (event);
        auto& connections = own->connections;
        for (auto it = connections.begin(); it != connections.end();)
        {
            auto after = AfterEvent::keep;
            if (const int delivered = deliverTo (*it, bytes, after); delivered < 0)
                result = delivered;

            if (after == AfterEvent::keep)
            {
                ++it;
                continue;
            }

            // Unplugged, the kernel removes the port and every subscription to it with it.
            if (after == AfterEvent::unplug)
                seq_standin::removeListedPort (static_cast<size_t> (it->client - firstListedClient), it->listed.name);
            logLine ((after == AfterEvent::unplug ? "unplugged " : "disconnected ") + address (it->client, it->port) + " " + quotedName (it->listed.name));
            it = connections.erase (it);
        }
        return result;
    }

    const auto* listed = findListedPort (seq, event.dest.client, event.dest.port);
    if (listed == nullptr)
    {
        logLine ("send-refused dest=" + address (event.dest.client, event.dest.port) + " reason=no-such-port " + bytes);
        return -ENOENT;
    }
    Connection direct {event.dest.client, event.dest.port, *listed};
    auto after = AfterEvent::keep;
    const int delivered = deliverTo (direct, bytes, after);
    return delivered < 0 ? delivered : eventSize (event);
}

template <typename Tell>
void tellListeners (const snd_seq_t* from, Tell tell)
{
    for (auto* handle : openHandles())
        if (handle != from && handle->announcements != nullptr)
            tell (*handle->announcements);
}

template <typename Info>
int allocateInfo (Info** info)
{
    if (info == nullptr)
        return -EINVAL;
    *info = static_cast<Info*> (std::calloc (1, sizeof (Info)));
    return *info != nullptr ? 0 : -ENOMEM;
}
} // namespace

// Each definition below takes C linkage from its declaration in libasound's headers.

// The handle

int snd_seq_open (snd_seq_t** handle, const char*, int, int)
{
    if (handle == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    *handle = new (std::nothrow) snd_seq_t;
    if (*handle == nullptr)
        return -ENOMEM;

    logLine ("open");
    tellListeners (*handle, [] (seq_standin::Announcements& a)
                   { a.clientStarted (ownClientId); });
    openHandles().push_back (*handle);
    return 0;
}

int snd_seq_close (snd_seq_t* seq)
{
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    logLine ("close");
    auto& handles = openHandles();
    handles.erase (std::remove (handles.begin(), handles.end(), seq), handles.end());
    for (const auto& own : seq->ports)
        tellListeners (seq, [&] (seq_standin::Announcements& a)
                       { a.portExited (seq->clientId, own.id); });
    tellListeners (seq, [&] (seq_standin::Announcements& a)
                   { a.clientExited (seq->clientId); });
    delete seq;
    seq_standin::logHeapInUse();
    return 0;
}

const char* snd_seq_name (snd_seq_t*)
{
    return "default";
}

snd_seq_type_t snd_seq_type (snd_seq_t*)
{
    return SND_SEQ_TYPE_HW;
}

// Nothing here ever blocks, so either mode behaves the same.
int snd_seq_nonblock (snd_seq_t* seq, int)
{
    return seq != nullptr ? 0 : -EINVAL;
}

int snd_seq_client_id (snd_seq_t* seq)
{
    return seq != nullptr ? seq->clientId : -EINVAL;
}

int snd_seq_set_client_name (snd_seq_t* seq, const char* name)
{
    if (seq == nullptr || name == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    seq->clientName = name;
    logLine ("client-name " + quotedName (name));
    return 0;
}

// System info: the start of every JUCE enumeration, so the port file is read here.

size_t snd_seq_system_info_sizeof()
{
    return sizeof (snd_seq_system_info_t);
}

int snd_seq_system_info_malloc (snd_seq_system_info_t** info)
{
    return allocateInfo (info);
}

void snd_seq_system_info_free (snd_seq_system_info_t* info)
{
    std::free (info);
}

void snd_seq_system_info_copy (snd_seq_system_info_t* dst, const snd_seq_system_info_t* src)
{
    *dst = *src;
}

int snd_seq_system_info_get_queues (const snd_seq_system_info_t* info)
{
    return info->queues;
}
int snd_seq_system_info_get_clients (const snd_seq_system_info_t* info)
{
    return info->clients;
}
int snd_seq_system_info_get_ports (const snd_seq_system_info_t* info)
{
    return info->ports;
}
int snd_seq_system_info_get_channels (const snd_seq_system_info_t* info)
{
    return info->channels;
}
int snd_seq_system_info_get_cur_clients (const snd_seq_system_info_t* info)
{
    return info->curClients;
}
int snd_seq_system_info_get_cur_queues (const snd_seq_system_info_t* info)
{
    return info->curQueues;
}

int snd_seq_system_info (snd_seq_t* seq, snd_seq_system_info_t* info)
{
    if (seq == nullptr || info == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    reloadListed (*seq);
    seq->listedFresh = true;

    info->queues = 32;
    info->clients = 192;
    info->ports = 254;
    info->channels = 256;
    info->curClients = 1 + static_cast<int> (seq->listed.size());
    info->curQueues = 0;
    return 0;
}

// Client info and the client walk

size_t snd_seq_client_info_sizeof()
{
    return sizeof (snd_seq_client_info_t);
}

int snd_seq_client_info_malloc (snd_seq_client_info_t** info)
{
    return allocateInfo (info);
}

void snd_seq_client_info_free (snd_seq_client_info_t* info)
{
    std::free (info);
}

void snd_seq_client_info_copy (snd_seq_client_info_t* dst, const snd_seq_client_info_t* src)
{
    *dst = *src;
}

int snd_seq_client_info_get_client (const snd_seq_client_info_t* info)
{
    return info->client;
}
snd_seq_client_type_t snd_seq_client_info_get_type (const snd_seq_client_info_t* info)
{
    return info->type;
}
const char* snd_seq_client_info_get_name (snd_seq_client_info_t* info)
{
    return info->name;
}
int snd_seq_client_info_get_num_ports (const snd_seq_client_info_t* info)
{
    return info->numPorts;
}
void snd_seq_client_info_set_client (snd_seq_client_info_t* info, int client)
{
    info->client = client;
}
void snd_seq_client_info_set_name (snd_seq_client_info_t* info, const char* name)
{
    copyName (info->name, name != nullptr ? name : "");
}

int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info)
{
    if (seq == nullptr || info == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    loadListedOnce (*seq);

    if (client == seq->clientId)
        fillOwnClient (*info, *seq);
    else if (const auto* listed = findListedClient (*seq, client))
        fillListedClient (*info, client, *listed);
    else
        return -ENOENT;
    return 0;
}

int snd_seq_get_client_info (snd_seq_t* seq, snd_seq_client_info_t* info)
{
    return seq != nullptr ? snd_seq_get_any_client_info (seq, seq->clientId, info) : -EINVAL;
}

int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info)
{
    if (seq == nullptr || info == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    const int after = info->client;

    if (after < seq->clientId)
    {
        // A new walk: callers that skip snd_seq_system_info still see the file as it is now, and
        // JUCE, which has just called it, does not read it twice.
        if (!seq->listedFresh)
            reloadListed (*seq);
        seq->listedFresh = false;
        fillOwnClient (*info, *seq);
        return 0;
    }

    const int next = std::max (after + 1, firstListedClient);
    if (const auto* listed = findListedClient (*seq, next))
    {
        fillListedClient (*info, next, *listed);
        return 0;
    }
    return -ENOENT;
}

// Port info and the port walk

size_t snd_seq_port_info_sizeof()
{
    return sizeof (snd_seq_port_info_t);
}

int snd_seq_port_info_malloc (snd_seq_port_info_t** info)
{
    return allocateInfo (info);
}

void snd_seq_port_info_free (snd_seq_port_info_t* info)
{
    std::free (info);
}

void snd_seq_port_info_copy (snd_seq_port_info_t* dst, const snd_seq_port_info_t* src)
{
    *dst = *src;
}

int snd_seq_port_info_get_client (const snd_seq_port_info_t* info)
{
    return info->client;
}
int snd_seq_port_info_get_port (const snd_seq_port_info_t* info)
{
    return info->port;
}
const snd_seq_addr_t* snd_seq_port_info_get_addr (const snd_seq_port_info_t* info)
{
    return &info->addr;
}
const char* snd_seq_port_info_get_name (const snd_seq_port_info_t* info)
{
    return info->name;
}
unsigned int snd_seq_port_info_get_capability (const snd_seq_port_info_t* info)
{
    return info->capabilities;
}
unsigned int snd_seq_port_info_get_type (const snd_seq_port_info_t* info)
{
    return info->type;
}
int snd_seq_port_info_get_midi_channels (const snd_seq_port_info_t* info)
{
    return info->midiChannels;
}

void snd_seq_port_info_set_client (snd_seq_port_info_t* info, int client)
{
    setPortAddress (*info, client, info->port);
}
void snd_seq_port_info_set_port (snd_seq_port_info_t* info, int port)
{
    setPortAddress (*info, info->client, port);
}
void snd_seq_port_info_set_addr (snd_seq_port_info_t* info, const snd_seq_addr_t* a)
{
    setPortAddress (*info, a->client, a->port);
}
void snd_seq_port_info_set_name (snd_seq_port_info_t* info, const char* name)
{
    copyName (info->name, name != nullptr ? name : "");
}
void snd_seq_port_info_set_capability (snd_seq_port_info_t* info, unsigned int c)
{
    info->capabilities = c;
}
void snd_seq_port_info_set_type (snd_seq_port_info_t* info, unsigned int type)
{
    info->type = type;
}
void snd_seq_port_info_set_midi_channels (snd_seq_port_info_t* info, int channels)
{
    info->midiChannels = channels;
}

int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info)
{
    if (seq == nullptr || info == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    loadListedOnce (*seq);

    if (client == seq->clientId)
    {
        if (const auto* own = findOwnPort (*seq, port))
        {
            fillOwnPort (*info, client, *own);
            return 0;
        }
    }
    else if (const auto* listed = findListedPort (*seq, client, port))
    {
        fillListedPort (*info, client, *listed);
        return 0;
    }
    return -ENOENT;
}

int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    return seq != nullptr ? snd_seq_get_any_port_info (seq, seq->clientId, port, info) : -EINVAL;
}

int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info)
{
    if (seq == nullptr || info == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    const int client = info->client;
    const int after = info->port;

    if (client == seq->clientId)
    {
        for (const auto& own : seq->ports)
        {
            if (own.id > after)
            {
                fillOwnPort (*info, client, own);
                return 0;
            }
        }
    }
    else if (const auto* listed = findListedClient (*seq, client); listed != nullptr && after < 0)
    {
        fillListedPort (*info, client, *listed);
        seq->lastEnumeratedClient = client;
        return 0;
    }
    return -ENOENT;
}

// The program's own ports and their connections

int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    const std::string portName = name != nullptr ? name : "";
    if (createIsRefused (*seq, portName))
        return -EPERM;

    int id = 0;
    while (findOwnPort (*seq, id) != nullptr)
        ++id;

    const auto at = std::find_if (seq->ports.begin(), seq->ports.end(), [id] (const OwnPort& p)
                                  { return p.id > id; });
    seq->ports.insert (at, OwnPort{id, portName, caps, type, {}});
    logLine ("create-port " + std::to_string (id) + " " + quotedName (portName));
    tellListeners (seq, [&] (seq_standin::Announcements& a)
                   { a.portStarted (seq->clientId, id); });
    return id;
}

int snd_seq_delete_simple_port (snd_seq_t* seq, int port)
{
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    const auto it = std::find_if (seq->ports.begin(), seq->ports.end(), [port] (const OwnPort& p)
                                  { return p.id == port; });
    if (it == seq->ports.end())
    {
        logLine ("delete-port " + std::to_string (port) + " missing");
        return -ENOENT;
    }

    seq->ports.erase (it);
    logLine ("delete-port " + std::to_string (port));
    tellListeners (seq, [&] (seq_standin::Announcements& a)
                   { a.portExited (seq->clientId, port); });
    return 0;
}

int snd_seq_connect_to (snd_seq_t* seq, int myPort, int destClient, int destPort)
{
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    loadListedOnce (*seq);
    const auto where = address (destClient, destPort);

    auto* own = findOwnPort (*seq, myPort);
    if (own == nullptr)
    {
        logLine ("connect-failed " + where + " reason=no-own-port");
        return -EINVAL;
    }

    const auto* dest = findListedPort (*seq, destClient, destPort);
    if (dest == nullptr)
    {
        logLine ("connect-failed " + where + " reason=no-such-port");
        return -ENOENT;
    }

    const bool already = std::any_of (own->connections.begin(), own->connections.end(),
                                      [&] (const Connection& c)
                                      { return c.client == destClient && c.port == destPort; });
    if (already)
    {
        logLine ("connect-failed " + where + " reason=already-connected");
        return -EBUSY;
    }

    if (dest->refuseConnect)
    {
        logLine ("connect-refused " + where + " " + quotedName (dest->name));
        return -EPERM;
    }

    own->connections.push_back ({destClient, destPort, *dest});
    logLine ("connect " + where + " " + quotedName (dest->name));
    return 0;
}

int snd_seq_disconnect_to (snd_seq_t* seq, int myPort, int destClient, int destPort)
{
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    if (auto* own = findOwnPort (*seq, myPort))
    {
        auto& connections = own->connections;
        const auto it = std::find_if (connections.begin(), connections.end(),
                                      [&] (const Connection& c)
                                      { return c.client == destClient && c.port == destPort; });
        if (it != connections.end())
        {
            logLine ("disconnect " + address (destClient, destPort) + " " + quotedName (it->listed.name));
            connections.erase (it);
            return 0;
        }
    }
    return -ENOENT;
}

// The listed ports are outputs only, so nothing can be read from them; only the system announce
// port can be subscribed to (see announcements.h).
int snd_seq_connect_from (snd_seq_t* seq, int myPort, int srcClient, int srcPort)
{
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    if (srcClient == SND_SEQ_CLIENT_SYSTEM && srcPort == SND_SEQ_PORT_SYSTEM_ANNOUNCE && findOwnPort (*seq, myPort) != nullptr)
    {
        if (seq->announcements != nullptr)
            return -EBUSY;
        seq->announcements = std::make_unique<seq_standin::Announcements> (seq->clientId);
        logLine ("subscribe-announce " + address (seq->clientId, myPort));
        return 0;
    }
    logLine ("connect-from-refused " + address (srcClient, srcPort));
    return -EPERM;
}

int snd_seq_disconnect_from (snd_seq_t* seq, int, int srcClient, int srcPort)
{
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    if (srcClient == SND_SEQ_CLIENT_SYSTEM && srcPort == SND_SEQ_PORT_SYSTEM_ANNOUNCE && seq->announcements != nullptr)
    {
        seq->announcements.reset();
        return 0;
    }
    return -ENOENT;
}

// Subscriptions, as the program asks whether it is still connected

struct _snd_seq_port_subscribe
{
    snd_seq_addr_t sender;
    snd_seq_addr_t dest;
    unsigned int voices;
    unsigned int flags;
    unsigned char queue;
    char reserved[67];
};

static_assert (sizeof (_snd_seq_port_subscribe) == 80 && std::is_trivially_copyable_v<_snd_seq_port_subscribe>);

size_t snd_seq_port_subscribe_sizeof()
{
    return sizeof (snd_seq_port_subscribe_t);
}

int snd_seq_port_subscribe_malloc (snd_seq_port_subscribe_t** info)
{
    return allocateInfo (info);
}

void snd_seq_port_subscribe_free (snd_seq_port_subscribe_t* info)
{
    std::free (info);
}

void snd_seq_port_subscribe_copy (snd_seq_port_subscribe_t* dst, const snd_seq_port_subscribe_t* src)
{
    *dst = *src;
}

const snd_seq_addr_t* snd_seq_port_subscribe_get_sender (const snd_seq_port_subscribe_t* info)
{
    return &info->sender;
}

const snd_seq_addr_t* snd_seq_port_subscribe_get_dest (const snd_seq_port_subscribe_t* info)
{
    return &info->dest;
}

void snd_seq_port_subscribe_set_sender (snd_seq_port_subscribe_t* info, const snd_seq_addr_t* addr)
{
    info->sender = *addr;
}

void snd_seq_port_subscribe_set_dest (snd_seq_port_subscribe_t* info, const snd_seq_addr_t* addr)
{
    info->dest = *addr;
}

int snd_seq_get_port_subscription (snd_seq_t* seq, snd_seq_port_subscribe_t* sub)
{
    if (seq == nullptr || sub == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    const int destClient = sub->dest.client;
    const int destPort = sub->dest.port;
    const auto* own = sub->sender.client == seq->clientId ? findOwnPort (*seq, sub->sender.port) : nullptr;
    const bool connected = own != nullptr && std::any_of (own->connections.begin(), own->connections.end(), [&] (const Connection& c)
                                                          { return c.client == destClient && c.port == destPort; });
    logLine ("subscription " + address (destClient, destPort) + (connected ? " connected=yes" : " connected=no"));
    return connected ? 0 : -ENOENT;
}

// Output: there is no queue behind us, so every event is delivered as it is written.

int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* event)
{
    if (seq == nullptr || event == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    return deliver (*seq, *event);
}

int snd_seq_event_output (snd_seq_t* seq, snd_seq_event_t* event)
{
    const int result = snd_seq_event_output_direct (seq, event);
    return result < 0 ? result : 0;
}

int snd_seq_drain_output (snd_seq_t* seq)
{
    return seq != nullptr ? 0 : -EINVAL;
}

// Input is only ever announcements, on a handle subscribed to them; without, these keep JUCE's
// input thread harmless if one is started.

int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events)
{
    const std::lock_guard<std::mutex> guard (stateLock());
    return seq != nullptr && (events & POLLIN) != 0 && seq->announcements != nullptr && seq->announcements->pollDescriptor() >= 0 ? 1 : 0;
}

int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events)
{
    const std::lock_guard<std::mutex> guard (stateLock());
    if (seq == nullptr || pfds == nullptr || space < 1 || (events & POLLIN) == 0 || seq->announcements == nullptr
        || seq->announcements->pollDescriptor() < 0)
        return 0;

    pfds[0].fd = seq->announcements->pollDescriptor();
    pfds[0].events = POLLIN;
    pfds[0].revents = 0;
    return 1;
}

int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** event)
{
    if (event == nullptr)
        return -EINVAL;
    *event = nullptr;
    if (seq == nullptr)
        return -EINVAL;

    const std::lock_guard<std::mutex> guard (stateLock());
    return seq->announcements != nullptr ? seq->announcements->next (event) : -EAGAIN;
}

int snd_seq_event_input_pending (snd_seq_t*, int)
{
    return 0;
}
