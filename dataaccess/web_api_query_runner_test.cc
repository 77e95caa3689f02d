// The web-API runner against an HTTPS server in this process (HTTP/1.1 and HTTP/2).
#include <gtest/gtest.h>

#include <thread>

#include "dataaccess/dao.h"
#include "dataaccess/dao_log.h"
#include "dataaccess/data_source.h"
#include "dataaccess/db_error.h"
#include "dataaccess/testing/https_test_server.h"
#include "dataaccess/web_api_query_runner.h"
#include "session/base/errors.h"
#include "session/base/test_util.h"
#include "session/base/text.h"

namespace nivra::dao {
namespace {

using testing::Answer;
using testing::HttpsTestServer;

// googletest builds a new fixture for each test, so each one has its own server and its request
// count starts at zero.
class WebApiRunnerTest : public ::testing::Test {
 protected:
  Properties props(const std::string& pathAndQuery, bool credentials = true) {
    Properties p;
    p.set("jdbcUrl", server_.jdbcUrl(pathAndQuery));
    if (credentials) {
      p.set("user", "reader");
      p.set("password", "s3cret");
    }
    return p;
  }

  // The request limit comes first and the connect limit second. Both default to 20 seconds, so a
  // test about time-outs shortens just the one it is after.
  WebApiOptions trusting(int64_t requestTimeoutMs = 20000, int64_t connectTimeoutMs = 20000) {
    WebApiOptions o;
    o.caFile = server_.caFile();
    o.requestTimeoutMs = requestTimeoutMs;
    o.connectTimeoutMs = connectTimeoutMs;
    return o;
  }

  // Gives the DbError's text, or "(no error)" when the statement succeeds. Any other exception
  // type escapes and fails the test, so each use also checks that faults arrive as DbError.
  std::string failure(WebApiQueryRunner& runner, const std::string& sql = "select 1") {
    try {
      runner.query(sql, ResultKind::ROW_LIST, {});
    } catch (const DbError& e) {
      return e.what();
    }
    return "(no error)";
  }

