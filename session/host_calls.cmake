# The typed host calls and the renderer, compiled into nivra_session, and their
# tests. Included by session/CMakeLists.txt; paths are relative to session/.
set(NIVRA_HOST_CALL_SOURCES
  host_calls.cc
  http_client.cc
  kv_repository.cc
  process_info.cc
  render.cc
)

nivra_test(session_host_calls_test
  SOURCES
    http_client_test.cc
    kv_repository_test.cc
    process_info_test.cc
  LIBS nivra_session
)
# The renderer installs its own resource table: a process of its own.
nivra_test(session_render_test
  SOURCES render_test.cc
  LIBS nivra_session
)
# The repositories and the HTTP fetch over a real session, the test playing the host.
nivra_test(session_host_calls_session_test
  SOURCES
    host_calls_session_test.cc
    http_client_session_test.cc
    kv_repository_session_test.cc
  LIBS nivra_session_testing
)
