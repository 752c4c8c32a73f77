#pragma once
// What /proc tells of the host's memory, a process's memory and its limits. Sizes are in
// bytes.

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// The whole text of a /proc file; empty when it cannot be read (the process is gone).
// NOTE: not through a stream: libstdc++'s file buffer throws when a read fails midway,
// as it does for a process that ends while its files are read.
std::string read_proc_file(const std::string& path);

// From /proc/meminfo, and the per-processor free lists from /proc/zoneinfo.
struct HostMemory {
    double available = 0;  // MemAvailable
    double free = 0;       // MemFree
    // Free pages held on the per-processor lists, which MemFree and MemAvailable leave out:
    // a process's end puts its pages there, and they hold hundreds of MiB at times.
    double per_cpu_free = 0;
    double anonymous = 0;  // AnonPages: every process's anonymous memory
    double cache = 0;      // Cached and Buffers
    double kernel_stacks = 0;  // KernelStack
    double page_tables = 0;   // PageTables
    double unreclaimable_slab = 0;  // SUnreclaim: the kernel's own objects (tasks, sockets...)
};
HostMemory read_host_memory();

// From /proc/PID/smaps_rollup, and the stack from /proc/PID/smaps.
struct ProcessMemory {
    double resident = 0;      // Rss
    double proportional = 0;  // Pss: shared pages split among the processes that map them
    double private_bytes = 0; // Private_Clean + Private_Dirty
    double stack_private = 0; // the same, of the main thread's [stack]
    double anonymous = 0;     // Anonymous
};
// std::runtime_error when the process is gone.
ProcessMemory read_process_memory(pid_t pid);

// A process's private bytes by where they lie: the program or a library by file name
// (an anonymous mapping right after a file's own, its .bss, counts with the file),
// [heap], [stack], or "anonymous".
struct MappingShare {
    std::string where;
    double private_bytes = 0;
    double resident = 0;
};
std::vector<MappingShare> private_by_mapping(pid_t pid);

// The resident bytes of this process (/proc/self/statm).
double own_resident_bytes();

// A number from a /proc file of one number (/proc/sys/kernel/pid_max); -1 when unreadable.
long long read_proc_number(const std::string& path);
// A process's soft limit from /proc/PID/limits ("Max open files"); -1 for unlimited.
long long process_soft_limit(pid_t pid, const std::string& limit_name);
// How many descriptors the process has open.
int open_descriptors(pid_t pid);

}  // namespace bench
