/*
 * Keeps a short list of remote heads, most recently used first, behind one mutex. Find lends a
 * head and moves it to the front, Keep puts a head at the front in place of its address's old one,
 * and Forget drops an address.
 */
#include "remote/HeadShelf.h"

namespace clip::remote {

HeadShelf& HeadShelf::Shared() {
  static HeadShelf shelf;
  return shelf;
}

std::shared_ptr<const RemoteHead> HeadShelf::Find(const std::string& url,
                                                  std::chrono::steady_clock::time_point now) {
  const std::lock_guard guard(lock_);
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->head->url != url) continue;
    // An expired head is only removed when it is looked up or pushed off the end.
    if (now - entry->used > kKept) {
      entries_.erase(entry);
      return nullptr;
    }
    entry->used = now;
    // The splice moves the node without copying it, so the front entry is the one just found.
    entries_.splice(entries_.begin(), entries_, entry);
    return entries_.front().head;
  }
  return nullptr;
}

void HeadShelf::Keep(std::shared_ptr<const RemoteHead> head,
                     std::chrono::steady_clock::time_point now) {
  if (!head) return;
  const std::lock_guard guard(lock_);
  // Removing first keeps at most one entry per address.
  entries_.remove_if([&](const Entry& entry) { return entry.head->url == head->url; });
  entries_.push_front(Entry{std::move(head), now});
  // After the push the list holds at most kHeads + 1 entries, so one pop drops the one used
  // longest ago.
  if (entries_.size() > kHeads) entries_.pop_back();
}

void HeadShelf::Forget(const std::string& url) {
  const std::lock_guard guard(lock_);
  entries_.remove_if([&](const Entry& entry) { return entry.head->url == url; });
}

}  // namespace clip::remote
