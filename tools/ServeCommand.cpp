/*
 * Runs `cliptool serve`. It checks the media file, unlocks it when sealed, opens a loopback HTTP
 * server on the first port that works, and serves until interrupted. Run publishes a local
 * registry through the global g_mediaRegistry, holding the media and any subtitles found for it,
 * then starts the server and prints the player's address on out. LoadSubtitles unlocks sealed
 * subtitle files with the password kept from the media's Unlock, then wipes it. Shutdown stops the
 * server before closing sources and clearing the global.
 */
#include "tools/ServeCommand.h"

#include <filesystem>
#include <memory>
#include <utility>

#include "container/SealedKey.h"
#include "player/http/loopback_server.h"
#include "player/http/new_media_name.h"
#include "player/http/open_first_server.h"
#include "player/media/media_registry.h"
#include "remote/RemoteByteSource.h"
#include "tools/FileProbe.h"
#include "tools/PageRoot.h"

namespace clip::tool {

using clip::http::kPlayerServerAddress;
using clip::http::loopback_server;
using clip::http::new_media_name;
using clip::http::open_first_server;
using clip::media::g_mediaRegistry;
using clip::media::media_registry;

ServeCommand::ServeCommand(std::ostream& out, std::ostream& err, InterruptWait interrupted)
    : out_(out), err_(err), interrupted_(std::move(interrupted)) {}

// Always returns 1, so callers can return Fail(...) as the exit status.
int ServeCommand::Fail(const std::string& reason) {
  err_ << "cliptool: serve: " << reason << std::endl;
  return 1;
}

shell::CourseSession::Subtitles ServeCommand::LoadSubtitles(const std::string& media) {
  using container::SealedResult;
  shell::CourseSession course;
  course.Open(media);
  // Called by the session for each sealed subtitle file. A file that will not unlock is reported
  // and left out, not treated as fatal, so the media is still served.
  const auto keys = [this](const std::string& path) -> std::shared_ptr<const container::SealedKey> {
    auto key = std::make_shared<container::SealedKey>();
    const SealedResult result =
        prompt_ != nullptr ? prompt_->UnlockCompanion(path, key.get()) : SealedResult::kNoPassword;
    if (result == SealedResult::kOk) return key;
    err_ << "cliptool: serve: " << path << ": "
         << (result == SealedResult::kNoPassword
                 ? std::string("password-protected, and neither the media's password nor a "
                               "password file opens it")
                 : std::string(container::SealedResultText(result)))
         << "; served without it" << std::endl;
    return nullptr;
  };
  shell::CourseSession::Subtitles subtitles = course.LoadSubtitles(keys);
  // The kept password is needed only for the companions, so it is wiped once they are loaded,
  // before the server starts.
  if (prompt_ != nullptr) prompt_->Forget();
  return subtitles;
}

int ServeCommand::Run(const std::string& file, const std::vector<std::string>& ports,
                      const std::string& doc_root) {
  // The registry would only refuse the page's request later, without a word.
  const FileProbe media = FileProbe::Examine(file);
  // Checks run from the cheapest: an unreadable file, then an unknown container version, then the
  // password, then the head.
  if (!media.error.empty()) return Fail(file + ": " + media.error);
  if (media.unknown_version) {
    return Fail(file + ": protected with container version " + std::to_string(media.version) +
                ", which this program cannot read");
  }
  std::shared_ptr<container::SealedKey> key;
  if (media.is_sealed) {
    if (prompt_ == nullptr)
      return Fail(file + ": password-protected, and no password can be asked for");
    key = std::make_shared<container::SealedKey>();
    // The prompt has said why.
    if (prompt_->Unlock(file, key.get()) != container::SealedResult::kOk) return 1;
  }
  // Sealed files were already checked by unlocking above, so only the other protected kind relies
  // on the probe's head check.
  if (media.is_protected && !media.is_sealed && !media.head_decrypts) {
    return Fail(file + ": its head does not decrypt (damaged, forged or sealed with another key)");
  }
  if (!PageRoot::HasPage(doc_root)) {
    err_ << "cliptool: serve: no player page at " << doc_root << '/' << PageRoot::kPagePath
         << "; media requests are answered all the same (--root DIR names the page folder)\n";
  }
  // Served by absolute path, so that nothing depends on the working folder.
  std::error_code error;
  // Remote addresses pass through unchanged, since absolute() would turn them into a local path
  // under the working folder.
  std::filesystem::path path = remote::RemoteByteSource::IsRemoteAddress(file)
                                   ? std::filesystem::path(file)
                                   : std::filesystem::absolute(file, error);
  // If the absolute path cannot be formed, the name is served as it was given.
  if (error) path = file;

  media_registry registry;
  std::string errors;
  std::unique_ptr<loopback_server> server = open_first_server<loopback_server>(
      ports,
      [&doc_root](const std::string& port) {
        return std::make_unique<loopback_server>(kPlayerServerAddress, port, doc_root);
      },
      errors);
  if (!server) {
    // One line whatever the number of ports tried: each "port: reason" joined with "; ".
    std::string reasons;
    for (const char c : errors) reasons += c == '\n' ? std::string("; ") : std::string(1, c);
    return Fail("cannot listen on " + std::string(kPlayerServerAddress) + " port " + reasons +
                " (--port 0 lets the system choose a free port)");
  }

  // The player's start-up order: registry published, then the server runs.
  g_mediaRegistry = &registry;
  // The one name is both the page's fragment and the registry's key, so the same value goes to
  // both.
  const std::string name = new_media_name();
  registry.set_current_media(name, path.string(), std::move(key));
  shell::CourseSession::Subtitles subtitles = LoadSubtitles(path.string());
  // Counted before the texts are moved into the registry.
  const std::size_t tracks = subtitles.texts.size();
  registry.set_current_subtitles(name, std::move(subtitles.texts), std::move(subtitles.json));
  try {
    server->run();
  } catch (const std::exception& e) {
    // The global points at the local registry, which dies when Run returns, so it is cleared
    // before failing.
    g_mediaRegistry = nullptr;
    return Fail(std::string("cannot start the server: ") + e.what());
  }
  // The port is read back from the running server, so with --port 0 the printed address carries
  // the port the system chose.
  const std::string address =
      "http://" + std::string(kPlayerServerAddress) + ':' + std::to_string(server->local_port());
  out_ << address << "/player/player.html#" << name << std::endl;
  err_ << "cliptool: serving " << file << " as " << address << "/player/" << name << "?start=0";
  if (tracks > 0) err_ << " with " << tracks << " subtitle track" << (tracks == 1 ? "" : "s");
  err_ << "; Ctrl-C stops" << std::endl;

  // Each call waits up to a second and returns true once an interrupt has come; the loop body is
  // empty.
  while (!interrupted_(std::chrono::seconds(1))) {
  }

  // The player's shutdown order: no connection may be left when the sources go.
  server->stop();
  // Sources close only after the server has stopped, and the global is cleared last, so no request
  // can reach a registry that is gone.
  registry.close_all_sources();
  g_mediaRegistry = nullptr;
  err_ << "cliptool: serve: stopped" << std::endl;
  return 0;
}

}  // namespace clip::tool
