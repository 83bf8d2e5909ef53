// A counter steered and watched from afar: ombrix-ctl on the session bus, and
// the metrics endpoint scraped by a real Prometheus.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdlib>
#include <string>
#include <thread>

#include "fixture.h"

namespace e2e {
namespace {

const std::string kBin = OMBRIX_TEST_BIN_DIR;

// Each load of the first page leaves loaded-N.json; a file "away" sends it to
// another page, which leaves other.json.
const char kCountingPage[] = R"(
  const dir = ombrix.app.apppath();
  let n = 1;
  while (ombrix.file.exist(dir + '/loaded-' + n + '.json')) n++;
  save({}, 'loaded-' + n + '.json');
  setInterval(function() {
    if (ombrix.file.exist(dir + '/away')) location.href = 'other.html';
  }, 50);
)";
const char kRedPage[] = "<style>html,body{margin:0;height:100%;background:#e00000}</style>";

int Loads(const Shell& shell) {
  return QDir(shell.dir()).entryList({"loaded-*.json"}, QDir::Files).size();
}

struct Result {
  int status = -1;
  std::string out;
};

// Runs a shell command line; its output and exit status.
Result RunStatus(const std::string& command) {
  Result result;
  result.out = e2e::Run(command + "; echo \"#status $?\"");
  const size_t at = result.out.rfind("#status ");
  if (at == std::string::npos) return result;
  result.status = std::atoi(result.out.c_str() + at + 8);
  result.out.erase(at);
  return result;
}

Result Ctl(const Shell& shell, const std::string& args) {
  return RunStatus("DBUS_SESSION_BUS_ADDRESS='" + shell.bus_address() + "' " + kBin +
                   "/ombrix-ctl " + args + " 2>&1");
}

// An answer's status code and body, by curl (status 0: no answer).
Result Http(int port, const std::string& path, const std::string& options = "") {
  Result result = RunStatus("curl -s -m 5 -o - -w '\\n%{http_code}' " + options +
                            " 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>/dev/null");
  const size_t end = result.out.rfind('\n');
  result.status = std::atoi(result.out.c_str() + end + 1);
  result.out.erase(end);
  return result;
}

int FreePort() {
  ombrix_test::LoopbackServer probe([](int, const std::string&) {});
  return probe.port();
}

// The shell's web process (the engine names it so).
pid_t WebProcessOf(pid_t shell) {
  return std::atoi(e2e::Run("pgrep -P " + std::to_string(shell) + " -x WebKitWebProces").c_str());
}

// One value of a metric in the text of /metrics, "" when it is not there.
std::string Sample(const std::string& text, const std::string& series) {
  const size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return std::string();
  const size_t start = at + series.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

// Sends first at once, then (dribble) one more byte each second, and reads
// what comes back; the milliseconds until the shell closed the connection
// (-1 when it is still open after limit_ms), with what it answered.
double ClosedAfterMs(int port, const std::string& first, bool dribble, std::string* answer,
                     int limit_ms = 15000) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  const auto start = Clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  size_t sent = 0;
  double next_byte = 1000;
  while (elapsed() < limit_ms) {
    pollfd p{fd, short(POLLIN | (sent < first.size() ? POLLOUT : 0)), 0};
    poll(&p, 1, 100);
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer->append(buffer, size_t(n));
    }
    if ((p.revents & POLLOUT) && sent < first.size()) {
      const ssize_t n = send(fd, first.data() + sent, first.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += size_t(n);
    }
    if (dribble && sent == first.size() && elapsed() >= next_byte) {
      if (send(fd, "a", 1, MSG_NOSIGNAL) != 1) break;
      next_byte += 1000;
    }
  }
  const double ms = elapsed();
  close(fd);
  return ms < limit_ms ? ms : -1;
}

class ControlTest : public ShellTest {
 protected:
  void WriteApp(const QJsonObject& metrics = {}) {
    shell_->WriteFile("web/index.html", TestPage(kCountingPage, kRedPage));
    shell_->WriteFile("web/other.html", TestPage("save({}, 'other.json');"));
    QJsonObject manifest = PageManifest("Counter");
    if (!metrics.isEmpty()) manifest["metrics"] = metrics;
    shell_->WriteManifest(manifest);
  }
};

TEST_F(ControlTest, CtlShowsTheStateReloadsGoesHomeTakesAPictureAndQuits) {
  WriteApp();
  shell_->Start();
  const unsigned long window = shell_->WaitForWindow("Counter");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitFor([&] { return Loads(*shell_) == 1; }, milliseconds(20000)));

