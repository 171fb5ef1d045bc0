#pragma once

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace seq_standin
{
// One line of the SEQ_STANDIN_PORTS file.
struct ListedPort
{
    std::string name;
    bool refuseOpen = false;
    bool refuseOutput = false;
    int refuseOutputFrom = 0; // from this message of a connection on (counted from 1); 0: never
    int goneAfter = 0;        // unplugged after this message of a connection; 0: never
    int disconnectAfter = 0;  // connection taken away after this message, the port still listed
    bool refuseConnect = false;
    bool outputBusy = false;
};

// Longest name the sequencer keeps (its name fields are 64 bytes with the terminator).
constexpr size_t maxNameBytes = 63;

// Reads the file named by SEQ_STANDIN_PORTS afresh; no variable or no file means no ports.
// Problems worth a test author's attention (unknown flags, too many lines) are logged.
std::vector<ListedPort> readListedPorts (size_t maxPorts);

// Unplugs a port as a test would: rewrites the SEQ_STANDIN_PORTS file in one rename without line
// `index`, if that line still names the port. Returns whether it did.
bool removeListedPort (size_t index, const std::string& name);

// Appends "<monotonic ns> <pid> <text>" to the file named by SEQ_STANDIN_LOG, if set.
void logLine (const std::string& text);

// With SEQ_STANDIN_HEAP set, logs "heap in-use=<bytes>": what the program holds of the heap now, as
// glibc counts it (the chunks in use in every arena, and the mapped ones). Pages the allocator keeps
// for later do not count, so a soak can tell memory held from the resident set's slow rise.
void logHeapInUse();

// name="..." with quote, backslash and control bytes escaped; UTF-8 passes through untouched.
std::string quotedName (const std::string& name);

// What a sent event carries: "bytes=F0 .. F7" for SysEx, "type=noteon bytes=90 3C 64" for the
// others that map onto MIDI bytes, "type=<number>" for the rest.
std::string describeEvent (const snd_seq_event_t& event);

// JUCE reads sequencer names as Latin-1 and hands them back as UTF-8, so a port it opens can
// carry this re-encoding of the listed name.
std::string latin1AsUtf8 (const std::string& bytes);
} // namespace seq_standin
