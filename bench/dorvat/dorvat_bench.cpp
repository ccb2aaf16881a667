// Benchmark of "xtier01": the shipped dorvat, registered with a console
// of this program on loopback, answers for 100 processes (50 servers
// holding the accepted ends of N loopback connections, 50 holding the
// client ends). The clients bind explicit source ports, from above the
// ephemeral range on, so that the sizes are not bounded by it. Measured
// in the same run, interleaved, median of the repetitions, against
//   - `ss -tnpH` answering the same question (which server process holds
//     which client port);
//   - the least work the answer needs, done here without a console link:
//     one filtered netlink dump of the TCP tables, then the walk of each
//     listed process's descriptors up to its first match on as many
//     threads as dorvat's walk crew has for the list;
//   - reading /proc/net/tcp and tcp6 once (for information).
// Prints one row per figure: figure, project, reference, ratio, goal.
// DORVAT=<path> runs another build of the program (an older one, say).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_row.h"
#include "base/wire_format.h"
#include "dorvat/xtier/walk_crew.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmira::kTerminator;
using velmira::kTerminatorLen;
// Server and client processes are made in pairs, so 50 groups give the 100 listed processes; main
// also requires ss to name exactly this many servers.
constexpr int kGroups = 50;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Callers bind with port 0 and let the kernel choose; this reads the choice back in host byte
// order.
int local_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Source ports for the clients: from above the ephemeral range up, then
// from 1024; a port in use is passed over.
class SourcePorts {
 public:
  SourcePorts() {
    int low = 32768, high = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
      if (std::fscanf(f, "%d %d", &low, &high) != 2) high = 60999;
      std::fclose(f);
    }
    next_ = high < 65535 ? high + 1 : 1024;
  }

  // A socket bound to 127.0.0.1 and the next free source port, or -1.
  int bound_socket() {
    for (int tries = 0; tries < 65536; ++tries) {
      const int port = next_;
      next_ = next_ >= 65535 ? 1024 : next_ + 1;
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      if (bind(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return c;
      close(c);
    }
    return -1;
  }

 private:
  int next_;
};

// Processes holding the two ends of n loopback connections to one port.
struct Farm {
  int listener = -1;
  int port = 0;
  // A pipe that never carries data. The held processes block reading release[0], and closing the
  // one write end, release[1], ends them all at once.
  int release[2] = {-1, -1};
  std::vector<pid_t> servers, clients;

  explicit Farm(int n) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4096) != 0) die("listen");
    port = local_port(listener);
    if (pipe2(release, O_CLOEXEC) != 0) die("pipe");
    SourcePorts sources;
    for (int g = 0; g < kGroups; ++g) {
      int k = n / kGroups + (g < n % kGroups ? 1 : 0);
      std::vector<int> accepted, connected;
      for (int i = 0; i < k; ++i) {
        int c = sources.bound_socket();
        if (c < 0) die("no free source port");
        linger l{1, 0};  // reset on close: no TIME_WAIT between sizes
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("connect");
        int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) die("accept");
        setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        connected.push_back(c);
        accepted.push_back(s);
      }
      servers.push_back(hold(accepted));
      clients.push_back(hold(connected));
      for (int fd : accepted) close(fd);
      for (int fd : connected) close(fd);
    }
  }

  ~Farm() {
    // This must come before the waits: the children leave their read only at end of file, and that
    // needs the last write end closed.
    close(release[1]);
    for (pid_t p : servers) waitpid(p, nullptr, 0);
    for (pid_t p : clients) waitpid(p, nullptr, 0);
    close(release[0]);
    close(listener);
  }

  // Forks a process that keeps just the given sockets, the standard descriptors and the pipe's
  // read end, then sleeps until the pipe closes. The parent returns at once with the child's pid.
  pid_t hold(std::vector<int> keep) {
    pid_t p = fork();
    if (p != 0) return p;
    keep.push_back(0);
    keep.push_back(1);
    keep.push_back(2);
    keep.push_back(release[0]);
    // The loop below closes the gaps between kept descriptors, so they must be in ascending order.
    // With 0, 1, 2, 5 and 9 kept it closes 3 to 4 and 6 to 8, and the call after it closes
    // everything from 10 up. The child's copy of release[1] goes this way too; if it stayed open,
    // no child would ever see end of file.
    std::sort(keep.begin(), keep.end());
    int last = -1;
    for (int fd : keep) {
      if (fd > last + 1) close_range(static_cast<unsigned>(last + 1), static_cast<unsigned>(fd - 1), 0);
      last = fd;
    }
    close_range(static_cast<unsigned>(last + 1), ~0u, 0);
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    // _exit skips the stdio flush and the exit handlers, so output buffered in the parent before
    // the fork is not printed a second time. The kernel closes the held sockets.
    _exit(0);
  }
};

