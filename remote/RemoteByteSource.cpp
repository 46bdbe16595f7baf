#include "remote/RemoteByteSource.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "container/LittleEndian.h"
#include "container/ProtectedProbe.h"
#include "remote/CurlHandles.h"
#include "remote/HeadShelf.h"

namespace clip::remote {

using container::kStatusFail;
using container::kStatusInvalidArgument;
using container::kStatusOk;
using container::Status;

namespace {

// Body bytes of an error answer read before the transfer is cut: enough for any page a
// server explains a refusal with.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
// Where a sealed or licensed header gives its own size, and the largest one taken as a grid
// (a course name is short; a larger value is no header of ours, and the default grid serves).
constexpr std::size_t kHeaderSizeAt = 24;
constexpr std::uint64_t kMaxHeaderBytes = 64 * 1024;

CURL* Handle(void* curl) {
  return static_cast<CURL*>(curl);
}

std::string Lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

// What one request has received so far; the callbacks judge the answer before keeping a
// byte of it.
struct RemoteByteSource::Transfer {
  RemoteByteSource* source;
  std::uint64_t first;
  std::uint64_t last;
  std::vector<std::uint8_t>* out;
  std::size_t out_start;
  bool sent_if_range;
  RangeAnswer answer;
  bool judged = false;
  bool keep = false;
  std::size_t discarded = 0;
  RemoteFailure refusal = RemoteFailure::kNone;
  std::string refusal_text;

  void Refuse(RemoteFailure failure, std::string text) {
    refusal = failure;
    refusal_text = std::move(text);
  }

  // Decides, at the first body byte, whether this answer's body is the range asked for.
  void Judge() {
    judged = true;
    const int status = answer.status();
    if (status == 200) {
      if (sent_if_range) {
        Refuse(RemoteFailure::kChanged, "the file changed on the server while it was read");
      } else {
        Refuse(RemoteFailure::kNoRanges,
               "the server sends the whole file instead of byte ranges; it cannot be streamed");
      }
      return;
    }
    if (status != 206) return;  // judged after the transfer, by its status
    const auto& range = answer.content_range();
    if (!range || !range->first || *range->first != first || *range->last > last) {
      Refuse(RemoteFailure::kBadAnswer, "the server answered another byte range than was asked");
      return;
    }
    if (source->known_) {
      const bool same =
          *range->total == source->size_ &&
          (source->etag_.empty() || answer.etag().empty() || answer.etag() == source->etag_) &&
          (!source->etag_.empty() || source->validator_.empty() || answer.last_modified().empty() ||
           answer.last_modified() == source->validator_);
      if (!same) {
        Refuse(RemoteFailure::kChanged, "the file changed on the server while it was read");
        return;
      }
    }
    keep = true;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->answer.AddLine(std::string_view(data, size * count));
    return size * count;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    if (!transfer->judged) transfer->Judge();
    if (transfer->refusal != RemoteFailure::kNone) return 0;  // cuts the transfer
    if (!transfer->keep) {
      transfer->discarded += bytes;
      return transfer->discarded > kErrorBodyLimit ? 0 : bytes;
    }
    const std::uint64_t wanted = transfer->last - transfer->first + 1;
    const std::uint64_t held = transfer->out->size() - transfer->out_start;
    if (bytes > wanted - held) {
      transfer->Refuse(RemoteFailure::kBadAnswer, "the server sent more bytes than were asked");
      return 0;
    }
    transfer->out->insert(transfer->out->end(), reinterpret_cast<std::uint8_t*>(data),
                          reinterpret_cast<std::uint8_t*>(data) + bytes);
    transfer->source->bytes_fetched_ += bytes;
    return bytes;
  }
};

bool RemoteByteSource::IsRemoteAddress(std::string_view path) {
  const std::string start = Lower(path.substr(0, 8));
  return start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0;
}

RemoteByteSource::RemoteByteSource(RemoteOptions options)
    : options_(std::move(options)), cache_(options_.cache_units) {
  // Read-ahead beyond what the cache holds would push out the units it was fetched for.
  options_.read_ahead_units = std::min(options_.read_ahead_units, options_.cache_units / 2);
  options_.attempts = std::max(options_.attempts, 1);
}

RemoteByteSource::~RemoteByteSource() {
  // A source that failed may have left its connection in any state: it is not lent on.
  if (curl_ != nullptr && failure_ == RemoteFailure::kNone) {
    CurlHandles::Shared().Give(curl_);
  } else if (curl_ != nullptr) {
    curl_easy_cleanup(Handle(curl_));
  }
}

bool RemoteByteSource::Fail(RemoteFailure failure, std::string error, int status) {
  failure_ = failure;
  failed_status_ = status;
  // A file that failed (changed, gone, unreachable) is asked for afresh by the next open.
  if (options_.share_head && !url_.empty()) HeadShelf::Shared().Forget(url_);
  error_ = std::move(error);
  return false;
}

bool RemoteByteSource::Open(const std::string& url) {
  url_ = url;
  if (!IsRemoteAddress(url) || url.find_first_of(std::string("\0\r\n ", 4)) != std::string::npos) {
    return Fail(RemoteFailure::kBadAddress, "not an http:// or https:// address");
  }
  scheme_ = Lower(url.substr(0, url.find(':')));
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = CurlHandles::Shared().Take();
  if (curl_ == nullptr) return Fail(RemoteFailure::kUnreachable, "the HTTP client did not start");
  CURL* curl = Handle(curl_);
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  // Only the address's own scheme, for the first request and for every redirect: an
  // https address never falls back to plain http.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme_.c_str());
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme_.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connect_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "clipview");
  std::string ca_file = options_.ca_file;
  if (ca_file.empty()) {
    if (const char* from_environment = std::getenv("SSL_CERT_FILE")) ca_file = from_environment;
  }
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  options_.ca_file = ca_file;
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);

