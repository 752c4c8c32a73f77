/*
 * Turns the text of Linux's /proc files into sizes in bytes, counts and limits. Apart from the
 * descriptor count, each figure starts from a whole file taken by read_proc_file, whose text is
 * then searched by key, word or position. An unreadable file therefore looks like an empty one,
 * and each reader settles what that means: an exception, -1, zero or an empty list. The walks
 * through smaps depend on line order, because a mapping's header precedes the size lines that
 * belong to it. Nothing is kept between calls.
 */
#include "process_figures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

// The kernel's "kB" stands for 1024 bytes.
constexpr double kKibibyte = 1024;

std::string proc_path(pid_t pid, const char* file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// "Pss:    278 kB" -> the key and the bytes; false for a line of another form.
bool read_size_line(const std::string& line, std::string& key, double& bytes)
{
    const auto colon = line.find(':');
    if (colon == std::string::npos || line.find(" kB") == std::string::npos)
        return false;
    key = line.substr(0, colon);
    // strtod skips the padding and stops at " kB", so the 278 of the example above becomes 278 *
    // 1024 = 284672.
    bytes = std::strtod(line.c_str() + colon + 1, nullptr) * kKibibyte;
    return true;
}

// A mapping's header line: "start-end perms offset dev inode [name]".
struct MappingHeader {
    unsigned long start = 0, end = 0;
    std::string permissions, name;
};

// Tells a header from the lines below it. "Rss: 12 kB" has too few words, and a longer "VmFlags:"
// line fails the test on its first word. A false return may already have overwritten the
// permissions, so use the header only after true.
bool read_mapping_header(const std::string& line, MappingHeader& header)
{
    std::istringstream words(line);
    std::string range, offset, device, inode;
    if (!(words >> range >> header.permissions >> offset >> device >> inode))
        return false;
    const auto dash = range.find('-');
    if (dash == std::string::npos || range.find(':') != std::string::npos)
        return false;
    // The addresses are hexadecimal without a 0x prefix, so the base must be given.
    header.start = std::stoul(range.substr(0, dash), nullptr, 16);
    header.end = std::stoul(range.substr(dash + 1), nullptr, 16);
    std::getline(words >> std::ws, header.name);
    return true;
}

std::string part_of_file(const std::string& permissions)
{
    // Execute is tested before write: "r-xp" is text, "rw-p" is data, "r--p" is read-only, and a
    // mapping with both x and w counts as text.
    if (permissions.find('x') != std::string::npos)
        return "text";
    if (permissions.find('w') != std::string::npos)
        return "data";
    return "read-only";  // its private pages are the relocated ones (RELRO)
}

}  // namespace

