/*
 * Sends HTTPS POST requests through libcurl and returns the status and body. Each post takes an
 * easy handle from a mutex-guarded cache or creates one, sets its options again, runs the transfer
 * with SIGPIPE blocked and collects the answer in a Sink on its own stack. A guard object puts the
 * handle back after a success and destroys it after a failed transfer. Only the cache changes
 * between calls, so posts can run in parallel, each on its own handle.
 */
#include "dataaccess/https_client.h"

#include <curl/curl.h>
#include <signal.h>
#include <time.h>

#include "session/base/errors.h"

namespace nivra::dao {

namespace {

void initCurl() {
  // A static local is initialised once even when several threads build their first client
  // together.
  static const bool ready = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)ready;
}

// OpenSSL writes to the socket without MSG_NOSIGNAL, and a peer that closes first
// would raise SIGPIPE. It is blocked for the calling thread during a transfer, and a
// pending one is taken before the thread's mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (sigismember(&old_, SIGPIPE)) return;  // the caller blocks it anyway
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      // A zero time-out makes sigtimedwait take the pending signal without waiting.
      timespec zero{0, 0};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
};

struct Sink {
  std::string body;
  size_t limit = 0;
  bool overflow = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // Checked before appending, so the body never grows past the limit. With a limit of 10 and 8
  // bytes held, a chunk of 3 gives 11 and is refused whole.
  if (sink->body.size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& h) {
    // On failure curl_slist_append returns null and leaves the old list intact, so `list` is
    // replaced only after the check and the destructor can still free it.
    curl_slist* next = curl_slist_append(list, h.c_str());
    if (!next) throw IoError("Out of memory building the request headers");
    list = next;
  }
};

}  // namespace

HttpsClient::HttpsClient(HttpsOptions options, int handles)
    : options_(std::move(options)), maxCached_(handles > 0 ? static_cast<size_t>(handles) : 1) {
  initCurl();
}

HttpsClient::~HttpsClient() {
  for (void* h : cached_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpsClient::takeHandle() {
  {
    // The lock covers only the cache lookup; a new handle is created outside it.
    std::lock_guard<std::mutex> lock(mu_);
    if (!cached_.empty()) {
      void* h = cached_.back();
      cached_.pop_back();
      return h;
    }
  }
  CURL* h = curl_easy_init();
  if (!h) throw IoError("Cannot create an HTTPS client handle");
  return h;
}

void HttpsClient::putHandle(void* handle) {
  std::lock_guard<std::mutex> lock(mu_);
  // The limit is on idle handles, not on parallel posts: with a limit of 2, five posts at once use
  // five handles, and three are destroyed if all five come back before another is taken.
  if (cached_.size() < maxCached_) {
    cached_.push_back(handle);
  } else {
    curl_easy_cleanup(static_cast<CURL*>(handle));
  }
}

HttpsResponse HttpsClient::post(const std::string& url, const std::vector<std::string>& headers,
                                const std::string& body) {
  CURL* h = static_cast<CURL*>(takeHandle());
  // Declared before the header list and the sink, so it is destroyed after them, on a throw as
  // well.
  struct Return {
    HttpsClient* self;
    CURL* h;
    bool keep = true;
    ~Return() {
      if (keep) {
        self->putHandle(h);
      } else {
        curl_easy_cleanup(h);
      }
    }
  } giveBack{this, h};

  HeaderList list;
  for (const auto& header : headers) list.add(header);
  // A header name with a colon and no value tells libcurl to leave out its own header of that
  // name.
  list.add("Accept:");
  list.add("Content-Type:");
  list.add("Expect:");

  Sink sink;
  sink.limit = options_.maxAnswerBytes;
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for time-outs, which would be unsafe with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                   options_.http2 ? static_cast<long>(CURL_HTTP_VERSION_2TLS)
                                  : static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.requestTimeoutMs));
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl does not copy this data, so `body` must live until the transfer ends. The explicit
  // size lets it contain zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  CURLcode rc;
  {
    SigpipeBlock noSigpipe;
    rc = curl_easy_perform(h);
  }
  // The handle must not keep pointers into this call's buffers.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  if (rc != CURLE_OK) {
    // After a failed transfer the handle goes, and its open connections with it, so a later post
    // cannot pick them up.
    giveBack.keep = false;
    std::string detail = error[0] ? error : curl_easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) throw TimeoutError("Web API request timed out: " + detail);
    if (sink.overflow) {
      throw IoError("Web API answer is larger than " + std::to_string(options_.maxAnswerBytes) + " bytes");
    }
    throw IoError(detail);
  }
  HttpsResponse response;
  // HTTP error statuses such as 404 or 500 also arrive here and are returned to the caller, not
  // thrown.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace nivra::dao