// The console end of dorvat's link.
struct Console {
  int listener = -1;
  int link = -1;
  pid_t agent = -1;

  // Listens first and passes the chosen port on the command line, so the started program has
  // something to connect to from its first moment.
  Console() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0) die("console");
    std::string port = "yolconsport=" + std::to_string(local_port(listener));
    const char* program = std::getenv("DORVAT") != nullptr ? std::getenv("DORVAT") : DORVAT_PATH;
    agent = fork();
    if (agent == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(program, program, "yolconshost=127.0.0.1", port.c_str(), "yolsecurecommunication=2",
            "yolwalletlocation=file:/unused", "yolwalletpassword=unused", "yolloglevel=0", "yolconsretry=0",
            static_cast<char*>(nullptr));
      // Reached only when execl fails. The parent notices through the poll below, which gives up
      // after 10 seconds with no connection.
      _exit(127);
    }
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) die("dorvat did not connect");
    link = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // The registration has to be taken off the link here, or the first exchange would return it as
    // the answer to its request.
    read_message();  // registration
  }

  // Closes both sockets before waiting, so the program's end of the link sees the close; the wait
  // then lasts until that process has exited.
  ~Console() {
    close(link);
    close(listener);
    waitpid(agent, nullptr, 0);
  }

  // Collects bytes until the text ends with the terminator and returns it without the terminator.
  // Only the end of the data is tested, so the link must carry one message at a time, which
  // exchange ensures by waiting for each answer before the next request.
  std::string read_message() {
    std::string got;
    // The length test comes first because the unsigned subtraction after it would wrap on a
    // shorter text.
    while (got.size() < kTerminatorLen || got.compare(got.size() - kTerminatorLen, kTerminatorLen, kTerminator) != 0) {
      char chunk[65536];
      ssize_t n = recv(link, chunk, sizeof chunk, 0);
      if (n <= 0) die("dorvat link");
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got.substr(0, got.size() - kTerminatorLen);
  }

  std::string exchange(const std::string& request) {
    std::string text = request + kTerminator;
    // The socket is blocking, so a short count is treated as a failure like any other.
    // MSG_NOSIGNAL turns a closed link into an error return instead of a signal.
    if (send(link, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) die("send");
    return read_message();
  }
};

// ss answering which listed process holds which client port of the port.
std::map<int, int> ss_answer(int port, const std::set<int>& pids) {
  std::map<int, int> out;
  // Filtering on the source port leaves the accepted ends only; the client ends have this port as
  // their destination.
  std::string cmd = "ss -tnpH state established '( sport = :" + std::to_string(port) + " )'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) die("popen");
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char local[128], peer[128];
    if (std::sscanf(line, "%*s %*s %127s %127s", local, peer) != 2) continue;
    const char* colon = std::strrchr(peer, ':');
    const char* pid = std::strstr(line, "pid=");
    if (colon == nullptr || pid == nullptr) continue;
    int id = std::atoi(pid + 4);
    // The first line seen for a process wins. ss may list a process's connections in another order
    // than its descriptors, so the port here can differ from the one walk finds; main compares
    // only the pids.
    if (pids.count(id) != 0 && out.count(id) == 0) out[id] = std::atoi(colon + 1);
  }
  pclose(p);
  return out;
}

// Reads and discards the text, so the time is the kernel's formatting and the copy, without any
// parsing. A table that cannot be opened adds nothing to the total.
std::size_t read_tables_once() {
  static char chunk[65536];
  std::size_t total = 0;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) total += static_cast<std::size_t>(n);
    close(fd);
  }
  return total;
}

