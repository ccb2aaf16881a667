// Opening the kernel socket tables.
#include "dorvat/xtier/proc_net.h"

#include <fcntl.h>
#include <unistd.h>

#include "dorvat/log.h"
#include "dorvat/xtier/tcp_diag.h"

namespace dorvat {

int proc_net_fd[kProcNetFiles] = {-1, -1, -1, -1, -1, -1};

void open_proc_net_files() {
  static const char* const kPaths[kProcNetFiles] = {"/proc/net/tcp",  "/proc/net/udp",  "/proc/net/raw",
                                                    "/proc/net/tcp6", "/proc/net/udp6", "/proc/net/raw6"};
  for (int i = 0; i < kProcNetFiles; ++i) {
    if (proc_net_fd[i] >= 0) ::close(proc_net_fd[i]);
    proc_net_fd[i] = -1;
  }
  for (int i = 3; i < kProcNetFiles; ++i) proc_net_fd[i] = ::open(kPaths[i], O_RDONLY | O_CLOEXEC);
  for (int i = 0; i < 3; ++i) {
    proc_net_fd[i] = ::open(kPaths[i], O_RDONLY | O_CLOEXEC);
    if (proc_net_fd[i] < 0) {
      dv_log_perror(3, "DB Agent Error 2003:");
      break;
    }
  }
  if (tcp_diag_open())
    dv_msg("YOL DB Agent: TCP socket tables read through sock_diag\n");
  else
    dv_perror("YOL DB Agent: sock_diag unavailable, TCP socket tables read from /proc/net");
}

}  // namespace dorvat
