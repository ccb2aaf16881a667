// Open descriptors and threads of a process, counted in /proc.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <string>

namespace velmira::testing {

// Entries of a /proc folder without "." and ".."; -1 when it cannot be read.
inline int proc_entries(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

inline std::string proc_dir(pid_t pid) { return pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid); }

// Open descriptors of pid (0: this process, without the one the count
// itself holds); -1 when /proc could not be read.
inline int open_descriptors(pid_t pid = 0) {
  int n = proc_entries(proc_dir(pid) + "/fd");
  return pid == 0 && n > 0 ? n - 1 : n;
}

// Threads of pid (0: this process); -1 when /proc could not be read.
inline int thread_count(pid_t pid = 0) { return proc_entries(proc_dir(pid) + "/task"); }

}  // namespace velmira::testing