// One netlink dump of the TCP sockets with local port `port` and remote
// address 127.0.0.1, filtered in the kernel (the port in the request, the
// address in a bytecode filter): inode -> remote port. Both
// address families in one dump (the older request form) where the kernel
// takes it, else one dump per family.
class TableDump {
 public:
  TableDump() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    if (fd_ < 0) die("netlink");
    std::unordered_map<std::uint32_t, std::uint32_t> probe;
    // A trial dump on port 1, whose result is thrown away, shows whether the kernel accepts the
    // older request form; run relies on both_ from then on.
    both_ = dump(true, false, 1, &probe);
  }
  ~TableDump() { close(fd_); }

  std::unordered_map<std::uint32_t, std::uint32_t> run(int port) {
    std::unordered_map<std::uint32_t, std::uint32_t> out;
    // The conditional covers the whole && expression: either one combined dump, or an IPv4 dump
    // and then an IPv6 dump into the same map, both of which must succeed.
    bool ok = both_ ? dump(true, false, port, &out) : dump(false, false, port, &out) && dump(false, true, port, &out);
    if (!ok) die("sock_diag dump");
    return out;
  }

 private:
  bool dump(bool both, bool ipv6, int port, std::unordered_map<std::uint32_t, std::uint32_t>* out) {
    // Filter: local port, then remote address 127.0.0.1 (IPv4-mapped for
    // IPv6 sockets); a failed test jumps past the end.
    unsigned char bc[64];
    std::size_t bclen = 0;
    auto op = [&](unsigned char code, std::size_t yes, std::size_t no) {
      inet_diag_bc_op o{code, static_cast<unsigned char>(yes), static_cast<unsigned short>(no)};
      std::memcpy(bc + bclen, &o, sizeof o);
      bclen += sizeof o;
    };
    auto cond = [&](unsigned char family, unsigned char prefix, int cport) {
      inet_diag_hostcond c{};
      c.family = family;
      c.prefix_len = prefix;
      c.port = cport;
      std::memcpy(bc + bclen, &c, sizeof c);
      bclen += sizeof c;
    };
    const std::size_t scond = sizeof(inet_diag_bc_op) + sizeof(inet_diag_hostcond);
    const std::size_t dcond = scond + 4;
    op(INET_DIAG_BC_S_COND, scond, scond + dcond + 4);
    cond(AF_UNSPEC, 0, port);
    op(INET_DIAG_BC_D_COND, dcond, dcond + 4);
    cond(AF_INET, 32, -1);
    const std::uint32_t lo = htonl(INADDR_LOOPBACK);
    std::memcpy(bc + bclen, &lo, sizeof lo);
    bclen += sizeof lo;

    inet_diag_req v1{};
    v1.idiag_states = ~0u;
    v1.id.idiag_sport = htons(static_cast<std::uint16_t>(port));  // tested during the kernel's hash walk
    inet_diag_req_v2 v2{};
    v2.id.idiag_sport = v1.id.idiag_sport;
    v2.sdiag_family = ipv6 ? AF_INET6 : AF_INET;
    v2.sdiag_protocol = IPPROTO_TCP;
    v2.idiag_states = ~0u;
    const std::size_t rlen = both ? sizeof v1 : sizeof v2;
    unsigned char msg[512] = {};
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(rlen) + NLA_HDRLEN + bclen);
    h.nlmsg_type = both ? TCPDIAG_GETSOCK : SOCK_DIAG_BY_FAMILY;
    h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    h.nlmsg_seq = ++seq_;
    std::memcpy(msg, &h, sizeof h);
    if (both)
      std::memcpy(msg + NLMSG_HDRLEN, &v1, rlen);
    else
      std::memcpy(msg + NLMSG_HDRLEN, &v2, rlen);
    nlattr a{static_cast<unsigned short>(NLA_HDRLEN + bclen), INET_DIAG_REQ_BYTECODE};
    std::memcpy(msg + NLMSG_LENGTH(rlen), &a, sizeof a);
    std::memcpy(msg + NLMSG_LENGTH(rlen) + NLA_HDRLEN, bc, bclen);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd_, msg, h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return false;
    static char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      int left = static_cast<int>(n);
      // NLMSG_OK, without comparing the unsigned length with the signed count.
      auto fits = [&left](const nlmsghdr* r) {
        return left >= static_cast<int>(sizeof(nlmsghdr)) && r->nlmsg_len >= sizeof(nlmsghdr) &&
               r->nlmsg_len <= static_cast<unsigned>(left);
      };
      for (nlmsghdr* r = reinterpret_cast<nlmsghdr*>(buf); fits(r); r = NLMSG_NEXT(r, left)) {
        if (r->nlmsg_seq != seq_) continue;
        if (r->nlmsg_type == NLMSG_DONE) return true;
        if (r->nlmsg_type == NLMSG_ERROR) return false;
        const inet_diag_msg* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(r));
        if (d->idiag_inode != 0) (*out)[d->idiag_inode] = ntohs(d->id.idiag_dport);
      }
    }
  }

  int fd_;
  bool both_ = false;
  std::uint32_t seq_ = 0;
};

