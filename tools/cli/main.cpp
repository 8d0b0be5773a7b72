// screenfile: makes and inspects screen files.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "command_files.h"

#ifndef SCREENFILE_VERSION
#define SCREENFILE_VERSION "unknown"
#endif

namespace screenfile::cli {
namespace {

const char* const DESCRIPTION =
    "screenfile makes screen files, DOS programs that show one stored PC screen, and\n"
    "inspects and runs them.";

// Where the descriptions of options, commands and examples begin.
constexpr size_t HELP_COLUMN = 28;

struct Example {
    const char* command;
    const char* does;
};

const Example EXAMPLES[] = {
    {"make MENU.ANS", "makes MENU.EXE from the ANSI art MENU.ANS"},
    {"make --raw M.RAW --layout text --mode 3 --columns 80 --lines 25 --bytes-per-line 80 "
     "-o M.EXE",
     "makes M.EXE from a raw 80 x 25 text screen"},
    {"info MENU.EXE", "prints the header fields of MENU.EXE and the limits it breaks"},
    {"show MENU.EXE --tail /K123Q --keys 2",
     "shows MENU.EXE in the simulated PC and presses 2 at its key list"},
    {"run MENU.EXE --tail /K123Q --window",
     "runs MENU.EXE in a DOSBox window, where you press the key"},
    {"rewrap OLD.EXE -o NEW.EXE", "puts the stored screen of OLD.EXE on the current viewer"},
    {"extract MENU.EXE -o MENU.XB", "writes the screen of MENU.EXE as XBin art"},
    {"snap -o SNAP.EXE", "writes SNAP.EXE, the DOS capture program"},
    {"disk -o MENU.IMG MENU.EXE SNAP.EXE", "writes a 1.44 MB floppy image holding both"},
    {"gallery archive -o site", "writes site/index.html, a page of the screen files in archive"},
};

// Each example on a line of its own, then what it does in the column of
// the options' help, where help2man takes it for the example's description.
std::string footer() {
    std::string text = "Examples:\n";
    for (const Example& e : EXAMPLES)
        text += std::string("  screenfile ") + e.command + "\n" + std::string(HELP_COLUMN, ' ') +
                e.does + "\n";
    return text +
           "\n"
           "Run 'screenfile COMMAND --help' for the options of a command.\n"
           "\n"
           "Exit codes: 0 done, 1 bad input, 2 wrong use of the command line.";
}

// Help in the house style: one blank line between sections, an option's
// value by its name alone (the choices, where few, are in the name or the
// description), and every command's FILE shown as needed. The commands
// check for FILE themselves, for their own message, so to the parser it is
// optional.
class Formatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
        for (size_t at; (at = help.find("\n\n\n")) != std::string::npos;) help.erase(at, 1);
        return help;
    }
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_positional() || option->get_type_size() == 0) return "";
        return " " + option->get_type_name();
    }
    // FILE, or FILE... where the command takes many.
    std::string make_option_usage(const CLI::Option* option) const override {
        if (!option->get_positional()) return CLI::Formatter::make_option_usage(option);
        std::string name = option->get_name();
        if (name.ends_with("...")) name.resize(name.size() - 3);
        return option->get_expected_max() > 1 ? name + "..." : name;
    }
};

struct CommandMaker {
    const char* name;  // as add sets it up
    Command (*add)(CLI::App& app);
};

const CommandMaker COMMANDS[] = {
    {"make", add_make_command},       {"info", add_info_command},
    {"show", add_show_command},       {"run", add_run_command},
    {"rewrap", add_rewrap_command},   {"extract", add_extract_command},
    {"snap", add_snap_command},       {"disk", add_disk_command},
    {"gallery", add_gallery_command},
};

// The command the words name: the first word after -q, when it is a
// command's name. Only that one is set up, for a quicker start; with none
// (the top-level help, a command missing or unknown, an option before it)
// every command is, so that the help and the messages stay whole.
const CommandMaker* named_command(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "-q" || word == "--quiet") continue;
        for (const CommandMaker& c : COMMANDS)
            if (word == c.name) return &c;
        return nullptr;
    }
    return nullptr;
}

std::string hint(const CLI::App& app) {
    std::vector<CLI::App*> chosen = app.get_subcommands();
    std::string command = chosen.empty() ? "" : " " + chosen[0]->get_name();
    return "Try 'screenfile" + command + " --help'.";
}

// What is wrong when the parser found no command: the parser itself only
// says that one is needed.
std::string no_command(const std::vector<std::string>& words) {
    if (words.empty()) return "no command";
    const std::string& first = words[0];
    return (first.starts_with("-") ? "unknown option " : "unknown command ") + first;
}

int wrong_use(const CLI::App& app, const std::string& message) {
    std::fprintf(stderr, "screenfile: %s\n%s\n", message.c_str(), hint(app).c_str());
    return 2;
}

// "screenfile help" is the top-level help, "screenfile help COMMAND" that
// command's: the words are turned into the --help they stand for.
std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words[0] == "help") {
        words.erase(words.begin());
        if (words.size() > 1) words.resize(1);
        words.push_back("--help");
    }
    return words;
}

int run(int argc, char** argv) {
    CLI::App app(DESCRIPTION, "screenfile");
    auto formatter = std::make_shared<Formatter>();
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->label("Positionals", "Arguments");
    formatter->column_width(HELP_COLUMN);
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", "screenfile " SCREENFILE_VERSION,
                         "print the program's version and exit");
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print no warnings, only errors");
    // -q counts after the command too.
    app.fallthrough();
    app.require_subcommand(1);
    app.footer(footer());
    std::vector<std::string> words = arguments(argc, argv);
    std::vector<Command> commands;
    if (const CommandMaker* named = named_command(words))
        commands.push_back(named->add(app));
    else
        for (const CommandMaker& c : COMMANDS) commands.push_back(c.add(app));
    for (const Command& c : commands) {
        c.app->group("Commands");
        c.app->set_help_flag("-h,--help", "print this help and exit");
    }

    bool help_asked = argc > 2 && std::string(argv[1]) == "help";
    if (help_asked) {
        bool known = false;
        for (const Command& c : commands) known |= c.app->get_name() == words[0];
        if (!known) return wrong_use(app, "unknown command " + words[0]);
    }
    try {
        std::vector<std::string> reversed(words.rbegin(), words.rend());
        app.parse(reversed);
        set_quiet(quiet);
        for (const Command& c : commands)
            if (c.app->parsed()) return c.run();
        throw UsageError("no command");
    } catch (const CLI::Success& e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (app.get_subcommands().empty()) return wrong_use(app, no_command(words));
        // An unknown option is the first thing to say: its value would
        // otherwise go to FILE or ART and the parser say something else.
        for (const std::string& word : app.remaining(true))
            if (word.starts_with("-")) return wrong_use(app, "unknown option " + word);
        return wrong_use(app, e.what());
    } catch (const UsageError& e) {
        return wrong_use(app, e.what());
    } catch (const InputError& e) {
        // A value no option takes is wrong use, like an option not known.
        if (e.subject.starts_with("-")) return wrong_use(app, e.subject + ": " + e.what());
        std::fprintf(stderr, "screenfile: %s: %s\n", e.subject.c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenfile: %s\n", e.what());
    }
    return 1;
}

}  // namespace
}  // namespace screenfile::cli

int main(int argc, char** argv) {
    return screenfile::cli::run(argc, argv);
}
