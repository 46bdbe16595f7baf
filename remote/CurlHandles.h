#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

namespace clip::remote {

// libcurl handles that a remote file no longer needs, each with the connection it keeps
// alive, so that the next file opened at the same server (the next open of one viewing, the
// media after its probe) goes on over that connection instead of connecting (and for HTTPS,
// shaking hands) again. libcurl reuses a kept connection only for the same server and the same
// TLS settings. Each handle serves one user at a time; the shelf itself is thread-safe.
class CurlHandles {
 public:
  // Idle handles kept; when one more is given back, the one given back first is cleaned up
  // with its connection.
  static constexpr std::size_t kIdle = 2;

  // The one the programs share.
  static CurlHandles& Shared();

  CurlHandles() = default;
  CurlHandles(const CurlHandles&) = delete;
  CurlHandles& operator=(const CurlHandles&) = delete;
  // Cleans up the idle handles.
  ~CurlHandles();

  // A handle with every option at its default (its connections kept): the one given back
  // last, or a new one; null when libcurl cannot make one.
  void* Take();
  // Keeps handle for the next Take, which takes it before any given back earlier; null is
  // ignored.
  void Give(void* handle);

 private:
  std::mutex lock_;
  std::vector<void*> idle_;
};

}  // namespace clip::remote