// The walk of one process's descriptors up to its first socket in the
// table: its client port, 0 when none.
int walk_one(pid_t p, const std::unordered_map<std::uint32_t, std::uint32_t>& table) {
  std::string dir = "/proc/" + std::to_string(p) + "/fd/";
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* d = fdopendir(fd);
  char link[64];
  int port = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    ssize_t len = readlinkat(fd, e->d_name, link, sizeof link - 1);
    if (len <= 8 || std::strncmp(link, "socket:[", 8) != 0) continue;
    link[len] = '\0';
    auto hit = table.find(static_cast<std::uint32_t>(std::strtoul(link + 8, nullptr, 10)));
    if (hit == table.end()) continue;
    port = static_cast<int>(hit->second);
    break;
  }
  closedir(d);
  return port;
}

// The walk of the listed processes on threads that wait between runs, as
// dorvat's crew does: pid -> client port.
class WalkPool {
 public:
  explicit WalkPool(int threads) {
    for (int i = 1; i < threads; ++i) helpers_.emplace_back([this] { serve(); });
  }
  ~WalkPool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }
  int threads() const { return static_cast<int>(helpers_.size()) + 1; }

  std::map<int, int> run(const std::vector<pid_t>& pids,
                         const std::unordered_map<std::uint32_t, std::uint32_t>& table) {
    pids_ = &pids;
    table_ = &table;
    ports_.assign(pids.size(), 0);
    next_.store(0);
    {
      std::lock_guard<std::mutex> lock(mu_);
      busy_ = static_cast<int>(helpers_.size());
      ++round_;
    }
    wake_.notify_all();
    share();
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [this] { return busy_ == 0; });
    std::map<int, int> out;
    for (std::size_t i = 0; i < pids.size(); ++i)
      if (ports_[i] != 0) out[pids[i]] = ports_[i];
    return out;
  }

 private:
  void share() {
    for (std::size_t i; (i = next_.fetch_add(1)) < pids_->size();) ports_[i] = walk_one((*pids_)[i], *table_);
  }
  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
      }
      share();
      std::lock_guard<std::mutex> lock(mu_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  std::uint64_t round_ = 0;
  int busy_ = 0;
  const std::vector<pid_t>* pids_ = nullptr;
  const std::unordered_map<std::uint32_t, std::uint32_t>* table_ = nullptr;
  std::vector<int> ports_;
  std::atomic<std::size_t> next_{0};
};

// Sorts its own copy. With 9 values it takes index 4, the middle one; with an even count it takes
// the upper of the two middle ones. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string load() {
  char text[128] = "";
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f != nullptr) {
    if (std::fgets(text, sizeof text, f) == nullptr) text[0] = '\0';
    std::fclose(f);
  }
  std::string s = text;
  std::size_t cut = 0;
  // Advances past the third space, and the cut below drops that space: "0.52 0.58 0.59 1/389 4711"
  // stops at 15 and yields the first 14 characters. An unreadable file gives an empty text.
  for (int fields = 0; cut < s.size() && fields < 3; ++cut) fields += s[cut] == ' ';
  return s.substr(0, cut > 0 ? cut - 1 : 0);
}