  Result status;
  ASSERT_TRUE(WaitFor([&] { return (status = Ctl(*shell_, "status --json")).status == 0; },
                      milliseconds(10000)))
      << status.out;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(status.out)).object();
  EXPECT_TRUE(json["Url"].toString().endsWith("/web/index.html")) << status.out;
  EXPECT_EQ(json["State"].toString(), "shown");
  EXPECT_TRUE(json["Responsive"].toBool());
  EXPECT_EQ(json["Restarts"].toInt(), 0);
  EXPECT_EQ(json["AppName"].toString(), "ombrix");
  EXPECT_NEAR(json["StartTime"].toDouble(), double(time(nullptr)), 120);
  EXPECT_NE(Ctl(*shell_, "status").out.find("State: shown"), std::string::npos);

  // Reload loads the page again; home brings it back from another page.
  EXPECT_EQ(Ctl(*shell_, "reload").status, 0);
  EXPECT_TRUE(WaitFor([&] { return Loads(*shell_) == 2; }, milliseconds(20000)));
  shell_->WriteFile("away", "");
  ASSERT_TRUE(
      WaitFor([&] { return QFile::exists(shell_->dir() + "/other.json"); }, milliseconds(20000)));
  QFile::remove(shell_->dir() + "/away");
  EXPECT_EQ(Ctl(*shell_, "--app ombrix home").status, 0);
  EXPECT_TRUE(WaitFor([&] { return Loads(*shell_) == 3; }, milliseconds(20000)));

  // A PNG of the page as shown, as large as the window.
  const std::string shot = (shell_->dir() + "/shot.png").toStdString();
  const Result taken =
      RunStatus("cd '" + shell_->dir().toStdString() + "' && DBUS_SESSION_BUS_ADDRESS='" +
                shell_->bus_address() + "' " + kBin + "/ombrix-ctl screenshot shot.png");
  EXPECT_EQ(taken.status, 0) << taken.out;
  EXPECT_EQ(taken.out, shot + "\n");
  const Geometry g = shell_->GetGeometry(window);
  EXPECT_EQ(e2e::Run("identify -format '%m %w %h' '" + shot + "'"),
            "PNG " + std::to_string(g.width) + " " + std::to_string(g.height));
  EXPECT_EQ(e2e::Run("convert '" + shot + "' -format '%[pixel:p{" + std::to_string(g.width / 2) +
                     "," + std::to_string(g.height / 2) + "}]' info:"),
            "srgb(224,0,0)");

  EXPECT_EQ(Ctl(*shell_, "quit").status, 0);
  EXPECT_EQ(shell_->Wait(), 0);
  const Result none = Ctl(*shell_, "status");
  EXPECT_EQ(none.status, 1) << none.out;
  EXPECT_EQ(Ctl(*shell_, "screenshot").status, 2);
}

