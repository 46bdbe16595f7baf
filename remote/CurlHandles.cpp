#include "remote/CurlHandles.h"

#include <curl/curl.h>

namespace clip::remote {

CurlHandles& CurlHandles::Shared() {
  // Made on first use, which follows libcurl's global set-up: so at exit it is destroyed, and
  // its TLS connections closed, before the TLS library cleans up after itself.
  static CurlHandles handles;
  return handles;
}

CurlHandles::~CurlHandles() {
  for (void* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* CurlHandles::Take() {
  {
    const std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      void* handle = idle_.back();
      idle_.pop_back();
      // Options, callbacks and their data pointers go; live connections stay.
      curl_easy_reset(static_cast<CURL*>(handle));
      return handle;
    }
  }
  return curl_easy_init();
}

void CurlHandles::Give(void* handle) {
  if (handle == nullptr) return;
  void* oldest = nullptr;
  {
    const std::lock_guard guard(lock_);
    // The handle given back last holds the connection used last: it is the one kept.
    if (idle_.size() >= kIdle) {
      oldest = idle_.front();
      idle_.erase(idle_.begin());
    }
    idle_.push_back(handle);
  }
  if (oldest != nullptr) curl_easy_cleanup(static_cast<CURL*>(oldest));
}

}  // namespace clip::remote
