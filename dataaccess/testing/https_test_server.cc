/*
 * Runs a scripted TLS server on loopback. One thread accepts connections and starts a worker for
 * each that is not stalled; the worker does the handshake and serves HTTP/2 or HTTP/1.1. Both
 * protocol loops build a RecordedRequest, pass it to handle() and write back the Answer it
 * returns. The mutex mu_ guards the script, the recorded requests and the lists of descriptors and
 * workers, while stop_ tells all threads to finish. Shutdown has a fixed order: signal, join the
 * acceptor, join the workers, then close what is left.
 */
#include "dataaccess/testing/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "session/base/temp_files.h"
#include "session/base/text.h"

namespace nivra::dao::testing {

namespace {

// Reports the oldest entry in this thread's OpenSSL error queue, which ERR_get_error() also
// removes.
[[noreturn]] void sslFail(const char* what) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error(std::string(what) + ": " + buf);
}

// The certificate is passed as both issuer and subject because it signs itself. The "hash" value
// is computed from its public key, so the key must be set before this is called. X509_add_ext()
// stores a copy, hence the free afterwards.
void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) sslFail("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1/localhost, valid for a day.
void makeCertificate(EVP_PKEY** keyOut, X509** certOut) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) sslFail("key generation");
  X509* cert = X509_new();
  // Version numbers are zero-based: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  // Pid 1000 gives serial 7919001, so processes with different pids get different serials.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::getpid()) * 7919 + 1);
  // Starting an hour in the past tolerates a client clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  X509_set_issuer_name(cert, name);
  addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert, NID_ext_key_usage, "serverAuth");
  addExtension(cert, NID_subject_key_identifier, "hash");
  // jdbcUrl() connects by address, so a client that checks the host needs the IP entry; the DNS
  // entry covers localhost.
  addExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(cert, key, EVP_sha256()) == 0) sslFail("certificate signing");
  *keyOut = key;
  *certOut = cert;
}

// The outer loop follows the server's preference, the inner one walks the client's list of
// length-prefixed names. For an offer of 8,"http/1.1",2,"h2" the first pass skips from index 0 to
// 9 and picks h2, although the client listed it second.
int selectAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
               unsigned int inlen, void*) {
  static const unsigned char h2[] = {'h', '2'};
  static const unsigned char h11[] = {'h', 't', 't', 'p', '/', '1', '.', '1'};
  for (const unsigned char* want : {h2, h11}) {
    size_t wantLen = want == h2 ? sizeof h2 : sizeof h11;
    for (unsigned int i = 0; i < inlen;) {
      unsigned int len = in[i];
      // The bounds test runs before the comparison, so a length byte that points past the end of
      // the list is never followed.
      if (len == wantLen && i + 1 + len <= inlen && std::equal(want, want + wantLen, in + i + 1)) {
        *out = in + i + 1;
        *outlen = static_cast<unsigned char>(len);
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + len;
    }
  }
  // NOACK lets the handshake go on without a chosen protocol; serve() then falls back to HTTP/1.1.
  return SSL_TLSEXT_ERR_NOACK;
}

bool writeAll(SSL* ssl, const char* data, size_t size) {
  while (size > 0) {
    int n = SSL_write(ssl, data, static_cast<int>(size));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// ---- HTTP/1.1 ----------------------------------------------------------------------

void serveHttp1(SSL* ssl, HttpsTestServer& server) {
  // Lives across requests on the connection: bytes read beyond one request stay here and begin the
  // next.
  std::string buf;
  char chunk[16384];
  for (;;) {
    size_t headEnd;
    // The buffer is searched before reading, so a request that has already arrived whole is served
    // without waiting for more input.
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
      int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
    }
    RecordedRequest req;
    req.protocol = "HTTP/1.1";
    std::vector<std::string> lines = text::split(std::string_view(buf).substr(0, headEnd), "\r\n");
    std::vector<std::string> first = text::split(lines[0], " ");
    if (first.size() >= 2) {
      req.method = first[0];
      req.path = first[1];
    }
    // Without a Content-Length header the request counts as having no body.
    size_t length = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      auto colon = lines[i].find(':');
      if (colon == std::string::npos) continue;
      std::string name = lines[i].substr(0, colon);
      std::string value = text::trim(std::string_view(lines[i]).substr(colon + 1));
      if (text::equalsIgnoreCaseAscii(name, "content-length")) length = std::stoul(value);
      req.headers.emplace_back(std::move(name), std::move(value));
    }
    // The 4 is the blank-line separator: a head of 50 bytes with a length of 10 makes 64 bytes in
    // total.
    size_t total = headEnd + 4 + length;
    while (buf.size() < total) {
      int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
    }
    req.raw = buf.substr(0, total);
    req.body = buf.substr(headEnd + 4, length);
    buf.erase(0, total);
    Answer answer = server.handle(std::move(req));
    // handle() also returns early when the server stops, and in that case no response is written.
    if (server.stopping()) return;
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
    if (!writeAll(ssl, response.data(), response.size())) return;
  }
}

// ---- HTTP/2 ------------------------------------------------------------------------

struct H2Body {
  std::string data;
  // Bytes already handed to nghttp2; h2ReadBody() resumes here when a body needs several frames.
  size_t offset = 0;
};

// State of one connection, handed to the callbacks as their user pointer and used only by that
// connection's worker, so it needs no lock.
struct H2Connection {
  SSL* ssl = nullptr;
  std::map<int32_t, RecordedRequest> streams;
  std::vector<int32_t> ready;
  // Owns the response bodies until their streams close. nghttp2 keeps only a raw pointer to each,
  // and the unique_ptr keeps that address stable.
  std::map<int32_t, std::unique_ptr<H2Body>> bodies;
};

// Sends the whole block or fails, so nghttp2 never has to retry a partial write.
ssize_t h2Send(nghttp2_session*, const uint8_t* data, size_t length, int, void* user) {
  auto* c = static_cast<H2Connection*>(user);
  if (!writeAll(c->ssl, reinterpret_cast<const char*>(data), length)) return NGHTTP2_ERR_CALLBACK_FAILURE;
  return static_cast<ssize_t>(length);
}

int h2BeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto* c = static_cast<H2Connection*>(user);
  // Only a HEADERS frame that opens a request creates an entry; trailers reach the existing one
  // through h2Header().
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
    c->streams[frame->hd.stream_id].protocol = "HTTP/2";
  }
  return 0;
}