  HttpsTestServer server_;
};

TEST_F(WebApiRunnerTest, Http11RequestBytesAreExact) {
  server_.setAnswer(Answer{200, R"({"success":true,"results":[{"v":7,"w":"x"}]})"});
  WebApiQueryRunner runner(props("/api/sql?region=eu"), false, 1, trusting());
  EXPECT_FALSE(runner.http2());
  // The null value must arrive as a JSON null in "params". SCALAR takes the first column of the
  // first row, so "v" with 7 is expected and "w" is ignored.
  auto result = runner.query("select v from t where a = ? and b = ?", ResultKind::SCALAR, {Value(5), Value()});
  ASSERT_TRUE(result.scalar.has_value());
  EXPECT_EQ(*result.scalar, Value(7));

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // "=" is among the characters all JSON of the system writes escaped.
  const std::string body = R"({"sql":"select v from t where a \u003d ? and b \u003d ?","params":[5,null]})";
  EXPECT_EQ(requests[0].protocol, "HTTP/1.1");
  // Comparing the raw bytes fixes the order of the headers and rules out extra ones that an HTTP
  // client might add by itself. It also shows that "?region=eu" is not sent.
  EXPECT_EQ(requests[0].raw, "POST /api/sql HTTP/1.1\r\n"
                             "Host: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n"
                             "Authorization: Bearer reader:s3cret\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n"
                             "\r\n" + body);
}

TEST_F(WebApiRunnerTest, RowsOfOneAnswerGoToASinkInOrder) {
  server_.setAnswer(Answer{200, R"({"success":true,"results":[{"v":1},{"v":2},{"v":3}]})"});
  WebApiQueryRunner runner(props("/api/sql"), false, 1, trusting());
  std::vector<Value> seen;
  runner.queryEach("select v from t", {}, [&](Row&& row) {
    seen.push_back(row.get("v"));
    // Returns true after the first row and false after the second, which stops the delivery: the
    // third row is in the answer but never reaches the sink.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<Value>{Value(1), Value(2)}));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(WebApiRunnerTest, Http2WhenTheUrlAsksForIt) {
  WebApiQueryRunner runner(props("/api/sql?supportHttp2=true"), false, 1, trusting());
  EXPECT_TRUE(runner.http2());
  // No answer was set, so this relies on the server's default being a success without rows.
  EXPECT_TRUE(runner.query("select 1", ResultKind::ROW_LIST, {}).rows.empty());
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.protocol, "HTTP/2");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/sql");  // the query part is never sent
  EXPECT_EQ(r.body, R"({"sql":"select 1","params":[]})");
  std::vector<std::pair<std::string, std::string>> regular;
  for (const auto& h : r.headers) {
    // Names that start with ":" are HTTP/2 pseudo-headers such as ":method" and ":path". Without
    // them exactly the two expected headers must remain, in lower case as HTTP/2 requires.
    if (!h.first.starts_with(":")) regular.push_back(h);
  }
  std::vector<std::pair<std::string, std::string>> expected{
      {"authorization", "Bearer reader:s3cret"},
      {"content-length", std::to_string(r.body.size())}};
  EXPECT_EQ(regular, expected);
}

TEST_F(WebApiRunnerTest, UpperCaseSwitchKeepsHttp11) {
  // The switch is matched with its case, so this spelling is ignored without an error and the
  // runner stays on HTTP/1.1.
  WebApiQueryRunner runner(props("/q?SUPPORTHTTP2=TRUE"), false, 1, trusting());
  EXPECT_FALSE(runner.http2());
  runner.query("select 1", ResultKind::ROW_LIST, {});
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].protocol, "HTTP/1.1");
}

TEST_F(WebApiRunnerTest, EmptyResultsByKind) {
  WebApiQueryRunner runner(props("/q"), false, 1, trusting());
  EXPECT_FALSE(runner.query("s", ResultKind::SCALAR, {}).scalar.has_value());
  EXPECT_FALSE(runner.query("s", ResultKind::FIRST_ROW, {}).firstRow.has_value());
  EXPECT_TRUE(runner.query("s", ResultKind::ROW_LIST, {}).rows.empty());
}

TEST_F(WebApiRunnerTest, RowsThroughTheDaoKeepExactIntegers) {
  // The first ID is 2^53 + 1, which a double would round to 9007199254740992. The numbers 3 and
  // 3.0 must stay an integer and a double, since Value's equality tells them apart.
  server_.setAnswer(Answer{200, R"({"success":true,"results":[{"ID":9007199254740993,"n":3},{"ID":2,"n":3.0}]})"});
  Properties p = props("/q");
  DataSourceOptions options;
  // The source builds its own runner, so the test certificate has to reach it through these
  // options.
  options.webApi = trusting();
  auto source = std::make_shared<DataSourceWrapperImpl>(p, false, options);
  DAO dao(source);
  auto rows = dao.queryListWithParams("select id, n from t");
  ASSERT_EQ(rows.size(), 2u);
  // The labels are looked up in another case than the answer has them: "id" finds "ID" and "N"
  // finds "n".
  EXPECT_EQ(rows[0].get("id"), Value(int64_t{9007199254740993}));
  EXPECT_EQ(rows[0].get("N"), Value(3));
  EXPECT_EQ(rows[1].get("n"), Value(3.0));
  EXPECT_EQ(dao.queryFirstObj("select id from t"), Value(int64_t{9007199254740993}));
  EXPECT_EQ(dao.queryFirstWithParams("select id from t")->get("ID"), Value(int64_t{9007199254740993}));
}

TEST_F(WebApiRunnerTest, FailureTexts) {
  WebApiQueryRunner runner(props("/q"), false, 1, trusting());
  // A pushed answer serves one request, whereas setAnswer stays in force for all that follow.
  server_.pushAnswer(Answer{500, "database is down"});
  EXPECT_EQ(failure(runner), "database is down");
  // The string "true" is not the boolean true, so the answer counts as unsuccessful and its whole
  // body becomes the error text.
  server_.pushAnswer(Answer{200, R"({"success":"true","results":[]})"});
  EXPECT_EQ(failure(runner), R"({"success":"true","results":[]})");
  server_.pushAnswer(Answer{200, R"({"success":false,"message":"syntax error"})"});
  EXPECT_EQ(failure(runner), R"({"success":false,"message":"syntax error"})");
  // Here the answer claims success but cannot be used, so the error describes the problem instead
  // of quoting the body.
  server_.pushAnswer(Answer{200, R"({"success":true})"});
  EXPECT_EQ(failure(runner), "Web API answer has no \"results\" list");
  server_.pushAnswer(Answer{200, ""});
  EXPECT_EQ(failure(runner), "Web API answer is empty");
  // Five statements made five requests: a failed statement is not sent again.
  EXPECT_EQ(server_.requests().size(), 5u);
}

TEST_F(WebApiRunnerTest, MissingCredentialsAreRefusedNotSent) {
  const std::string refused =
      "Web API credentials are missing: the properties \"user\" and \"password\" are required";
  WebApiQueryRunner none(props("/q", false), false, 1, trusting());
  EXPECT_EQ(failure(none), refused);
  Properties userOnly = props("/q", false);
  userOnly.set("user", "reader");
  WebApiQueryRunner noPassword(userOnly, false, 1, trusting());
  EXPECT_EQ(failure(noPassword), refused);
  Properties blankUser = props("/q");
  blankUser.set("user", "  ");
  WebApiQueryRunner blank(blankUser, false, 1, trusting());
  EXPECT_EQ(failure(blank), refused);
  // All three runners could be built, and none of their statements reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebApiRunnerTest, UrlWithoutPortFailsEveryStatementWrapped) {
  Properties p;
  p.set("jdbcUrl", "jdbc:webapi://127.0.0.1/q");
  p.set("user", "u");
  p.set("password", "p");
  WebApiQueryRunner runner(p, false, 1, trusting());
  // The missing port shows up as -1 and construction still succeeds; the fault appears only when a
  // statement is run.
  EXPECT_EQ(runner.baseAddress(), "https://127.0.0.1:-1/q");
  try {
    runner.query("select 1", ResultKind::ROW_LIST, {});
    FAIL() << "no error";
  } catch (const DbError& e) {
    // A cause marks a wrapped fault; a DbError that was passed on unchanged would keep whatever
    // cause it already had.
    EXPECT_NE(e.cause(), nullptr);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST_F(WebApiRunnerTest, MissingUrlIsTheOnlyConstructionFailure) {
  EXPECT_THROW(WebApiQueryRunner(Properties(), false, 1, trusting()), ArgumentError);
}

TEST_F(WebApiRunnerTest, CertificatesAreAlwaysVerified) {
  WebApiOptions systemTrust = trusting();
  systemTrust.caFile.clear();  // the system store does not know the test certificate
  WebApiQueryRunner runner(props("/q"), false, 1, systemTrust);
  std::string message = failure(runner);
  // Only one word is looked for, because the rest of the message may vary with the TLS library.
  EXPECT_NE(message.find("certificate"), std::string::npos) << message;
  // Verification fails during the handshake, before any part of the HTTP request is sent.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebApiRunnerTest, CaFileFromTheProcessSettings) {
  // Must be set before the runner is built: the options are left out there, so the default
  // argument calls fromProcess at that moment.
  nivra::testutil::ScopedProperty ca("nivra.dao.webapi.caFile", server_.caFile());
  WebApiQueryRunner runner(props("/q"), false, 1);
  EXPECT_TRUE(runner.query("select 1", ResultKind::ROW_LIST, {}).rows.empty());
}

// Runs `threads` threads with `each` statements apiece and counts the successes in `ok`. An
// exception leaving a thread would end the whole process, so failures are swallowed and show up as
// a count that is too low.
void runConcurrently(WebApiQueryRunner& runner, int threads, int each, std::atomic<int>& ok) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < each; ++i) {
        try {
          runner.query("select 1", ResultKind::ROW_LIST, {});
          ++ok;
        } catch (const std::exception&) {
        }
      }
    });
  }
  // The threads use the runner and the counter by reference, so they must finish before the caller
  // lets go of either.
  for (auto& th : pool) th.join();
}

