// Data-access benchmark on a real MariaDB server (NIVRA_TEST_MARIADB_URL / _USER /
// _PASSWORD, as scripts/test-services.sh exports them). Every figure is printed
// next to a baseline measured in the same process, as a ratio; the program exits 0
// whether or not a target is met, and also when no server is configured (it says so).
//
//   one_row      a one-row primary-key SELECT through DAO::queryFirstWithParams on the
//                pooled source; baseline: the same statement through Connector/C alone
//                on one open connection, prepared once and then only bound, executed
//                and fetched (what a connection's statement cache leaves to do).
//                Target: time ratio <= 1.3. Also shown, for context: Connector/C
//                preparing, executing and closing the statement on every query.
//   threads_10   10 threads sharing the pool, each running the same query; baseline:
//                10 threads each on its own Connector/C connection with the statement
//                prepared once. Shown as the best of 5 rounds of 1 s each, and as the
//                median ratio of 20 pairs of 0.25 s slices taking turns (target >= 0.9;
//                on a shared machine wake-up times change from second to second, and
//                the pairs meet the same ones).
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/data_source.h"
#include "dataaccess/jdbc_url.h"
#include "session/base/errors.h"
#include "session/base/system_properties.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 1000;
constexpr double kRoundSeconds = 1.0;
constexpr int kRounds = 5;  // interleaved; each figure is the best round
constexpr int kPairs = 20;  // threads_10 paired: short slices taking turns
constexpr double kPairSeconds = 0.25;

struct Server {
  std::string url, user, password;
  nivra::dao::JdbcUrl parsed;
};

// A connection opened as the driver opens the pool's (TCP, utf8mb4, multiple results).
MYSQL* connect(const Server& s) {
  MYSQL* db = mysql_init(nullptr);
  unsigned int tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &tcp);
  mysql_optionsv(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(db, s.parsed.host.c_str(), s.user.c_str(), s.password.c_str(),
                          s.parsed.database.c_str(), static_cast<unsigned>(s.parsed.port), nullptr,
                          CLIENT_MULTI_RESULTS)) {
    std::string e = mysql_error(db);
    mysql_close(db);
    throw std::runtime_error("connect: " + e);
  }
  return db;
}

void exec(MYSQL* db, const std::string& sql) {
  if (mysql_real_query(db, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_error(db));
  if (MYSQL_RES* r = mysql_store_result(db)) mysql_free_result(r);
}

// One bound execution of a prepared statement: id in, (id, name, amount) out.
struct Bound {
  long long id = 0;
  long long outId = 0;
  char name[64];
  char amount[32];
  unsigned long nameLen = 0, amountLen = 0;
  MYSQL_BIND param[1];
  MYSQL_BIND result[3];

  Bound() {
    std::memset(param, 0, sizeof param);
    std::memset(result, 0, sizeof result);
    param[0].buffer_type = MYSQL_TYPE_LONGLONG;
    param[0].buffer = &id;
    result[0].buffer_type = MYSQL_TYPE_LONGLONG;
    result[0].buffer = &outId;
    result[1].buffer_type = MYSQL_TYPE_STRING;
    result[1].buffer = name;
    result[1].buffer_length = sizeof name;
    result[1].length = &nameLen;
    result[2].buffer_type = MYSQL_TYPE_STRING;
    result[2].buffer = amount;
    result[2].buffer_length = sizeof amount;
    result[2].length = &amountLen;
  }

  void run(MYSQL_STMT* st) {
    if (mysql_stmt_bind_param(st, param) || mysql_stmt_execute(st) || mysql_stmt_bind_result(st, result)) {
      throw std::runtime_error(mysql_stmt_error(st));
    }
    while (mysql_stmt_fetch(st) == 0) {
    }
    mysql_stmt_free_result(st);
  }
};

MYSQL_STMT* prepareOnce(MYSQL* db, const std::string& sql) {
  MYSQL_STMT* st = mysql_stmt_init(db);
  if (!st) throw std::runtime_error(mysql_error(db));
  if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) {
    std::string e = mysql_stmt_error(st);
    mysql_stmt_close(st);
    throw std::runtime_error(e);
  }
  return st;
}

