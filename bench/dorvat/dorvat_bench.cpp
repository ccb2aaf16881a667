// Benchmark of "xtier01": the shipped dorvat, registered with a console
// of this program on loopback, answers for 100 processes (50 servers
// holding the accepted ends of N loopback connections, 50 holding the
// client ends), against `ss -tnpH` answering the same question (which
// server process holds which client port) and against the floor of
// reading /proc/net/tcp and /proc/net/tcp6 once. All three are measured
// in the same run, interleaved, median of the repetitions.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kTerm[] = "|\t|\t\t||";
constexpr int kGroups = 50;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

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

// Processes holding the two ends of n loopback connections to one port.
struct Farm {
  int listener = -1;
  int port = 0;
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
    for (int g = 0; g < kGroups; ++g) {
      int k = n / kGroups + (g < n % kGroups ? 1 : 0);
      std::vector<int> accepted, connected;
      for (int i = 0; i < k; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    close(release[1]);
    for (pid_t p : servers) waitpid(p, nullptr, 0);
    for (pid_t p : clients) waitpid(p, nullptr, 0);
    close(release[0]);
    close(listener);
  }

  pid_t hold(std::vector<int> keep) {
    pid_t p = fork();
    if (p != 0) return p;
    keep.push_back(0);
    keep.push_back(1);
    keep.push_back(2);
    keep.push_back(release[0]);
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
    _exit(0);
  }
};

// The console end of dorvat's link.
struct Console {
  int listener = -1;
  int link = -1;
  pid_t agent = -1;

  Console() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0) die("console");
    std::string port = "yolconsport=" + std::to_string(local_port(listener));
    agent = fork();
    if (agent == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(DORVAT_PATH, DORVAT_PATH, "yolconshost=127.0.0.1", port.c_str(), "yolsecurecommunication=2",
            "yolwalletlocation=file:/unused", "yolwalletpassword=unused", "yolloglevel=0", "yolconsretry=0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) die("dorvat did not connect");
    link = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    read_message();  // registration
  }

  ~Console() {
    close(link);
    close(listener);
    waitpid(agent, nullptr, 0);
  }

  std::string read_message() {
    std::string got;
    while (got.size() < 7 || got.compare(got.size() - 7, 7, kTerm) != 0) {
      char chunk[65536];
      ssize_t n = recv(link, chunk, sizeof chunk, 0);
      if (n <= 0) die("dorvat link");
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got.substr(0, got.size() - 7);
  }

  std::string exchange(const std::string& request) {
    std::string text = request + kTerm;
    if (send(link, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) die("send");
    return read_message();
  }
};

// ss answering which listed process holds which client port of the port.
std::map<int, int> ss_answer(int port, const std::set<int>& pids) {
  std::map<int, int> out;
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
    if (pids.count(id) != 0 && out.count(id) == 0) out[id] = std::atoi(colon + 1);
  }
  pclose(p);
  return out;
}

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

// The per-descriptor cost of a full walk of the client processes'
// directories (no match, so every entry is looked at): a stat of the
// path of each entry, following the link, against a readlinkat relative
// to the open directory. Microseconds per descriptor.
void walk_costs(const std::vector<pid_t>& pids, double* stat_us, double* readlink_us) {
  std::size_t entries = 0;
  auto t = Clock::now();
  for (pid_t p : pids) {
    std::string dir = "/proc/" + std::to_string(p) + "/fd/";
    DIR* d = opendir(dir.c_str());
    struct stat st;
    while (dirent* e = readdir(d)) {
      std::string path = dir + e->d_name;
      if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ++entries;
    }
    closedir(d);
  }
  *stat_us = ms_since(t) * 1000.0 / static_cast<double>(entries);
  t = Clock::now();
  for (pid_t p : pids) {
    std::string dir = "/proc/" + std::to_string(p) + "/fd/";
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fdopendir(fd);
    char link[64];
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') readlinkat(fd, e->d_name, link, sizeof link);
    }
    closedir(d);
  }
  *readlink_us = ms_since(t) * 1000.0 / static_cast<double>(entries);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Row {
  int n;
  double dorvat, ss, floor;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 2000, 5000, 10000};
  const int repeat = std::getenv("REPEAT") != nullptr ? std::max(1, std::atoi(std::getenv("REPEAT"))) : 9;

  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  signal(SIGPIPE, SIG_IGN);

  Console console;
  std::vector<Row> rows;
  std::printf("%8s %12s %12s %12s %10s %12s\n", "conns", "dorvat ms", "ss ms", "floor ms", "ss/dorvat",
              "dorvat/floor");
  for (int n : sizes) {
    Farm farm(n);
    std::string list;
    std::set<int> pids;
    for (int g = 0; g < kGroups; ++g) {
      list += std::to_string(farm.servers[g]) + "," + std::to_string(farm.clients[g]) + ",";
      pids.insert(farm.servers[g]);
      pids.insert(farm.clients[g]);
    }
    const std::string request = "2|xtier01|" + std::to_string(farm.port) + "|127.0.0.1|" + list + "|";

    // Both must name the same processes.
    std::string answer = console.exchange(request);
    std::map<int, int> ss = ss_answer(farm.port, pids);
    int named = 0;
    for (char c : answer) named += c == ',';
    if (named / 2 != kGroups || static_cast<int>(ss.size()) != kGroups) {
      std::fprintf(stderr, "answers differ: dorvat named %d, ss %zu\n", named / 2, ss.size());
      return 1;
    }

    std::vector<double> t_dorvat, t_ss, t_floor;
    std::size_t bytes = 0;
    for (int i = 0; i < repeat; ++i) {
      auto t = Clock::now();
      console.exchange(request);
      t_dorvat.push_back(ms_since(t));
      t = Clock::now();
      ss_answer(farm.port, pids);
      t_ss.push_back(ms_since(t));
      t = Clock::now();
      bytes = read_tables_once();
      t_floor.push_back(ms_since(t));
    }
    Row row{n, median(t_dorvat), median(t_ss), median(t_floor)};
    rows.push_back(row);
    double stat_us = 0, readlink_us = 0;
    walk_costs(farm.clients, &stat_us, &readlink_us);
    std::printf("%8d %12.2f %12.2f %12.2f %10.2f %12.2f   (tables %zu KB; per descriptor: stat %.2f us, readlinkat %.2f us)\n",
                n, row.dorvat, row.ss, row.floor, row.ss / row.dorvat, row.dorvat / row.floor, bytes / 1024, stat_us,
                readlink_us);
    std::fflush(stdout);
  }
  if (rows.size() > 1) {
    const Row& a = rows.front();
    const Row& b = rows.back();
    std::printf("growth %d -> %d connections: dorvat x%.2f, ss x%.2f, floor x%.2f\n", a.n, b.n, b.dorvat / a.dorvat,
                b.ss / a.ss, b.floor / a.floor);
  }
  console.exchange("4|NoProcessing|yolretry|0");
  return 0;
}
