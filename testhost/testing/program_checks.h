// Checks every program built on the session framework passes against the stand-in
// host, for the programs' integration tests: launching and registering, the answers
// the framework gives for them (the probe, the process query, the not-found page,
// the error answers to requests it cannot read), no answer to a host request sent
// to the program, and the end of the process when
// the host closes the connection. Each check waits up to kProgramWait for an answer;
// a missing answer is a fatal failure of the calling test.
//
//   void SetUp() override { launchProgram(host_, PROGRAM, "it-1", plugin_); }
//   TEST_F(ItTest, ExitsWithStatusZeroWhenTheHostCloses) { expectExitZeroOnClose(host_); }
#pragma once

#include <chrono>
#include <string>

#include "protocol/json/json_record.h"
#include "testhost/test_host.h"

namespace nivra::testhost {

inline constexpr std::chrono::seconds kProgramWait{20};

// Launches `program` as `instanceId` and keeps its INIT_CONNECT description in
// `registration`; a fatal failure, with the program's stderr, when none arrives.
void launchProgram(TestHost& host, const std::string& program, const std::string& instanceId,
                   json::Json& registration);

// The probe (an empty BYTE HTTP_METHOD) is answered with an empty BYTE success.
void expectProbeAnsweredWithEmptyBytes(TestHost& host);

// PLUGIN_PROCESS_QUERY is answered with the instance, the short name, alive and the pid.
void expectProcessFigures(TestHost& host, const std::string& instanceId,
                          const std::string& shortName);

// A page request for `uri` is answered with the framework's not-found page.
void expectNotFoundPage(TestHost& host, const std::string& uri);

// Every answering action (web request, embedded file, service, capability) sent
// with each unreadable body (session/testing/malformed_requests.h) gets its short
// error answer, and the program still answers the probe afterwards.
void expectErrorAnswersToUnreadableRequests(TestHost& host);

// A GET_WEBSITE request for `key` sent to the program gets no answer, and the program
// keeps running.
void expectNoAnswerToGetWebsite(TestHost& host, const std::string& key);

// Closing the connection ends the program with status 0.
void expectExitZeroOnClose(TestHost& host);

}  // namespace nivra::testhost
