// The admission threads of the listener: as many as the setting asks for at
// each start, and a storm of agents over TLS spread over them registers
// every agent once, in slot order, Java told in that same order. Also run
// under ThreadSanitizer.
#include <dirent.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/link/listener_fixture.h"
#include "velmira/link/admission.h"
#include "velmira/settings/settings.h"

namespace velmira::testing {
namespace {

// Threads of this process whose name is the admission threads', from the
// kernel's task table.
int admission_threads_running() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == link::Admission::kThreadName) ++n;
  }
  ::closedir(d);
  return n;
}

bool wait_admission_threads(int n, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    if (admission_threads_running() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return admission_threads_running() == n;
}

class AdmissionThreadsTest : public ListenerFixture {
 protected:
  void TearDown() override {
    ListenerFixture::TearDown();
    settings::yoladmissionthreads.store(settings::default_admission_threads());
  }

  // `agents` agents connect at once, each on its own thread, and each waits
  // for its rules push.
  void storm(int agents) {
    for (int i = 0; i < agents; ++i) {
      agents_.push_back(
          std::make_unique<agentsim::Agent>("127.0.0.1", port_, agent_id("storm" + std::to_string(i))));
      agents_.back()->set_tls(tls_);
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (auto& a : agents_) {
      threads.emplace_back([&, p = a.get()] {
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        if (!p->connect_and_register()) failed.fetch_add(1);
        p->start();
      });
    }
    while (ready.load() < agents) std::this_thread::yield();
    go = true;
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(failed.load(), 0);
    for (auto& a : agents_) ASSERT_TRUE(wait_for_request(a.get(), "|activethreads|", 30000));
  }
};

TEST_F(AdmissionThreadsTest, AsManyHelperThreadsAsTheSettingAsksAtEachStart) {
  struct Case {
    int setting;
    int running;
  } cases[] = {{1, 1}, {3, 3}, {0, 1}, {-4, 1}, {1000, link::Admission::kMaxThreads}};
  ASSERT_EQ(admission_threads_running(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE("setting " + std::to_string(c.setting));
    ::testing::internal::CaptureStderr();
    settings::set_admission_threads(c.setting);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Yol Console : Changed console's admission threads to " + std::to_string(c.setting) + "\n");
    start();
    EXPECT_TRUE(wait_admission_threads(c.running, 5000)) << admission_threads_running();
    registered(agent_id("a" + std::to_string(c.setting)));
    stop();
    EXPECT_TRUE(wait_admission_threads(0, 5000)) << admission_threads_running();
  }
}

TEST_F(AdmissionThreadsTest, DefaultIsTheCpuCountUpToEight) {
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  EXPECT_EQ(settings::default_admission_threads(),
            std::clamp(cpus, 1, settings::kMaxDefaultAdmissionThreads));
}

// Registrations stay on the listener thread whatever the number of threads
// that take the handshakes: slots are given in the order Java is told, every
// agent once.
TEST_F(AdmissionThreadsTest, TlsStormRegistersEveryAgentOnceInSlotOrder) {
  constexpr int kAgents = 48;
  for (int threads : {1, 4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " admission threads");
    settings::yoladmissionthreads.store(threads);
    use_test_wallets(securechannel::testing::test_wallets().password);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::size_t before = host_.connects().size();  // of the cases before
    ::testing::internal::CaptureStderr();
    storm(kAgents);
    std::string err = ::testing::internal::GetCapturedStderr();
    auto calls = host_.connects();
    ASSERT_EQ(calls.size() - before, static_cast<std::size_t>(kAgents)) << err;
    std::set<std::string> ids;
    for (int i = 0; i < kAgents; ++i) {
      EXPECT_EQ(calls[before + static_cast<std::size_t>(i)].index, i);
      ids.insert(calls[before + static_cast<std::size_t>(i)].agentId);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kAgents));
    {
      MutexLock hold(registry::registry_lock);
      int active = 0;
      for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
        EXPECT_EQ(r->id, active) << "active list out of slot order";
        EXPECT_NE(r->tlsContext, nullptr);
        ++active;
      }
      EXPECT_EQ(active, kAgents);
    }
    EXPECT_EQ(err.find("handshake error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Invalid connection"), std::string::npos) << err;
    stop();
    agents_.clear();
  }
}

// Agents that connect one after another register in that order, over
// plain TCP and TLS, however many threads take them in: slots and Java's
// calls follow the order of the connects.
TEST_F(AdmissionThreadsTest, AgentsConnectingOneAfterAnotherRegisterInThatOrder) {
  constexpr int kAgents = 16;
  struct Case {
    bool tls;
    int threads;
  } cases[] = {{false, 1}, {false, 8}, {true, 1}, {true, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tls ? "TLS" : "plain") + ", " + std::to_string(c.threads) + " threads");
    settings::yoladmissionthreads.store(c.threads);
    secure_ = 0;
    tls_.reset();
    if (c.tls) use_test_wallets(securechannel::testing::test_wallets().password);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::size_t before = host_.connects().size();
    for (int i = 0; i < kAgents; ++i) connect(agent_id("order" + std::to_string(i)));
    ASSERT_TRUE(host_.wait_connects(before + kAgents, 15000));
    auto calls = host_.connects();
    for (int i = 0; i < kAgents; ++i) {
      const ConnectCall& call = calls[before + static_cast<std::size_t>(i)];
      EXPECT_EQ(call.agentId, "order" + std::to_string(i));
      EXPECT_EQ(call.index, i);
    }
    stop();
    agents_.clear();
  }
}

