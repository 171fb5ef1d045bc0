#pragma once

#include <alsa/asoundlib.h>

#include <deque>
#include <string>
#include <vector>

namespace seq_standin
{
// What a handle subscribed to the system announce port (0:1) receives, as the kernel sends it:
// CLIENT_START and PORT_START when a port of the SEQ_STANDIN_PORTS file appears, PORT_EXIT and
// CLIENT_EXIT when it goes (a line whose name changed is the one going and another coming, as a
// removed line renumbers the ones after it), and the same for the process's other sequencer
// handles and the ports they create. The file is watched with inotify, so a test's rename of it is
// news at once; the handle's poll descriptor is readable exactly while news is waiting.
// SEQ_STANDIN_ANNOUNCE=none: the subscription is taken but nothing is ever announced, like a
// driver that tells nobody.
class Announcements
{
public:
    explicit Announcements (int subscriberClient);
    ~Announcements();

    Announcements (const Announcements&) = delete;
    Announcements& operator= (const Announcements&) = delete;

    // -1 when the descriptor could not be made.
    int pollDescriptor() const { return epollFd; }

    // The next waiting event, after reading whatever the ports file says now; -EAGAIN when none.
    // The event stays valid until the next call.
    int next (snd_seq_event_t** event);

    // Another handle of this process: the kernel tells every subscriber.
    void clientStarted (int client) { queue (SND_SEQ_EVENT_CLIENT_START, client, 0); }
    void clientExited (int client) { queue (SND_SEQ_EVENT_CLIENT_EXIT, client, 0); }
    void portStarted (int client, int port) { queue (SND_SEQ_EVENT_PORT_START, client, port); }
    void portExited (int client, int port) { queue (SND_SEQ_EVENT_PORT_EXIT, client, port); }

private:
    void queue (snd_seq_event_type_t type, int client, int port);
    void readFileChanges();

    bool silent;
    int subscriber;
    int epollFd = -1, inotifyFd = -1, wakeFd = -1;
    std::string fileName; // the ports file's name within its directory
    std::vector<std::string> knownNames; // the listed ports, by position, as last announced
    std::deque<snd_seq_event_t> waiting;
    snd_seq_event_t given {};
};
} // namespace seq_standin
