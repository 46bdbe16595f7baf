// cliptool: the command-line companion of clipseal and clipview. This file only wires
// the command line to the commands; each command lives in its own class.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "player/shell/ExeDirectory.h"
#include "player/shell/OpenFirstServer.h"
#include "tools/CatCommand.h"
#include "tools/DecimalArgument.h"
#include "tools/InfoCommand.h"
#include "tools/InterruptSignal.h"
#include "tools/OpenCommand.h"
#include "tools/PageRoot.h"
#include "tools/SealCommand.h"
#include "tools/ServeCommand.h"

namespace {

constexpr int kUsageError = 2;

// A CLI11 check for a decimal number of at most max.
CLI::Validator Decimal(std::uint64_t max, const std::string& name) {
  return CLI::Validator(
      [max](std::string& text) -> std::string {
        if (ParseDecimalArgument(text, max)) return {};
        return "expects a decimal number from 0 to " + std::to_string(max) + ", not " + text;
      },
      name);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must surface as a failed write, not kill a seal half way.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"cliptool: seal, open, examine, stream and serve protected video files."};
  app.require_subcommand(1);

  std::vector<std::string> seal_paths;
  bool recursive = false;
  CLI::App* seal = app.add_subcommand(
      "seal",
      "Seal each file into <file>.frmv, as clipseal does; a folder stands for its "
      ".flv, .f4v and .mp4 files. Exit status 0 when all were sealed, 1 otherwise.");
  seal->add_option("PATH", seal_paths, "Files and folders to seal")->required();
  seal->add_flag("-r,--recursive", recursive, "Take files from sub-folders too");

  std::string open_file;
  std::string open_target;
  CLI::App* open = app.add_subcommand(
      "open", "Decrypt a protected file into plain media; a failure leaves no target behind.");
  open->add_option("FILE", open_file, "The protected file")->required();
  open->add_option("-o,--output", open_target, "The plain file to write (default: FILE.flv)");

  std::vector<std::string> info_files;
  bool json = false;
  CLI::App* info = app.add_subcommand(
      "info", "Tell whether files are protected or plain, with their container numbers.");
  info->add_option("FILE", info_files, "Files to examine")->required();
  info->add_flag("--json", json, "Print one JSON array for scripts");

  std::string cat_file;
  std::string cat_start = "0";
  std::string cat_length;
  CLI::App* cat = app.add_subcommand(
      "cat", "Write the plain media (or a byte range of it) to standard output.");
  cat->add_option("FILE", cat_file, "A protected or plain file")->required();
  const std::uint64_t any = std::numeric_limits<std::uint64_t>::max();
  cat->add_option("--start", cat_start, "First media byte to write (default 0)")
      ->check(Decimal(any, "BYTES"));
  CLI::Option* length_option =
      cat->add_option("--length", cat_length, "Number of bytes to write (default: to the end)")
          ->check(Decimal(any, "BYTES"));

  std::string serve_file;
  std::string serve_port;
  std::string serve_root;
  CLI::App* serve = app.add_subcommand(
      "serve",
      "Serve the player page and FILE on 127.0.0.1 until Ctrl-C, and print the page "
      "address for a browser.");
  serve->add_option("FILE", serve_file, "The file to play")->required();
  CLI::Option* port_option =
      serve
          ->add_option("--port", serve_port,
                       "Port to listen on; 0 lets the system choose (default: 881, or a free "
                       "port when 881 cannot be bound)")
          ->check(Decimal(65535, "PORT"));
  serve->add_option("--root", serve_root,
                    "Folder holding the page folder player/ (default: the one beside clipview)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is an answer; anything else is bad usage.
    return app.exit(e) == 0 ? 0 : kUsageError;
  }

  if (seal->parsed()) {
    InterruptSignal::Install();
    SealCommand command(std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1,
                        &InterruptSignal::WaitFor);
    return command.Run(seal_paths, recursive);
  }
  if (open->parsed()) {
    InterruptSignal::Install();
    OpenCommand command(std::cout, std::cerr, &InterruptSignal::WaitFor);
    return command.Run(open_file, open_target);
  }
  if (info->parsed()) {
    InfoCommand command(std::cout, std::cerr);
    return command.Run(info_files, json);
  }
  if (cat->parsed()) {
    CatCommand command(STDOUT_FILENO, std::cerr);
    std::optional<std::uint64_t> length;
    if (length_option->count() > 0) length = ParseDecimalArgument(cat_length, any);
    return command.Run(cat_file, *ParseDecimalArgument(cat_start, any), length);
  }
  if (serve->parsed()) {
    InterruptSignal::Install();
    const std::vector<std::string> ports =
        port_option->count() > 0
            ? std::vector<std::string>{std::to_string(*ParseDecimalArgument(serve_port, 65535))}
            : kPlayerServerPorts;
    const std::string root = serve_root.empty() ? PageRoot::Find(GetExeDirectory()) : serve_root;
    ServeCommand command(std::cout, std::cerr, &InterruptSignal::WaitFor);
    return command.Run(serve_file, ports, root);
  }
  return kUsageError;
}
