// nivra-devhost: runs the plug-in programs against the stand-in host and serves their
// pages on http://127.0.0.1:PORT until interrupted.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "session/base/text.h"
#include "testhost/devhost/dev_host.h"

namespace {

// Goes to standard output for --help, and also after an unknown argument, where the error line
// alone goes to standard error.
void usage() {
  std::cout << "usage: nivra-devhost [--port N] [--program PATH]... [--bin-dir DIR]\n"
               "                     [--fixtures DIR] [--db-properties FILE] [--dev]\n"
               "                     [--run-type NAME] [--timeout SECONDS] [--dark]\n"
               "                     [--admin-color COLOR] [--keep]\n"
               "  --port N             browser port on 127.0.0.1 (default 8600, 0 = any)\n"
               "  --program PATH       run this program (repeatable); default: vaultkeep,\n"
               "                       pathscout and tomeweaver beside this executable\n"
               "  --bin-dir DIR        where to look for the programs\n"
               "  --fixtures DIR       the sample blog folder (holding routes.json)\n"
               "  --db-properties FILE the database properties file the host names\n"
               "  --dev, --run-type    the run type the host gives (default BLOG)\n"
               "  --timeout SECONDS    how long a page waits for its program (default 300;\n"
               "                       a capability run waits the time-out it declares)\n"
               "  --dark               pages get the header Dark-Mode: true\n"
               "  --admin-color COLOR  pages get the header Admin-Color-Primary: COLOR\n"
               "  --keep               keep working directories and host files at exit\n";
}

}  // namespace

// The exit status is 0 after --help or a stop by signal, 2 for a bad command line and 1 when an
// exception comes out of the host's construction, start or stop.
int main(int argc, char** argv) {
  using nivra::testhost::devhost::DevHost;
  DevHost::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves `i` past it, so that the loop does not read the value as
    // an option: with "--port 0 --dark", `i` goes from 1 to 2 here and the loop goes on at 3.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "nivra-devhost: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (arg == "--port") {
      auto port = nivra::text::parseInt32(value());
      // Zero passes because it asks for any free port; 65535 is the highest port there is, so
      // 65536 is refused, as is text that is no number.
      if (!port || *port < 0 || *port > 65535) {
        std::cerr << "nivra-devhost: bad port\n";
        return 2;
      }
      options.port = *port;
    } else if (arg == "--program") {
      // Repeats add up here, while for the other options with a value the last one given wins.
      options.programs.push_back(value());
    } else if (arg == "--bin-dir") {
      options.binDir = value();
    } else if (arg == "--fixtures") {
      options.fixturesDir = value();
    } else if (arg == "--db-properties") {
      options.dbProperties = value();
    } else if (arg == "--dev") {
      // Writes the same field as --run-type, so of the two the later one on the command line
      // decides.
      options.runType = "DEV";
    } else if (arg == "--run-type") {
      options.runType = value();
    } else if (arg == "--timeout") {
      auto seconds = nivra::text::parseInt32(value());
      if (!seconds || *seconds <= 0) {
        std::cerr << "nivra-devhost: --timeout needs a positive number of seconds\n";
        return 2;
      }
      options.timeoutSeconds = *seconds;
    } else if (arg == "--dark") {
      options.darkMode = true;
    } else if (arg == "--admin-color") {
      options.adminColorPrimary = value();
    } else if (arg == "--keep") {
      options.keepFiles = true;
    } else {
      std::cerr << "nivra-devhost: unknown argument " << arg << "\n";
      usage();
      return 2;
    }
  }

  // Ctrl+C and SIGTERM are taken by sigwait below; threads started later inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // This must come before host.start(). A blocked signal stays pending instead of ending the
  // process, so a Ctrl+C during the start is not lost: sigwait returns at once when it is reached.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a pipe or socket whose reader has gone then fails with an error that the writer can
  // handle, instead of ending the whole process.
  signal(SIGPIPE, SIG_IGN);

  try {
    // Declared inside the try block, so when start() throws, the host is destroyed before the
    // handler prints the message.
    DevHost host(options);
    host.start();
    for (const auto& line : host.addressLines()) std::cout << line << "\n";
    // The flush matters: this thread sleeps in sigwait next, and output to a pipe would otherwise
    // sit in the buffer with the addresses.
    std::cout << "Press Ctrl+C to stop." << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "\nstopping the programs..." << std::endl;
    host.stop();
  } catch (const std::exception& e) {
    std::cerr << "nivra-devhost: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
