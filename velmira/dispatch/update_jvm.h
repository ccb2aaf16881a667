// Yollisten.updateJVM: Java renames an agent, moves it to another pool and
// changes its log level and heap-dump directory; the last two are pushed to
// the agent at once.
#pragma once

namespace velmira::dispatch {

// For the first Java agent on the active list whose javaJvmId is
// java_jvm_id (none: 0, nothing changed):
//   pool name of 64 bytes or more        -> 1, nothing changed
//   JVM name of 512 bytes or more        -> 2, nothing changed
//   stores pool and JVM name; a new log level is stored and sent
//   ("4|NoProcessing|yolloglevel|<level>")
//   heap directory of 255 bytes or more  -> 1 (the changes above stand)
//   a non-empty heap directory is sent   ("4|NoProcessing|yolheapdir|<dir>")
//   -> 0
// An agent whose exchange fails is removed. Runs on the calling thread.
int updateJVM(int java_jvm_id, const char* pool, int log_level, const char* heap_dir,
              const char* jvm_name);

}  // namespace velmira::dispatch