std::string read_proc_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Zero is the end of the file. A failure drops the pieces already read, so that callers
        // get an empty text and not a truncated one.
        if (n <= 0) {
            if (n < 0)
                text.clear();
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

HostMemory read_host_memory()
{
    std::istringstream in(read_proc_file("/proc/meminfo"));
    HostMemory memory;
    std::string line, key;
    double bytes = 0;
    while (std::getline(in, line)) {
        if (!read_size_line(line, key, bytes))
            continue;
        // Keys are compared whole, so "SwapCached" does not count as "Cached". The cache figure is
        // a sum of two lines, hence its += below.
        if (key == "MemAvailable")
            memory.available = bytes;
        else if (key == "MemFree")
            memory.free = bytes;
        else if (key == "AnonPages")
            memory.anonymous = bytes;
        else if (key == "Cached" || key == "Buffers")
            memory.cache += bytes;
        else if (key == "KernelStack")
            memory.kernel_stacks = bytes;
        else if (key == "PageTables")
            memory.page_tables = bytes;
        else if (key == "SUnreclaim")
            memory.unreclaimable_slab = bytes;
    }
    // Zero means that the line never came, which also covers an unreadable file.
    if (memory.available == 0)
        throw std::runtime_error("memory: /proc/meminfo has no MemAvailable");
    // "count: N" of each processor's list in each zone's "pagesets", in pages.
    std::istringstream zones(read_proc_file("/proc/zoneinfo"));
    // These counts are in pages, not kB: with pages of 4096 bytes, "count: 186" adds 761856 bytes.
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
    std::string word;
    while (zones >> word) {
        double pages = 0;
        if (word == "count:" && zones >> pages)
            memory.per_cpu_free += pages * page;
    }
    return memory;
}

// The totals come from the rollup, which the kernel has already summed over the mappings. It
// cannot single out the stack, so that figure needs the longer walk through smaps.
ProcessMemory read_process_memory(pid_t pid)
{
    ProcessMemory memory;
    std::string line, key;
    double bytes = 0;
    {
        std::istringstream rollup(read_proc_file(proc_path(pid, "smaps_rollup")));
        while (std::getline(rollup, line)) {
            if (!read_size_line(line, key, bytes))
                continue;
            if (key == "Rss")
                memory.resident = bytes;
            else if (key == "Pss")
                memory.proportional = bytes;
            else if (key == "Private_Clean" || key == "Private_Dirty")
                memory.private_bytes += bytes;
            else if (key == "Anonymous")
                memory.anonymous = bytes;
        }
    }
    std::istringstream maps(read_proc_file(proc_path(pid, "smaps")));
    bool in_stack = false;
    MappingHeader header;
    while (std::getline(maps, line)) {
        // Each header decides anew whether the size lines below it are the stack's.
        if (read_mapping_header(line, header))
            in_stack = header.name == "[stack]";
        else if (in_stack && read_size_line(line, key, bytes) &&
                 (key == "Private_Clean" || key == "Private_Dirty"))
            memory.stack_private += bytes;
    }
    // An unreadable rollup leaves the resident size at zero, which is taken to mean that the
    // process has ended.
    if (memory.resident == 0)
        throw std::runtime_error("memory: process " + std::to_string(pid) + " is gone");
    return memory;
}

std::vector<MappingShare> private_by_mapping(pid_t pid)
{
    std::istringstream maps(read_proc_file(proc_path(pid, "smaps")));
    std::map<std::string, MappingShare> shares;
    // The map sorts by label, so this list keeps the order in which the labels first appear.
    std::vector<std::string> order;
    std::string line, key, where, last_file;
    unsigned long last_end = 0;
    double bytes = 0;
    MappingHeader header;
    while (std::getline(maps, line)) {
        if (read_mapping_header(line, header)) {
            if (header.name.empty()) {
                // Anonymous memory right after a file's mappings is that file's .bss.
                where = header.start == last_end && !last_file.empty() ? last_file + " bss"
                                                                       : "anonymous";
            } else if (header.name.front() == '[') {
                where = header.name;
                last_file.clear();
            } else {
                // Only the file name is kept: "/usr/lib/libc.so.6" mapped "r-xp" is labelled
                // "libc.so.6 text". Mappings that get the same label are added together.
                last_file = std::filesystem::path(header.name).filename().string();
                where = last_file + " " + part_of_file(header.permissions);
            }
            last_end = header.end;
            // This test must come before shares[where] below, which creates the entry and would
            // make every label look known.
            if (!shares.count(where))
                order.push_back(where);
            shares[where].where = where;
        } else if (read_size_line(line, key, bytes)) {
            if (key == "Private_Clean" || key == "Private_Dirty")
                shares[where].private_bytes += bytes;
            else if (key == "Rss")
                shares[where].resident += bytes;
        }
    }
    std::vector<MappingShare> result;
    for (const std::string& w : order)
        result.push_back(shares[w]);
    return result;
}

double own_resident_bytes()
{
    std::istringstream statm(read_proc_file("/proc/self/statm"));
    double size = 0, resident = 0;
    // The second number is the resident size, in pages; it stays zero when the file cannot be
    // read.
    statm >> size >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

long long read_proc_number(const std::string& path)
{
    std::istringstream in(read_proc_file(path));
    long long n = -1;
    // The stream is tested, not n, because a failed extraction overwrites n.
    return in >> n ? n : -1;
}

long long process_soft_limit(pid_t pid, const std::string& limit_name)
{
    std::istringstream limits(read_proc_file(proc_path(pid, "limits")));
    std::string line;
    while (std::getline(limits, line)) {
        // Limit names contain spaces, so the line is matched by its beginning and the name cut
        // off: "Max open files  1024  4096  files" leaves 1024, the soft limit, as the first word.
        if (line.rfind(limit_name, 0) != 0)
            continue;
        std::istringstream rest(line.substr(limit_name.size()));
        std::string soft;
        rest >> soft;
        return soft == "unlimited" ? -1 : std::atoll(soft.c_str());
    }
    // Reached for an unknown name and for an unreadable file alike.
    throw std::runtime_error("limits: process " + std::to_string(pid) + " has no \"" + limit_name +
                             "\"");
}

int open_descriptors(pid_t pid)
{
    std::error_code error;
    int count = 0;
    // The error_code forms keep a process that ends meanwhile from raising an exception: the count
    // so far is returned, or 0 if the directory never opened.
    for (auto it = std::filesystem::directory_iterator(proc_path(pid, "fd"), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

}  // namespace bench
