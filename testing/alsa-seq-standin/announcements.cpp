/*
 * Turns changes in the ports file, and calls about the process's other handles, into a queue of
 * announcement events for one subscriber. The constructor takes the current list as its baseline
 * and puts a wake counter and a directory watch behind one epoll descriptor. A reader polls that
 * descriptor and then calls next() until it returns -EAGAIN, since only that last call clears the
 * wake counter. next() checks the watch before the queue, so a file change can be queued and its
 * first event handed out in the same call.
 */
#include "announcements.h"

#include "standin_io.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace seq_standin
{
namespace
{
// Listed port i is client 128 + i, port 0 (see alsa_seq_standin.cpp).
constexpr int firstListedClient = 128;
// 253 - 128 allows 125 ports, so the highest listed client is 252 and stays below the reserved
// addresses.
constexpr size_t maxListedPorts = SND_SEQ_ADDRESS_UNKNOWN - firstListedClient;

std::vector<std::string> listedNames()
{
    std::vector<std::string> names;
    for (const auto& port : readListedPorts (maxListedPorts))
        names.push_back (port.name);
    return names;
}

const char* typeName (int type)
{
    switch (type)
    {
        case SND_SEQ_EVENT_CLIENT_START: return "client-start";
        case SND_SEQ_EVENT_CLIENT_EXIT: return "client-exit";
        case SND_SEQ_EVENT_PORT_START: return "port-start";
        case SND_SEQ_EVENT_PORT_EXIT: return "port-exit";
        default: return "other";
    }
}
} // namespace

Announcements::Announcements (int subscriberClient)
    : subscriber (subscriberClient)
{
    const char* mode = std::getenv ("SEQ_STANDIN_ANNOUNCE");
    silent = mode != nullptr && std::strcmp (mode, "none") == 0;

    // Both descriptors are made even when silent, so the caller still has something to poll; it
    // just never becomes readable.
    epollFd = epoll_create1 (EPOLL_CLOEXEC);
    wakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd < 0 || wakeFd < 0)
        return;

    epoll_event wake {};
    wake.events = EPOLLIN;
    epoll_ctl (epollFd, EPOLL_CTL_ADD, wakeFd, &wake);
    // Ports listed at this point are the baseline and are not announced; only later differences
    // are.
    knownNames = listedNames();

    const char* path = std::getenv ("SEQ_STANDIN_PORTS");
    if (silent || path == nullptr || *path == 0)
        return;

    // The directory, not the file: tests replace the file by renaming another over it.
    const std::string file = path;
    // "/tmp/ports" gives directory "/tmp" and name "ports"; a bare "ports" is watched in ".", and
    // "/ports" in "/".
    const auto slash = file.rfind ('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr (0, slash));
    fileName = slash == std::string::npos ? file : file.substr (slash + 1);

    inotifyFd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0 || inotify_add_watch (inotifyFd, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0)
        return;

    epoll_event changes {};
    changes.events = EPOLLIN;
    epoll_ctl (epollFd, EPOLL_CTL_ADD, inotifyFd, &changes);
}

Announcements::~Announcements()
{
    for (const int fd : { epollFd, inotifyFd, wakeFd })
        if (fd >= 0)
            close (fd);
}

void Announcements::queue (snd_seq_event_type_t type, int client, int port)
{
    if (silent)
        return;

    snd_seq_event_t event {};
    event.type = type;
    event.flags = SND_SEQ_TIME_STAMP_REAL | SND_SEQ_EVENT_LENGTH_FIXED;
    event.source.client = SND_SEQ_CLIENT_SYSTEM;
    event.source.port = SND_SEQ_PORT_SYSTEM_ANNOUNCE;
    event.dest.client = static_cast<unsigned char> (subscriber);
    event.dest.port = 0;
    event.data.addr.client = static_cast<unsigned char> (client);
    event.data.addr.port = static_cast<unsigned char> (port);
    waiting.push_back (event);

    logLine (std::string ("announce ") + typeName (type) + " " + std::to_string (client) + ":" + std::to_string (port));

    // Each write adds to the counter, which keeps the epoll descriptor readable until next() finds
    // the queue empty and reads it back to zero.
    const uint64_t one = 1;
    if (write (wakeFd, &one, sizeof one) < 0)
        logLine ("warning announce-wake-failed");
}

void Announcements::readFileChanges()
{
    if (inotifyFd < 0)
        return;

    alignas (inotify_event) char buffer[4096];
    bool touched = false;
    for (;;)
    {
        const auto got = read (inotifyFd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        // One read can return several records of different sizes; len covers the padded name that
        // follows the fixed header.
        for (ssize_t at = 0; at < got;)
        {
            const auto* change = reinterpret_cast<const inotify_event*> (buffer + at);
            touched = touched || (change->len > 0 && fileName == change->name);
            at += static_cast<ssize_t> (sizeof (inotify_event) + change->len);
        }
    }
    if (!touched)
        return;

    const auto names = listedNames();
    // The client number comes from the position, so positions are compared: A,B,C becoming A,C
    // sends exits and starts for 129, then only exits for 130.
    for (size_t i = 0; i < std::max (names.size(), knownNames.size()); ++i)
    {
        const int client = firstListedClient + static_cast<int> (i);
        const bool was = i < knownNames.size(), is = i < names.size();
        if (was && is && knownNames[i] == names[i])
            continue;
        if (was)
        {
            queue (SND_SEQ_EVENT_PORT_EXIT, client, 0);
            queue (SND_SEQ_EVENT_CLIENT_EXIT, client, 0);
        }
        if (is)
        {
            queue (SND_SEQ_EVENT_CLIENT_START, client, 0);
            queue (SND_SEQ_EVENT_PORT_START, client, 0);
        }
    }
    knownNames = names;
}

int Announcements::next (snd_seq_event_t** event)
{
    readFileChanges();

    if (waiting.empty())
    {
        // Nothing left: the descriptor stops being readable.
        uint64_t count = 0;
        // EAGAIN here only means the counter was already zero, which is normal when polling
        // without news.
        if (read (wakeFd, &count, sizeof count) < 0 && errno != EAGAIN)
            logLine ("warning announce-drain-failed");
        *event = nullptr;
        return -EAGAIN;
    }

    given = waiting.front();
    waiting.pop_front();
    *event = &given;
    // The bytes still queued after this event: with two waiting, the first call returns the size
    // of one event and the second returns 0, so 0 still means an event was delivered.
    return static_cast<int> (waiting.size() * sizeof (snd_seq_event_t));
}
} // namespace seq_standin