int h2Header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
             const uint8_t* value, size_t valuelen, uint8_t, void* user) {
  auto* c = static_cast<H2Connection*>(user);
  auto it = c->streams.find(frame->hd.stream_id);
  if (it == c->streams.end()) return 0;
  std::string n(reinterpret_cast<const char*>(name), namelen);
  std::string v(reinterpret_cast<const char*>(value), valuelen);
  if (n == ":method") it->second.method = v;
  if (n == ":path") it->second.path = v;
  it->second.headers.emplace_back(std::move(n), std::move(v));
  return 0;
}

int h2Data(nghttp2_session*, uint8_t, int32_t stream, const uint8_t* data, size_t len, void* user) {
  auto* c = static_cast<H2Connection*>(user);
  auto it = c->streams.find(stream);
  if (it != c->streams.end()) it->second.body.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

// A request is complete at END_STREAM, which sits on HEADERS when there is no body and otherwise
// on the last DATA frame or the trailers. The id is only queued here; serveHttp2() answers once
// nghttp2_session_mem_recv() has returned, so a delayed answer doesn't block inside a callback.
int h2FrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto* c = static_cast<H2Connection*>(user);
  bool requestPart = frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
  if (requestPart && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) && c->streams.count(frame->hd.stream_id)) {
    c->ready.push_back(frame->hd.stream_id);
  }
  return 0;
}

int h2StreamClose(nghttp2_session*, int32_t stream, uint32_t, void* user) {
  auto* c = static_cast<H2Connection*>(user);
  c->streams.erase(stream);
  c->bodies.erase(stream);
  return 0;
}