// While descriptors run out every helper meets the failing accept; the
// failure is reported once per pause, not once per helper, and the
// connections waiting meanwhile are served once descriptors are free again.
TEST_F(AdmissionThreadsTest, AcceptFailuresAreReportedOncePerPauseWhateverTheThreads) {
  constexpr int kWaiting = 3;
  constexpr long long kPauseMs = 100;  // the admission's pause after a failed accept
  settings::yoladmissionthreads.store(8);
  start();
  ASSERT_TRUE(wait_admission_threads(8, 5000));
  // Made now, connected once no descriptor is left for the accepts.
  std::vector<int> clients;
  for (int i = 0; i < kWaiting; ++i) {
    clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(clients.back(), 0);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(port_));
  // The lowest free descriptor becomes the limit: no new one can be made.
  // The limit is put back on every path out of this block.
  struct TightLimit {
    rlimit saved{};
    bool set = false;
    TightLimit() {
      int lowest = ::dup(0);
      if (lowest < 0 || ::getrlimit(RLIMIT_NOFILE, &saved) != 0) return;
      ::close(lowest);
      rlimit tight = saved;
      tight.rlim_cur = static_cast<rlim_t>(lowest);
      set = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~TightLimit() {
      if (set) ::setrlimit(RLIMIT_NOFILE, &saved);
    }
  };
  ::testing::internal::CaptureStderr();
  auto t0 = std::chrono::steady_clock::now();
  {
    TightLimit limit;
    ASSERT_TRUE(limit.set);
    for (int fd : clients) {
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
      std::string text = agentsim::build_registration(agent_id("waiting" + std::to_string(fd)));
      agentsim::send_all(fd, text.data(), text.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the interval whose reports are counted
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_TRUE(host_.wait_connects(kWaiting, 10000));
  std::string err = ::testing::internal::GetCapturedStderr();
  std::size_t reports = 0;
  for (std::size_t at = err.find("YOL Console: Err accepting conn on port"); at != std::string::npos;
       at = err.find("YOL Console: Err accepting conn on port", at + 1))
    ++reports;
  EXPECT_GE(reports, 1u) << err;
  EXPECT_LE(reports, static_cast<std::size_t>(elapsed.count() / kPauseMs + 2)) << err;
  EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;
  for (int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace velmira::testing