  if (options_.share_head && !options_.fresh_head) {
    if (const std::shared_ptr<const RemoteHead> head =
            HeadShelf::Shared().Find(url_, std::chrono::steady_clock::now())) {
      size_ = head->size;
      validator_ = head->validator;
      etag_ = head->etag;
      grid_ = FetchGrid(head->header_bytes);
      known_ = true;
      if (!head->first_unit.empty()) cache_.Put(0, head->first_unit);
      opened_ = true;
      return true;
    }
  }

  std::vector<std::uint8_t> first;
  if (!FetchRange(0, grid_.UnitStart(1) - 1, &first)) return false;
  // A file sealed in chunks is fetched on the grid of its own header (a licensed header's
  // size varies with the course name): the first bytes, fetched on the default grid, are
  // cut or completed to the first unit of that grid, so that no byte is fetched twice.
  const container::ProtectedProbe probe = container::ProtectedProbe::Of(first.data(), first.size());
  if (probe.is_chunked() && first.size() >= kHeaderSizeAt + 4) {
    const std::uint64_t header_bytes =
        container::LittleEndian::Read(first.data() + kHeaderSizeAt, 4);
    if (header_bytes >= kHeaderSizeAt + 4 && header_bytes <= kMaxHeaderBytes &&
        header_bytes != grid_.header_bytes()) {
      const FetchGrid grid(header_bytes);
      const std::uint64_t unit_end = std::min(grid.UnitStart(1), size_);
      if (first.size() > unit_end) {
        first.resize(static_cast<std::size_t>(unit_end));
      } else if (first.size() < unit_end) {
        std::vector<std::uint8_t> rest;
        if (!FetchRange(first.size(), unit_end - 1, &rest)) return false;
        first.insert(first.end(), rest.begin(), rest.end());
      }
      grid_ = grid;
    }
  }
  opened_ = true;
  if (options_.share_head) {
    auto head = std::make_shared<RemoteHead>();
    head->url = url_;
    head->size = size_;
    head->validator = validator_;
    head->etag = etag_;
    head->header_bytes = grid_.header_bytes();
    head->first_unit = first;
    HeadShelf::Shared().Keep(std::move(head), std::chrono::steady_clock::now());
  }
  if (!first.empty()) cache_.Put(0, std::move(first));
  return true;
}