// Copies as much as fits and sets EOF with the last piece. With a 16384-byte limit, a 20000-byte
// body goes out as 16384 and then 3616 bytes; an empty body yields 0 bytes and EOF on the first
// call.
ssize_t h2ReadBody(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                   nghttp2_data_source* source, void*) {
  auto* body = static_cast<H2Body*>(source->ptr);
  size_t n = std::min(length, body->data.size() - body->offset);
  std::copy_n(body->data.data() + body->offset, n, buf);
  body->offset += n;
  if (body->offset == body->data.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

// The result points into both strings, so they must outlive the submit call, where nghttp2 makes
// its own copies. Passing temporaries would leave dangling pointers.
nghttp2_nv header(const std::string& name, const std::string& value) {
  return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(),
                    value.size(), NGHTTP2_NV_FLAG_NONE};
}

void serveHttp2(SSL* ssl, HttpsTestServer& server) {
  H2Connection c;
  c.ssl = ssl;
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_send_callback(callbacks, &h2Send);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &h2BeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &h2Header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &h2Data);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &h2FrameRecv);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &h2StreamClose);
  nghttp2_session* session = nullptr;
  nghttp2_session_server_new(&session, callbacks, &c);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
  // This only queues the SETTINGS frame, which must be the server's first; the first
  // nghttp2_session_send() below writes it.
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, 1);
  uint8_t buf[16384];
  for (;;) {
    // Pending frames are flushed before the blocking read below, otherwise client and server could
    // wait for each other.
    if (nghttp2_session_send(session) != 0) break;
    if (!c.ready.empty()) {
      std::vector<int32_t> ready;
      // Swapping empties the queue, so no id is answered twice.
      ready.swap(c.ready);
      for (int32_t id : ready) {
        auto it = c.streams.find(id);
        // The client may have reset the stream after its request was complete.
        if (it == c.streams.end()) continue;
        // Requests on one connection are handled one after another, so a delayed answer also holds
        // back the later streams here.
        Answer answer = server.handle(it->second);
        if (server.stopping()) break;
        auto body = std::make_unique<H2Body>();
        body->data = answer.body;
        std::string status = std::to_string(answer.status);
        std::string length = std::to_string(answer.body.size());
        std::string statusName = ":status", typeName = "content-type", typeValue = "application/json",
                    lengthName = "content-length";
        nghttp2_nv headers[] = {header(statusName, status), header(typeName, typeValue),
                                header(lengthName, length)};
        nghttp2_data_provider provider;
        provider.source.ptr = body.get();
        provider.read_callback = &h2ReadBody;
        // Moving the pointer leaves the body's address unchanged, so source.ptr stays valid.
        c.bodies[id] = std::move(body);
        nghttp2_submit_response(session, id, headers, 3, &provider);
      }
      if (server.stopping()) break;
      // Goes back to send the responses just submitted before reading again.
      continue;
    }
    if (!nghttp2_session_want_read(session) && !nghttp2_session_want_write(session)) break;
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    if (nghttp2_session_mem_recv(session, buf, static_cast<size_t>(n)) < 0) break;
  }
  nghttp2_session_del(session);
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  makeCertificate(&key, &cert);
  dir_ = TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-https-");
  caFile_ = dir_ + "/ca.pem";
  FILE* f = std::fopen(caFile_.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + caFile_);
  PEM_write_X509(f, cert);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    sslFail("server certificate");
  }
  SSL_CTX_set_alpn_select_cb(ctx, &selectAlpn, nullptr);
  // The context holds its own references to the certificate and key, so the local ones can be
  // dropped.
  X509_free(cert);
  EVP_PKEY_free(key);
  ctx_ = ctx;

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname() reads back below.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last because the thread uses ctx_ and listenFd_.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpsTestServer::~HttpsTestServer() {
  // Must come first: the workers use ctx_ until they are joined.
  stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  TempFiles::removeTree(dir_);
}

std::string HttpsTestServer::jdbcUrl(std::string_view pathAndQuery) const {
  return "jdbc:webapi://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

void HttpsTestServer::setAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  standing_ = std::move(answer);
}

void HttpsTestServer::pushAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  queued_.push_back(std::move(answer));
}

// Applies to connections accepted from now on; those already stalled stay so until the server
// stops.
void HttpsTestServer::stallHandshakes(bool stall) { stall_ = stall; }

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Records the request before any wait, so a test can see it in requests() while its answer is
// still held back. Each queued answer is used once, in order.
Answer HttpsTestServer::handle(RecordedRequest request) {
  int now = ++inFlight_;
  int seen = maxInFlight_.load();
  // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once this
  // thread has stored its count or another has stored one at least as high.
  while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
  }
  std::unique_lock<std::mutex> lock(mu_);
  requests_.push_back(std::move(request));
  Answer answer = standing_;
  if (!queued_.empty()) {
    answer = std::move(queued_.front());
    queued_.pop_front();
  }
  if (answer.hang) {
    // Waiting releases mu_, so other connections go on being served. A hang takes precedence over
    // delayMs.
    stopped_.wait(lock, [&] { return stop_.load(); });
  } else if (answer.delayMs > 0) {
    stopped_.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [&] { return stop_.load(); });
  }
  --inFlight_;
  return answer;
}

void HttpsTestServer::acceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms timeout bounds how long the loop takes to notice stop_ when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    if (stall_) {
      stalledFds_.push_back(fd);
      continue;
    }
    openFds_.insert(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsTestServer::serve(int fd) {
  // A client that hangs up first must not take the test process down.
  sigset_t pipe;
  // The mask applies to this thread only. A write to a closed connection then returns an error,
  // which ends the protocol loop.
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    const unsigned char* proto = nullptr;
    unsigned int len = 0;
    SSL_get0_alpn_selected(ssl, &proto, &len);
    if (len == 2 && proto[0] == 'h' && proto[1] == '2') {
      serveHttp2(ssl, *this);
    } else {
      serveHttp1(ssl, *this);
    }
    if (!stop_) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // Erasing and closing under one lock keeps stop() from shutting down a descriptor number that
  // has been closed and reused.
  std::lock_guard<std::mutex> lock(mu_);
  openFds_.erase(fd);
  ::close(fd);
}

void HttpsTestServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under mu_ so that a handler between testing stop_ and going to sleep can't miss the
    // notification.
    stop_ = true;
    // shutdown() makes blocked reads return but leaves the descriptor open; its worker closes it.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  // Once the acceptor has ended, no new worker can be added to the list taken below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    workers.swap(workers_);
  }
  // Joined without holding mu_, because each worker needs it to finish serve().
  for (auto& t : workers) t.join();
  for (int fd : stalledFds_) ::close(fd);
  stalledFds_.clear();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

}  // namespace nivra::dao::testing