TEST_F(ControlTest, PrometheusScrapesTheShellWhichReportsRestartsAndHealth) {
  const int port = FreePort();
  WriteApp({{"listen", QString("127.0.0.1:%1").arg(port)}});
  shell_->Start();
  ASSERT_TRUE(WaitFor([&] { return Http(port, "/healthz").out == "ok\n"; }, milliseconds(20000)))
      << shell_->Output();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
  const Result checked = RunStatus("curl -s '" + url + "' | promtool check metrics 2>&1");
  EXPECT_EQ(checked.status, 0) << checked.out;

  const QString dir = shell_->dir();
  shell_->WriteFile("p.yml", QString("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                     "scrape_configs:\n  - job_name: counters\n"
                                     "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                                 .arg(port)
                                 .toUtf8());
  const int api = FreePort();
  Background prometheus({"prometheus", "--config.file=" + (dir + "/p.yml").toStdString(),
                         "--storage.tsdb.path=" + (dir + "/data").toStdString(),
                         "--web.listen-address=127.0.0.1:" + std::to_string(api)},
                        {}, (dir + "/prometheus.log").toStdString());
  const auto query = [&](const std::string& expression) {
    const std::string answer =
        e2e::Run("curl -s -m 5 -G --data-urlencode 'query=" + expression +
                 "' 'http://127.0.0.1:" + std::to_string(api) + "/api/v1/query' 2>/dev/null");
    const QJsonArray result = QJsonDocument::fromJson(QByteArray::fromStdString(answer))
                                  .object()["data"]
                                  .toObject()["result"]
                                  .toArray();
    return result.isEmpty() ? std::string()
                            : result[0].toObject()["value"].toArray()[1].toString().toStdString();
  };
  EXPECT_TRUE(WaitFor([&] { return query("up") == "1"; }, milliseconds(60000)));
  EXPECT_EQ(query("ombrix_page_loads_total{result=\"ok\"}"), "1");

  // A stopped web process makes the page unhealthy until it goes on.
  const pid_t web = WebProcessOf(shell_->pid());
  ASSERT_GT(web, 0);
  kill(web, SIGSTOP);
  Result health;
  EXPECT_TRUE(WaitFor([&] { return (health = Http(port, "/healthz")).status == 503; },
                      milliseconds(15000)));
  EXPECT_EQ(health.out, "shown, not responding\n");
  EXPECT_EQ(Sample(Http(port, "/metrics").out, "ombrix_page_responsive"), "0");
  kill(web, SIGCONT);
  EXPECT_TRUE(WaitFor([&] { return Http(port, "/healthz").status == 200; }, milliseconds(15000)));

  // A killed one is counted as a crash, and the page comes back.
  kill(web, SIGKILL);
  const std::string crashes = "ombrix_web_process_restarts_total{reason=\"crash\"}";
  EXPECT_TRUE(WaitFor([&] { return Sample(Http(port, "/metrics").out, crashes) == "1"; },
                      milliseconds(15000)));
  EXPECT_TRUE(WaitFor([&] { return Http(port, "/healthz").status == 200; }, milliseconds(20000)));
  EXPECT_TRUE(WaitFor([&] { return query(crashes) == "1"; }, milliseconds(20000)));
  EXPECT_EQ(Sample(Http(port, "/metrics").out, "ombrix_page_loads_total{result=\"ok\"}"), "2");
}

TEST_F(ControlTest, MetricsEndpointKeepsItsTokenAndDropsBadClients) {
  // Beyond loopback without a token: refused at start-up, the shell runs on.
  const int port = FreePort();
  WriteApp({{"listen", QString("0.0.0.0:%1").arg(port)}});
  shell_->Start();
  ASSERT_TRUE(WaitFor([&] { return Loads(*shell_) == 1; }, milliseconds(20000)));
  EXPECT_NE(shell_->Output().find("an address other than loopback needs \"metrics.token\""),
            std::string::npos)
      << shell_->Output();
  EXPECT_EQ(Http(port, "/metrics").status, 0);
  EXPECT_EQ(Ctl(*shell_, "quit").status, 0);
  EXPECT_EQ(shell_->Wait(), 0);

  // With a token: only requests that carry it are answered.
  const std::string token = "c0unter-fleet-t0ken";
  WriteApp({{"listen", QString("0.0.0.0:%1").arg(port)}, {"token", QString::fromStdString(token)}});
  shell_->Start();
  const std::string bearer = "-H 'Authorization: Bearer " + token + "'";
  ASSERT_TRUE(
      WaitFor([&] { return Http(port, "/healthz", bearer).status == 200; }, milliseconds(20000)));
  EXPECT_EQ(Http(port, "/metrics").status, 401);
  EXPECT_EQ(Http(port, "/metrics", "-H 'Authorization: Bearer wrong-token-wrong-token'").status,
            401);
  EXPECT_NE(Http(port, "/metrics", bearer).out.find("# TYPE ombrix_build_info gauge"),
            std::string::npos);
  EXPECT_EQ(Http(port, "/other", bearer).status, 404);
  EXPECT_EQ(Http(port, "/metrics", bearer + " -X POST").status, 405);

  // A client that sends a byte a second and one that sends 1 MB of headers
  // are dropped within about 5 s, while the others are answered at once.
  std::string slow_answer, big_answer;
  double slow_ms = 0, big_ms = 0;
  const std::string head = "GET /metrics HTTP/1.1\r\nHost: counter\r\nX-Slow: ";
  std::thread slow([&] { slow_ms = ClosedAfterMs(port, head, true, &slow_answer); });
  std::thread big(
      [&] { big_ms = ClosedAfterMs(port, head + std::string(1 << 20, 'a'), false, &big_answer); });
  for (int i = 0; i < 5; ++i) {
    const auto asked = Clock::now();
    EXPECT_EQ(Http(port, "/healthz", bearer).status, 200);
    EXPECT_LT(Clock::now() - asked, milliseconds(1000));
  }
  slow.join();
  big.join();
  EXPECT_GT(slow_ms, 4000);
  EXPECT_LT(slow_ms, 8000) << slow_answer;
  EXPECT_GE(big_ms, 0);
  EXPECT_LT(big_ms, 8000);
  EXPECT_EQ(big_answer.find("200 OK"), std::string::npos) << big_answer.substr(0, 200);
  EXPECT_EQ(Ctl(*shell_, "quit").status, 0);
  EXPECT_EQ(shell_->Wait(), 0);
}

}  // namespace
}  // namespace e2e