bool RemoteByteSource::Request(std::uint64_t first, std::uint64_t last,
                               std::vector<std::uint8_t>* out, bool* retry) {
  *retry = false;
  CURL* curl = Handle(curl_);
  Transfer transfer{this,          first, last,  out, out->size(),          !validator_.empty(),
                    RangeAnswer(), false, false, 0,   RemoteFailure::kNone, std::string()};
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  curl_slist* headers = nullptr;
  std::string if_range;
  if (!validator_.empty()) {
    if_range = "If-Range: " + validator_;
    headers = curl_slist_append(headers, if_range.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  ++requests_;
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  if (transfer.refusal != RemoteFailure::kNone) {
    return Fail(transfer.refusal, transfer.refusal_text, transfer.answer.status());
  }
  const int status = transfer.answer.status();
  if (code == CURLE_OK || code == CURLE_WRITE_ERROR) {
    if (status == 206 && transfer.keep) {
      const auto& range_sent = transfer.answer.content_range();
      if (!known_) {
        size_ = *range_sent->total;
        validator_ = transfer.answer.Validator();
        etag_ = transfer.answer.etag();
        known_ = true;
      }
      // The range as sent ends at the file's end when less was there than asked for.
      const std::uint64_t end = std::min(last, size_ - 1);
      if (out->size() - transfer.out_start == end - first + 1) return true;
      *retry = true;  // cut short: the rest is asked for again
      return false;
    }
    if (status == 416 && !known_) {
      const auto& range_sent = transfer.answer.content_range();
      if (range_sent && !range_sent->first && *range_sent->total == 0) {
        size_ = 0;
        known_ = true;
        validator_ = transfer.answer.Validator();
        etag_ = transfer.answer.etag();
        return true;
      }
    }
    if (status >= 500 && status <= 599) {
      *retry = true;
      return Fail(RemoteFailure::kUnreachable,
                  "the server failed (HTTP " + std::to_string(status) + ")", status);
    }
    if (status >= 400 && status <= 499) {
      return Fail(RemoteFailure::kNotAccessible,
                  "远程文件无法访问 (HTTP " + std::to_string(status) + ")", status);
    }
    if (status >= 300 && status <= 399) {
      return Fail(
          RemoteFailure::kBadAddress,
          "the server redirected without a usable address (HTTP " + std::to_string(status) + ")",
          status);
    }
    if (code == CURLE_OK) {
      return Fail(RemoteFailure::kBadAnswer,
                  "the server answered HTTP " + std::to_string(status) + " to a range request",
                  status);
    }
  }
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Fail(RemoteFailure::kBadAddress,
                  "the server redirected to another scheme than " + scheme_ + "://");
    case CURLE_TOO_MANY_REDIRECTS:
      return Fail(RemoteFailure::kBadAddress, "the server redirected too many times");
    case CURLE_URL_MALFORMAT:
      return Fail(RemoteFailure::kBadAddress, "the address is malformed");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
      return Fail(RemoteFailure::kUnreachable,
                  std::string("the secure connection failed: ") + curl_easy_strerror(code));
    default:
      *retry = true;
      return Fail(RemoteFailure::kUnreachable,
                  std::string("the server could not be read: ") + curl_easy_strerror(code));
  }
}

bool RemoteByteSource::FetchRange(std::uint64_t first, std::uint64_t last,
                                  std::vector<std::uint8_t>* out) {
  out->clear();
  out->reserve(static_cast<std::size_t>(last - first + 1));
  int failed_tries = 0;
  std::chrono::milliseconds backoff = options_.first_backoff;
  for (;;) {
    const std::size_t before = out->size();
    bool retry = false;
    if (Request(first + before, last, out, &retry)) {
      failure_ = RemoteFailure::kNone;
      failed_status_ = 0;
      error_.clear();
      return true;
    }
    if (!retry) return false;
    // Every try counts against the bound, those that brought bytes too (a server that
    // trickles a few bytes and stalls would otherwise be tried for ever); the next one
    // resumes where the bytes stopped, so a connection dropped mid-chunk costs one try.
    if (++failed_tries >= options_.attempts) {
      if (failure_ == RemoteFailure::kNone) {
        Fail(RemoteFailure::kUnreachable, "the server ended the answer early on every try");
      }
      return false;
    }
    // Resuming mid-file without a validator could splice two versions; the size check of
    // each answer is all that guards it then.
    std::this_thread::sleep_for(backoff);
    backoff *= 2;
  }
}

bool RemoteByteSource::Load(std::uint64_t unit, std::uint64_t through) {
  // At most half the cache in one request: a read larger than the cache is fetched in
  // pieces, and the units of one request never push each other out before they are used.
  const std::uint64_t most = std::max<std::uint64_t>(cache_.capacity() / 2, 1);
  std::uint64_t end_unit = unit;
  while (end_unit < through && end_unit - unit + 1 < most && cache_.Find(end_unit + 1) == nullptr) {
    ++end_unit;
  }
  const std::uint64_t first = grid_.UnitStart(unit);
  const std::uint64_t last = std::min(grid_.UnitStart(end_unit + 1), size_) - 1;
  std::vector<std::uint8_t> bytes;
  if (!FetchRange(first, last, &bytes)) return false;
  for (std::uint64_t u = unit; u <= end_unit; ++u) {
    const std::size_t from = static_cast<std::size_t>(grid_.UnitStart(u) - first);
    const std::size_t to = static_cast<std::size_t>(
        std::min<std::uint64_t>(grid_.UnitStart(u + 1) - first, bytes.size()));
    cache_.Put(u, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(to)));
  }
  return true;
}