TEST_F(WebApiRunnerTest, StatementsNeverOverlap) {
  server_.setAnswer(Answer{200, R"({"success":true,"results":[]})", 20});
  for (const char* query : {"/q", "/q?supportHttp2=true"}) {
    SCOPED_TRACE(query);
    WebApiQueryRunner runner(props(query), false, 1, trusting());
    std::atomic<int> ok{0};
    runConcurrently(runner, 4, 3, ok);
    // Four threads with three statements each make 12, and the two protocols together make the 24
    // requests checked below.
    EXPECT_EQ(ok.load(), 12);
  }
  // The highest number of requests the server saw at once, over both rounds. One permit must hold
  // it at 1 even for HTTP/2, where a connection could carry several streams.
  EXPECT_EQ(server_.maxInFlight(), 1);
  EXPECT_EQ(server_.requests().size(), 24u);
}

TEST_F(WebApiRunnerTest, HungServerEndsInTheTimeOutAndFreesThePermit) {
  // Only the request limit is cut to 300 ms; the connect limit stays at 20 seconds, so it cannot
  // be the one that ends the call.
  WebApiQueryRunner runner(props("/q"), false, 1, trusting(300));
  server_.pushAnswer(Answer{200, "", 0, true});
  try {
    runner.query("select 1", ResultKind::ROW_LIST, {});
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Web API request timed out: ")) << e.what();
    // ASSERT rather than EXPECT, because rethrowing a null exception pointer is undefined
    // behaviour.
    ASSERT_NE(e.cause(), nullptr);
    try {
      // An exception_ptr does not show its type, so rethrowing and catching is how the test finds
      // out what it holds.
      std::rethrow_exception(e.cause());
    } catch (const TimeoutError&) {
    } catch (...) {
      ADD_FAILURE() << "the cause is not a time-out";
    }
  }
  // The next statement gets the permit and an answer.
  EXPECT_TRUE(runner.query("select 1", ResultKind::ROW_LIST, {}).rows.empty());
}

