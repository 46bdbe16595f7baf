#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "container/ByteSource.h"
#include "container/Status.h"
#include "remote/FetchGrid.h"
#include "remote/RangeAnswer.h"
#include "remote/UnitCache.h"

namespace clip::remote {

// How a remote file is fetched; the defaults are the ones the programs use.
struct RemoteOptions {
  // Tries of one range before a timeout, a dropped connection or a 5xx answer is final.
  int attempts = 5;
  // Wait before the second try; doubled before each one after it.
  std::chrono::milliseconds first_backoff{250};
  // Seconds to set up a connection, and seconds without a byte before a transfer is dropped.
  long connect_seconds = 10;
  long stall_seconds = 15;
  // Units kept: 64 units of 64 KiB are 4 MiB per open file.
  std::size_t cache_units = 64;
  // Most units fetched beyond a sequential read, in the same request: 1 MiB.
  std::size_t read_ahead_units = 16;
  // Takes the first unit from the shared HeadShelf when the address was opened a moment ago,
  // and puts it there when fetched, so that the opens of one viewing fetch it once.
  bool share_head = true;
  // Fetches the first unit even when the shelf holds it (and lends it on): for the first open of
  // a viewing, which sees the file and the server's answer as they are now.
  bool fresh_head = false;
  // Certificates to trust instead of the system's; empty: the system's, or the file
  // SSL_CERT_FILE names where it is set.
  std::string ca_file;
};

// Why a remote file could not be opened or read further.
enum class RemoteFailure {
  kNone,
  // Not an http:// or https:// address, or one libcurl refuses.
  kBadAddress,
  // 401, 403 or 404 (or another 4xx): the file cannot be had at this address.
  kNotAccessible,
  // The server answered the whole file to a range request.
  kNoRanges,
  // The file differs from the one opened (validator, size or range mismatch).
  kChanged,
  // An answer that does not fit the request.
  kBadAnswer,
  // Timeouts, dropped connections or 5xx answers, on every try.
  kUnreachable,
};

// A file on a web server or object store, read with HTTP range requests over one kept-alive
// connection (HTTPS checked against the system's certificates). Ranges are whole units of
// FetchGrid on the file's own header size, kept in a bounded cache; a read that follows the last
// one fetches read-ahead in the same request. The first answer's ETag or Last-Modified is held and
// sent as If-Range with every later range, so a file replaced on the server ends the stream with
// kChanged instead of mixing two files. Redirects are followed within the scheme of the
// address; the address is sent as given (a pre-signed query string stays intact). Serves
// one thread at a time; after a failure every read fails.
class RemoteByteSource : public container::ByteSource {
 public:
  // True for an address this source reads (http:// or https://, in any case).
  static bool IsRemoteAddress(std::string_view path);

  explicit RemoteByteSource(RemoteOptions options = {});
  RemoteByteSource(const RemoteByteSource&) = delete;
  RemoteByteSource& operator=(const RemoteByteSource&) = delete;
  ~RemoteByteSource() override;

  // Fetches the first unit of url and learns the file's size and validator (or takes them
  // from the HeadShelf, see RemoteOptions::share_head); false with failure() and error() set.
  bool Open(const std::string& url);
  container::Status ReadBytes(void* buffer, std::uint32_t count, std::uint32_t* got,
                              std::uint64_t offset) override;
  std::uint64_t Size() const override { return size_; }

  // The address as given to Open.
  const std::string& url() const { return url_; }
  // Why the last Open or read failed; kNone while all is well.
  RemoteFailure failure() const { return failure_; }
  // HTTP status of the answer that was refused; 0 when there was none.
  int failed_status() const { return failed_status_; }
  // A sentence for the viewer saying what went wrong; empty while all is well.
  const std::string& error() const { return error_; }
  // Which file was opened: its validator and size, equal for two sources only when both
  // read the same file.
  std::string identity() const { return validator_ + "/" + std::to_string(size_); }
  // Body bytes received from the server, every try included.
  std::uint64_t bytes_fetched() const { return bytes_fetched_; }
  // Range requests sent, every try included.
  std::uint64_t requests() const { return requests_; }

 private:
  struct Transfer;
  // Fetches [first, last] into out, resuming after a dropped connection; false on failure.
  bool FetchRange(std::uint64_t first, std::uint64_t last, std::vector<std::uint8_t>* out);
  // One request for [first, last], appending to out. Returns true when finished; false with
  // retry set when another try may succeed.
  bool Request(std::uint64_t first, std::uint64_t last, std::vector<std::uint8_t>* out,
               bool* retry);
  // Makes sure unit is cached, fetching it and the units after it up to through.
  bool Load(std::uint64_t unit, std::uint64_t through);
  bool Fail(RemoteFailure failure, std::string error, int status = 0);

  RemoteOptions options_;
  void* curl_ = nullptr;
  std::string url_;
  std::string scheme_;
  std::uint64_t size_ = 0;
  bool opened_ = false;
  // True once the first answer gave the file's size and validator.
  bool known_ = false;
  std::string validator_;
  std::string etag_;
  FetchGrid grid_;
  UnitCache cache_;
  // Where the last read ended: a read starting there is sequential.
  std::uint64_t last_end_ = 0;
  // Units to fetch beyond the next sequential read.
  std::uint64_t ahead_ = 0;
  RemoteFailure failure_ = RemoteFailure::kNone;
  int failed_status_ = 0;
  std::string error_;
  std::uint64_t bytes_fetched_ = 0;
  std::uint64_t requests_ = 0;
};

}  // namespace clip::remote
