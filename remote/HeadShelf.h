#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clip::remote {

// What the first answer of a remote file told: enough to read on from it without asking
// the server again.
struct RemoteHead {
  // The address as given.
  std::string url;
  std::uint64_t size = 0;
  // ETag, else Last-Modified; sent as If-Range with every later range.
  std::string validator;
  std::string etag;
  // Where the file's first chunk begins (its fetch grid).
  std::uint64_t header_bytes = 0;
  // The file's first unit on that grid, as the server sent it (never decrypted bytes).
  std::vector<std::uint8_t> first_unit;
};

// The heads of the remote files opened a moment ago, so that the several opens one viewing
// makes of an address (its kind probed, its password or licence checked, its media read by
// the player) fetch its first unit once. A head lent out stays safe to read on from: every
// later range carries its validator in If-Range, so a file replaced since ends the stream
// as changed, and the address is forgotten here so that the next open asks the server.
// Thread-safe.
class HeadShelf {
 public:
  // Heads kept: each is one unit (64 KiB and a header), so at most about 260 KiB.
  static constexpr std::size_t kHeads = 4;
  // How long a head is lent after it was last fetched or lent: one open (a password typed
  // in the dialog included) fits well within it.
  static constexpr std::chrono::seconds kKept{30};

  // The one the programs share.
  static HeadShelf& Shared();

  // The head of url kept at most kKept before now, null when there is none.
  std::shared_ptr<const RemoteHead> Find(const std::string& url,
                                         std::chrono::steady_clock::time_point now);
  // Keeps head in place of any other of its address, dropping the one used longest ago when full.
  void Keep(std::shared_ptr<const RemoteHead> head, std::chrono::steady_clock::time_point now);
  // Drops the head of url.
  void Forget(const std::string& url);

 private:
  struct Entry {
    std::shared_ptr<const RemoteHead> head;
    std::chrono::steady_clock::time_point used;
  };
  std::mutex lock_;
  // Most recently used first.
  std::list<Entry> entries_;
};

}  // namespace clip::remote