TEST_F(WebApiRunnerTest, StalledHandshakeEndsInTheConnectTimeOut) {
  server_.stallHandshakes(true);
  // The request limit of 60 seconds is far above the connect limit of 300 ms, so the stalled
  // handshake runs into the connect limit first.
  WebApiQueryRunner runner(props("/q"), false, 1, trusting(60000, 300));
  std::string message = failure(runner);
  EXPECT_TRUE(message.starts_with("Web API request timed out: ")) << message;
}

TEST_F(WebApiRunnerTest, TimingLineEvenOnFailureAndNoCredentialsInTheLog) {
  nivra::testutil::ScopedTempDir logs;
  nivra::testutil::ScopedProperty dir("common.dao.log.dir", logs.path());
  // Comes after the directory property is set, so that the logger obtained next writes to the
  // temporary directory.
  DaoLoggerUtil::resetForTests();
  DaoLoggerUtil::getLogger("nivra.dao.WebApiQueryRunner");
  WebApiQueryRunner runner(props("/q"), true, 1, trusting());
  server_.pushAnswer(Answer{500, "nope"});
  EXPECT_EQ(failure(runner, "select 42"), "nope");
  std::string log = nivra::testutil::readWholeFile(DaoLoggerUtil::getLogFilePath());
  // The statement failed, yet its timing line must be there, because webApiQuery also logs on its
  // error paths.
  EXPECT_NE(log.find(" INFO select 42 took "), std::string::npos) << log;
  EXPECT_TRUE(text::trim(log).ends_with("ms")) << log;
  // Looks for the password itself and, below, for the scheme word of the Authorization header, so
  // a logged header is noticed either way.
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find("Bearer"), std::string::npos);
  // Runs while the temporary directory still exists; the locals that hold the directory and the
  // property are destroyed only after this line.
  DaoLoggerUtil::resetForTests();
}

}  // namespace
}  // namespace nivra::dao
