/*
 * Reads and edits the text file that lists the ports, and writes timestamped lines to a log. Each
 * line of the ports file is one port, a name optionally followed by a tab and comma-separated
 * flags, and its position is the port's index. Environment variables are looked up and files
 * opened again on every call, so nothing is cached between calls. quotedName() and describeEvent()
 * produce text that fits on one log line.
 */
#include "standin_io.h"

#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace seq_standin
{
namespace
{
std::string trimmed (const std::string& s)
{
    // Blank input gives an empty string, which parseLine() skips without a warning, so stray
    // commas between flags are tolerated.
    const auto first = s.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    return s.substr (first, s.find_last_not_of (" \t") - first + 1);
}

// Cut at a character boundary so a long UTF-8 name stays valid text.
std::string fittedName (std::string name)
{
    if (name.size() <= maxNameBytes)
        return name;

    // name[end] is the first byte to be dropped. If it is a UTF-8 continuation byte (10xxxxxx),
    // end moves back to the character's lead byte, so the whole character goes: a two-byte
    // character straddling the limit leaves maxNameBytes - 1 bytes.
    auto end = maxNameBytes;
    while (end > 0 && (static_cast<unsigned char> (name[end]) & 0xC0) == 0x80)
        --end;
    name.resize (end);
    return name;
}

ListedPort parseLine (const std::string& line)
{
    ListedPort port;
    const auto tab = line.find ('\t');
    // Without a tab, find() gives npos and substr() takes the whole line as the name.
    port.name = fittedName (line.substr (0, tab));

    if (tab == std::string::npos)
        return port;

    std::istringstream flags (line.substr (tab + 1));
    std::string flag;
    while (std::getline (flags, flag, ','))
    {
        // Flags may have blanks around them. In the tests below, rfind (x, 0) == 0 means "starts
        // with x", and atoi() yields 0 when no number follows the equals sign.
        flag = trimmed (flag);
        if (flag == "refuse-open")
            port.refuseOpen = true;
        else if (flag == "refuse-output")
            port.refuseOutput = true;
        else if (flag.rfind ("refuse-output-from=", 0) == 0)
            port.refuseOutputFrom = std::atoi (flag.c_str() + std::strlen ("refuse-output-from="));
        else if (flag.rfind ("gone-after=", 0) == 0)
            port.goneAfter = std::atoi (flag.c_str() + std::strlen ("gone-after="));
        else if (flag.rfind ("disconnect-after=", 0) == 0)
            port.disconnectAfter = std::atoi (flag.c_str() + std::strlen ("disconnect-after="));
        else if (flag == "refuse-connect")
            port.refuseConnect = true;
        else if (flag == "output-busy")
            port.outputBusy = true;
        else if (!flag.empty())
            logLine ("warning unknown-flag " + quotedName (flag) + " port " + quotedName (port.name));
    }
    return port;
}

std::string hexBytes (const unsigned char* data, size_t size)
{
    std::string text;
    // Room for a space, two hex digits and the terminating zero.
    char byte[4];
    for (size_t i = 0; i < size; ++i)
    {
        std::snprintf (byte, sizeof (byte), i == 0 ? "%02X" : " %02X", data[i]);
        text += byte;
    }
    return text;
}

std::string typed (const char* type, std::initializer_list<int> bytes)
{
    std::vector<unsigned char> raw;
    for (auto b : bytes)
        raw.push_back (static_cast<unsigned char> (b));
    return std::string ("type=") + type + " bytes=" + hexBytes (raw.data(), raw.size());
}
} // namespace

std::vector<ListedPort> readListedPorts (size_t maxPorts)
{
    std::vector<ListedPort> ports;
    const char* path = std::getenv ("SEQ_STANDIN_PORTS");
    if (path == nullptr)
        return ports;

    // A file that cannot be opened counts as an empty list, so to a caller comparing lists,
    // deleting the file means every port has gone.
    std::ifstream file (path, std::ios::binary);
    if (!file)
        return ports;

    // A final newline ends the last line rather than starting an empty one; a lone "\n" is
    // therefore one port with an empty name.
    std::string line;
    while (std::getline (file, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        // Checked before adding, so the warning appears only when there really is a line beyond
        // the limit: exactly maxPorts lines pass silently.
        if (ports.size() == maxPorts)
        {
            logLine ("warning ignored-lines-after " + std::to_string (maxPorts));
            break;
        }
        ports.push_back (parseLine (line));
    }
    return ports;
}

bool removeListedPort (size_t index, const std::string& name)
{
    const char* path = std::getenv ("SEQ_STANDIN_PORTS");
    if (path == nullptr)
        return false;

    std::ifstream file (path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline (file, line);)
        lines.push_back (line);
    file.close();

    auto stripped = index < lines.size() ? lines[index] : std::string();
    if (!stripped.empty() && stripped.back() == '\r')
        stripped.pop_back();
    // The name must match as well as the index, because the file may have been replaced since the
    // caller read it and the index could now mean another port. parseLine() shortens long names
    // the same way readListedPorts() does, so the two compare equal.
    if (index >= lines.size() || parseLine (stripped).name != name)
        return false;

    lines.erase (lines.begin() + static_cast<std::ptrdiff_t> (index));
    // The new list is written beside the old one and renamed over it, so a reader sees either the
    // old list or the new one. The inner block closes the stream, and so flushes it, before the
    // rename.
    const std::string next = std::string (path) + ".unplugged";
    {
        std::ofstream out (next, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines)
            out << line << '\n';
    }
    return std::rename (next.c_str(), path) == 0;
}

void logLine (const std::string& text)
{
    const char* path = std::getenv ("SEQ_STANDIN_LOG");
    if (path == nullptr || *path == 0)
        return;

    timespec now{};
    clock_gettime (CLOCK_MONOTONIC, &now);
    // Monotonic time in nanoseconds, unaffected by changes to the wall clock: 2 s and 5 ns become
    // 2000000005.
    const auto ns = static_cast<long long> (now.tv_sec) * 1000000000LL + now.tv_nsec;
    const auto line = std::to_string (ns) + " " + std::to_string (getpid()) + " " + text + "\n";

    // Opened per line and written in one call, so a test reading the file while the program runs
    // never sees half a line, and a test may truncate or replace the file between runs.
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    // Keeps the write and close below from changing the errno that the caller sees.
    const int savedErrno = errno;
    [[maybe_unused]] auto written = ::write (fd, line.data(), line.size());
    ::close (fd);
    errno = savedErrno;
}

void logHeapInUse()
{
    if (std::getenv ("SEQ_STANDIN_HEAP") == nullptr)
        return;

    // uordblks counts allocated bytes in the malloc arenas and hblkhd the large blocks mapped
    // separately, so both are needed for the total. The figures are taken before the log text is
    // built, which keeps its strings out of them.
    const auto heap = mallinfo2();
    logLine ("heap in-use=" + std::to_string (heap.uordblks + heap.hblkhd));
}

std::string quotedName (const std::string& name)
{
    std::string text = "name=\"";
    for (const char c : name)
    {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the < 0x20
        // test; as unsigned they are copied unchanged. A newline becomes \x0A, so a name cannot
        // split a log line.
        const auto byte = static_cast<unsigned char> (c);
        if (c == '"' || c == '\\')
        {
            text += '\\';
            text += c;
        }
        else if (byte < 0x20 || byte == 0x7F)
        {
            char escaped[5];
            std::snprintf (escaped, sizeof (escaped), "\\x%02X", byte);
            text += escaped;
        }
        else
        {
            text += c;
        }
    }
    return text + "\"";
}

std::string describeEvent (const snd_seq_event_t& event)
{
    // These are views of the same union; which one holds meaningful data depends on event.type, so
    // channel is used only in the control cases.
    const auto& note = event.data.note;
    const auto& control = event.data.control;
    const int channel = control.channel & 0x0F;

    switch (event.type)
    {
        case SND_SEQ_EVENT_SYSEX:
            // Sysex is logged as its raw bytes without a type= field, unlike the other events.
            return "bytes=" + hexBytes (static_cast<const unsigned char*> (event.data.ext.ptr), event.data.ext.len);
        case SND_SEQ_EVENT_NOTEON:
            return typed ("noteon", {0x90 | (note.channel & 0x0F), note.note, note.velocity});
        case SND_SEQ_EVENT_NOTEOFF:
            return typed ("noteoff", {0x80 | (note.channel & 0x0F), note.note, note.velocity});
        case SND_SEQ_EVENT_KEYPRESS:
            return typed ("keypress", {0xA0 | (note.channel & 0x0F), note.note, note.velocity});
        case SND_SEQ_EVENT_CONTROLLER:
            return typed ("controller", {0xB0 | channel, static_cast<int> (control.param), control.value});
        case SND_SEQ_EVENT_PGMCHANGE:
            return typed ("pgmchange", {0xC0 | channel, control.value});
        case SND_SEQ_EVENT_CHANPRESS:
            return typed ("chanpress", {0xD0 | channel, control.value});
        case SND_SEQ_EVENT_PITCHBEND:
        {
            // The event value is centred on zero while MIDI sends 14 unsigned bits, low seven
            // first: 0 becomes 8192, sent as 00 40, and -8192 becomes 00 00.
            const int value = control.value + 8192;
            return typed ("pitchbend", {0xE0 | channel, value & 0x7F, (value >> 7) & 0x7F});
        }
        case SND_SEQ_EVENT_QFRAME:
            return typed ("qframe", {0xF1, control.value});
        case SND_SEQ_EVENT_SONGPOS:
            // Also 14 bits, low seven first, but with no offset: position 300 gives F2 2C 02.
            return typed ("songpos", {0xF2, control.value & 0x7F, (control.value >> 7) & 0x7F});
        case SND_SEQ_EVENT_SONGSEL:
            return typed ("songsel", {0xF3, control.value});
        case SND_SEQ_EVENT_TUNE_REQUEST:
            return typed ("tune-request", {0xF6});
        case SND_SEQ_EVENT_CLOCK:
            return typed ("clock", {0xF8});
        case SND_SEQ_EVENT_START:
            return typed ("start", {0xFA});
        case SND_SEQ_EVENT_CONTINUE:
            return typed ("continue", {0xFB});
        case SND_SEQ_EVENT_STOP:
            return typed ("stop", {0xFC});
        case SND_SEQ_EVENT_SENSING:
            return typed ("sensing", {0xFE});
        case SND_SEQ_EVENT_RESET:
            return typed ("reset", {0xFF});
        default:
            return "type=" + std::to_string (event.type);
    }
}

std::string latin1AsUtf8 (const std::string& bytes)
{
    std::string text;
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char> (c);
        if (byte < 0x80)
        {
            text += c;
        }
        else
        {
            // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes
            // C3 A9.
            text += static_cast<char> (0xC0 | (byte >> 6));
            text += static_cast<char> (0x80 | (byte & 0x3F));
        }
    }
    return text;
}
} // namespace seq_standin