Status RemoteByteSource::ReadBytes(void* buffer, std::uint32_t count, std::uint32_t* got,
                                   std::uint64_t offset) {
  if (got != nullptr) *got = 0;
  if (buffer == nullptr) return kStatusInvalidArgument;
  if (!opened_ || failure_ != RemoteFailure::kNone) return kStatusFail;
  if (offset >= size_ || count == 0) return kStatusOk;
  const std::uint64_t end = std::min<std::uint64_t>(size_, offset + count);
  // Read-ahead starts at one unit after a seek and doubles with each sequential fetch up to
  // its bound: a seek that reads a little fetches little, playing soon fetches 1 MiB a time.
  if (offset != last_end_) ahead_ = 0;
  const std::uint64_t last_unit = grid_.UnitOf(end - 1);
  const std::uint64_t final_unit = grid_.UnitOf(size_ - 1);
  const std::uint64_t through = std::min(final_unit, last_unit + ahead_);
  auto* into = static_cast<std::uint8_t*>(buffer);
  std::uint64_t at = offset;
  while (at < end) {
    const std::uint64_t unit = grid_.UnitOf(at);
    const std::vector<std::uint8_t>* bytes = cache_.Find(unit);
    if (bytes == nullptr) {
      if (!Load(unit, std::max(through, unit))) return kStatusFail;
      bytes = cache_.Find(unit);
      ahead_ = std::clamp<std::uint64_t>(2 * ahead_, 1, options_.read_ahead_units);
    }
    const std::uint64_t start = grid_.UnitStart(unit);
    const std::uint64_t unit_end = start + bytes->size();
    if (at >= unit_end) return kStatusFail;  // a unit shorter than the file's size implies
    const std::uint64_t take = std::min(end, unit_end) - at;
    std::memcpy(into, bytes->data() + (at - start), static_cast<std::size_t>(take));
    into += take;
    at += take;
    if (got != nullptr) *got = static_cast<std::uint32_t>(at - offset);
  }
  last_end_ = end;
  return kStatusOk;
}

}  // namespace clip::remote