// One line of this benchmark's own table and its row of the common one
// (table_goal as "<op> <value>", or "-" for a figure without a goal).
void row(const std::string& figure, double project, double reference, double ratio, const std::string& goal,
         const char* table_goal) {
  std::printf("%-46s | %9.2f ms | %9.2f ms | %6.2f | %s\n", figure.c_str(), project, reference, ratio, goal.c_str());
  bench::print_row(("dorvat " + figure).c_str(), bench::Measure(project, "ms", 2).text,
                   bench::Measure(reference, "ms", 2).text, ratio, table_goal);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  const int repeat = std::getenv("REPEAT") != nullptr ? std::max(1, std::atoi(std::getenv("REPEAT"))) : 9;

  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  signal(SIGPIPE, SIG_IGN);

  Console console;
  TableDump dump;
  WalkPool pool(dorvat::walk_threads_for(2 * kGroups, dorvat::walk_usable_cpus()));
  std::printf(
      "dorvat xtier01, 100 listed processes, reference walk on %d threads; median of %d; load average %s\n",
      pool.threads(), repeat, load().c_str());
  std::printf("%-46s | %12s | %12s | %6s | %s\n", "figure", "project", "reference", "ratio", "goal");
  for (int n : sizes) {
    Farm farm(n);
    std::string list;
    std::set<int> pids;
    std::vector<pid_t> listed;
    for (int g = 0; g < kGroups; ++g) {
      list += std::to_string(farm.servers[g]) + "," + std::to_string(farm.clients[g]) + ",";
      pids.insert(farm.servers[g]);
      pids.insert(farm.clients[g]);
      listed.push_back(farm.servers[g]);
      listed.push_back(farm.clients[g]);
    }
    const std::string request = "2|xtier01|" + std::to_string(farm.port) + "|127.0.0.1|" + list + "|";

    // dorvat must give the reference's answer byte for byte, and ss must
    // name the same processes.
    std::string answer = console.exchange(request);
    std::map<int, int> ss = ss_answer(farm.port, pids);
    std::map<int, int> least = pool.run(listed, dump.run(farm.port));
    std::string expected;
    for (int g = 0; g < kGroups; ++g)
      if (least.count(farm.servers[g]) != 0)
        expected += std::to_string(farm.servers[g]) + "," + std::to_string(least[farm.servers[g]]) + ",";
    expected += "|";
    bool same_processes = least.size() == ss.size();
    for (const auto& [pid, port] : least) same_processes = same_processes && ss.count(pid) != 0;
    if (answer != expected || !same_processes || static_cast<int>(ss.size()) != kGroups) {
      std::fprintf(stderr, "answers differ at %d connections: dorvat %zu bytes, reference %zu, ss names %zu\n", n,
                   answer.size(), expected.size(), ss.size());
      return 1;
    }

    std::vector<double> t_dorvat, t_ss, t_least, t_text, t_dump;
    for (int i = 0; i < repeat; ++i) {
      auto t = Clock::now();
      console.exchange(request);
      t_dorvat.push_back(ms_since(t));
      t = Clock::now();
      ss_answer(farm.port, pids);
      t_ss.push_back(ms_since(t));
      t = Clock::now();
      pool.run(listed, dump.run(farm.port));
      t_least.push_back(ms_since(t));
      t = Clock::now();
      read_tables_once();
      t_text.push_back(ms_since(t));
      t = Clock::now();
      dump.run(farm.port);
      t_dump.push_back(ms_since(t));
    }
    const double d = median(t_dorvat), s_ = median(t_ss), l = median(t_least), x = median(t_text);
    const std::string at = "xtier01 " + std::to_string(n) + " conns";
    const std::string ss_goal = n == 1000    ? "ss/project >= 3"
                                : n == 10000 ? "ss/project >= 10"
                                             : "ss/project (none)";
    const char* ss_table_goal = n == 1000 ? ">= 3" : n == 10000 ? ">= 10" : "-";
    row(at + " vs ss -tnp", d, s_, s_ / d, ss_goal, ss_table_goal);
    row(at + " vs table dump + threaded walk", d, l, d / l, "project/ref <= 1.5", "<= 1.5");
    row(at + " vs /proc/net/tcp+tcp6 read", d, x, d / x, "project/ref (info)", "-");
    std::printf("%-46s | %9.2f ms (the dump alone, for reading)\n", (at + " table dump").c_str(),
                median(t_dump));
  }
  std::printf("load average at the end %s\n", load().c_str());
  console.exchange("4|NoProcessing|yolretry|0");
  return 0;
}