void prepareAndRun(MYSQL* db, const std::string& sql, Bound& b) {
  MYSQL_STMT* st = prepareOnce(db, sql);
  b.run(st);
  mysql_stmt_close(st);
}

// Queries per second of `step` over about kRoundSeconds.
double rate(const std::function<void(int)>& step) {
  int64_t n = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 200; ++i) step(static_cast<int>(n++ % kRows) + 1);
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < kRoundSeconds);
  return static_cast<double>(n) / elapsed;
}

double threadedRate(int threads, const std::function<std::function<void(int)>()>& makeStep,
                    double seconds = kRoundSeconds) {
  std::vector<std::function<void(int)>> steps;
  for (int t = 0; t < threads; ++t) steps.push_back(makeStep());
  std::atomic<int64_t> total{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      int64_t n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        steps[t](static_cast<int>((n++ * 7 + t) % kRows) + 1);
      }
      total += n;
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& th : pool) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(total.load()) / elapsed;
}

double best(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// "a, b, c": the ratio of `num` to `den` in each round, to show how much they vary.
std::string perRound(const std::vector<double>& num, const std::vector<double>& den) {
  std::string out;
  for (size_t i = 0; i < num.size(); ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.2f", i ? ", " : "", num[i] / den[i]);
    out += b;
  }
  return out;
}

void run(const Server& s) {
  MYSQL* admin = connect(s);
  std::string table = "bench_rows_" + std::to_string(::getpid());
  exec(admin, "DROP TABLE IF EXISTS " + table);
  exec(admin, "CREATE TABLE " + table + " (id INT PRIMARY KEY, name VARCHAR(40), amount DECIMAL(12,2))");
  std::string insert = "INSERT INTO " + table + " VALUES ";
  for (int i = 1; i <= kRows; ++i) {
    insert += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ",'name " + std::to_string(i) +
              "'," + std::to_string(i) + ".25)";
  }
  exec(admin, insert);
  const std::string sql = "SELECT id, name, amount FROM " + table + " WHERE id = ?";

  nivra::Properties props;
  props.set("jdbcUrl", s.url);
  props.set("user", s.user);
  props.set("password", s.password);
  auto source = std::make_shared<nivra::dao::DataSourceWrapperImpl>(props, false);
  source->setJdbcUrl(s.url);
  source->setUsername(s.user);
  source->setPassword(s.password);
  nivra::dao::DAO(source).queryFirstWithParams(sql, {1});  // opens the first connection

  MYSQL* direct = connect(s);
  Bound bound;
  MYSQL_STMT* once = prepareOnce(direct, sql);

  std::vector<double> reused, pooled, eachTime;
  for (int round = 0; round < kRounds; ++round) {
    reused.push_back(rate([&](int id) {
      bound.id = id;
      bound.run(once);
    }));
    pooled.push_back(rate([&](int id) {
      auto row = nivra::dao::DAO(source).queryFirstWithParams(sql, {id});
      if (!row) throw std::runtime_error("no row");
    }));
    eachTime.push_back(rate([&](int id) {
      bound.id = id;
      prepareAndRun(direct, sql, bound);
    }));
  }
  double r = best(reused), p = best(pooled), e = best(eachTime);
  std::printf(
      "one_row: pool+DAO %.0f queries/s (%.1f us); Connector/C alone, prepared once %.0f queries/s "
      "(%.1f us); time ratio %.3f (target <= 1.3; per round %s)\n",
      p, 1e6 / p, r, 1e6 / r, r / p, perRound(reused, pooled).c_str());
  std::printf(
      "one_row: for context, Connector/C preparing and closing the statement on every query: "
      "%.0f queries/s (%.1f us); pool time ratio to it %.3f\n",
      e, 1e6 / e, e / p);
  std::fflush(stdout);
  mysql_stmt_close(once);

  // 10 threads sharing the pool vs 10 threads with a connection and a prepared statement each.
  std::vector<MYSQL*> own;
  std::vector<MYSQL_STMT*> statements;
  std::vector<std::unique_ptr<Bound>> binds;
  std::atomic<int> next{0};
  for (int t = 0; t < 10; ++t) {
    own.push_back(connect(s));
    statements.push_back(prepareOnce(own.back(), sql));
    binds.push_back(std::make_unique<Bound>());
  }
  std::vector<double> shared, separate;
  for (int round = 0; round < kRounds; ++round) {
    next = 0;
    separate.push_back(threadedRate(10, [&]() -> std::function<void(int)> {
      int t = next++;
      return [&, t](int id) {
        binds[t]->id = id;
        binds[t]->run(statements[t]);
      };
    }));
    shared.push_back(threadedRate(10, [&]() -> std::function<void(int)> {
      return [&](int id) {
        if (!nivra::dao::DAO(source).queryFirstWithParams(sql, {id})) throw std::runtime_error("no row");
      };
    }));
  }
  double sh = best(shared), se = best(separate);
  std::printf(
      "threads_10: 10 threads sharing the pool %.0f queries/s (%.1f us each); 10 threads on own "
      "Connector/C connections, prepared once %.0f queries/s (%.1f us each); throughput ratio %.3f "
      "(per round %s; pool connections open: %d)\n",
      sh, 10e6 / sh, se, 10e6 / se, sh / se, perRound(shared, separate).c_str(), source->pool().stats().total);
  std::fflush(stdout);

  // The same in short slices, the two taking turns (and turns at going first), so that
  // both meet the same state of the machine: the ratio of each pair of slices.
  std::vector<double> pairRatios, pairShared, pairSeparate;
  for (int pair = 0; pair < kPairs; ++pair) {
    auto separateSlice = [&] {
      next = 0;
      return threadedRate(10, [&]() -> std::function<void(int)> {
        int t = next++;
        return [&, t](int id) {
          binds[t]->id = id;
          binds[t]->run(statements[t]);
        };
      }, kPairSeconds);
    };
    auto sharedSlice = [&] {
      return threadedRate(10, [&]() -> std::function<void(int)> {
        return [&](int id) {
          if (!nivra::dao::DAO(source).queryFirstWithParams(sql, {id})) throw std::runtime_error("no row");
        };
      }, kPairSeconds);
    };
    double a, b;
    if (pair % 2 == 0) {
      a = separateSlice();
      b = sharedSlice();
    } else {
      b = sharedSlice();
      a = separateSlice();
    }
    pairSeparate.push_back(a);
    pairShared.push_back(b);
    pairRatios.push_back(b / a);
  }
  std::vector<double> sortedRatios = pairRatios;
  std::sort(sortedRatios.begin(), sortedRatios.end());
  auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  std::printf(
      "threads_10 paired: %d pairs of %.2f s slices: throughput ratio median %.3f (target >= 0.9; "
      "quartiles %.2f .. %.2f, range %.2f .. %.2f); mean rates: sharing the pool %.0f "
      "queries/s, own connections %.0f queries/s\n",
      kPairs, kPairSeconds, sortedRatios[sortedRatios.size() / 2], sortedRatios[sortedRatios.size() / 4],
      sortedRatios[sortedRatios.size() * 3 / 4], sortedRatios.front(), sortedRatios.back(),
      mean(pairShared), mean(pairSeparate));
  for (MYSQL_STMT* st : statements) mysql_stmt_close(st);
  for (MYSQL* db : own) mysql_close(db);
  mysql_close(direct);
  exec(admin, "DROP TABLE " + table);
  mysql_close(admin);
}

}  // namespace

int main() {
  auto url = nivra::environmentVariable("NIVRA_TEST_MARIADB_URL");
  if (!url || url->empty()) {
    std::printf(
        "dataaccess_bench: skipped: NIVRA_TEST_MARIADB_URL is not set. Start a server with\n"
        "  d=$(mktemp -d); eval \"$(scripts/test-services.sh start $d)\"\n"
        "and stop it afterwards with scripts/test-services.sh stop $d\n");
    return 0;
  }
  try {
    Server s;
    s.url = *url;
    s.user = nivra::environmentVariable("NIVRA_TEST_MARIADB_USER").value_or("");
    s.password = nivra::environmentVariable("NIVRA_TEST_MARIADB_PASSWORD").value_or("");
    s.parsed = nivra::dao::parseJdbcUrl(s.url);
    mysql_library_init(0, nullptr, nullptr);
    run(s);
  } catch (const std::exception& e) {
    std::printf("dataaccess_bench: FAILED: %s\n", nivra::describe(e).c_str());
    return 1;
  }
  return 0;
}
