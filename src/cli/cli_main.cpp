/*
 * Parses the keelvault-cli command line with CLI11 and dispatches to one run* function, whose
 * result becomes the exit status. All subcommands share one set of variables (name, input, flags
 * and --tasks), which CLI11 fills during parsing. Only one subcommand runs, so the sharing causes
 * no clash. Each subcommand's callback runs inside app.parse and stores its body's result in
 * status, which cliMain returns afterwards. Parse errors are sorted into an unknown command, a bad
 * argument to a known command, or the library's own text, all with status 1.
 */
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_common.h"

namespace keelvault::cli {

namespace {

void usage(std::ostream& out) {
    out << "usage: keelvault-cli COMMAND [--tasks FILE] [ARGS]\n"
           "\n"
           "tasks:\n"
           "  list                   one line per task: name, status, last run, next run, type, schedule\n"
           "  show [--show-passwords]\n"
           "                         every stored field of every task, as JSON (passwords as ****)\n"
           "  export NAME [--show-passwords]\n"
           "                         one task as JSON, in the layout of show\n"
           "  add FILE|- [--run]     create a task from one JSON task object (fields left out take\n"
           "                         the defaults of a new task); --run runs it once at once; a\n"
           "                         password of **** is that of the saved server of the same\n"
           "                         connection name, host, port and user\n"
           "  edit NAME FILE|-       change a stopped task: the fields of the JSON object replace its own\n"
           "                         (a password of **** keeps the stored one)\n"
           "  delete NAME            stop and delete the task and its log\n"
           "  copy NAME              a stopped copy named NAME_Copy with its own log\n"
           "  rename NAME NEW        give the task another name\n"
           "  start NAME             start a stopped scheduled task\n"
           "  stop NAME              stop a waiting or running task\n"
           "  run NAME               run the task once, now, printing its log lines; exit status\n"
           "                         0 finished without an error line, 2 errors were logged,\n"
           "                         3 cancelled (SIGINT or SIGTERM), 1 could not start\n"
           "  log NAME [--all] [--follow]\n"
           "                         the task's log (last 200 records, or all); --follow goes on\n"
           "                         printing new lines as they come, until Ctrl-C\n"
           "  history NAME [--json]  the task's recorded runs (the last 100): start, result, duration,\n"
           "                         size, files, and a run that is half the usual size or took twice\n"
           "                         the usual time\n"
           "  service                run the task list headless until SIGTERM or SIGINT\n"
           "  verify NAME [--record N] --into CONNECTION\n"
           "                         restore a backup (default the newest; N counts from the oldest)\n"
           "                         into scratch databases on a saved server and compare every table\n"
           "                         with what the backup wrote; exit status 0 all equal, 2 a table\n"
           "                         differs or a statement of the file was refused, 3 cancelled,\n"
           "                         1 could not verify\n"
           "  verify NAME --list     the task's backups and whether each can be verified\n"
           "\n"
           "saved servers:\n"
           "  servers [--show-passwords]  one line per server: name, host, port, user, password, comment\n"
           "  servers add FILE|-          save a server from a JSON object in the layout of a task's \"source\"\n"
           "  servers delete NAME         remove a saved server\n"
           "  servers test NAME           connect and print the server version\n"
           "\n"
           "--tasks FILE             the task list file (default: tasks_pro.tsk in the data folder)\n"
           "\n"
           "Commands that change the task list refuse while the Keelvault service runs it.\n"
           "Other errors exit with status 1.\n";
}

}  // namespace

int cliMain(int argc, char** argv, const EngineSetup& setup) {
    // With no command word at all, usage goes to standard error with status 1, unlike an explicit
    // help request.
    if (argc < 2) {
        usage(std::cerr);
        return 1;
    }
    const std::string first = argv[1];
    // Help is recognised only as the first word, because the CLI11 help flags are removed below.
    if (first == "help" || first == "--help" || first == "-h") {
        usage(std::cout);
        return 0;
    }

    CLI::App app("keelvault-cli");
    // Calling set_help_flag with no name removes CLI11's default --help. A later --help is then an
    // unknown argument instead of the library's generated help.
    app.set_help_flag();
    // Exactly one subcommand must be given. When none matches, parse throws, and the handlers
    // below report the unknown command.
    app.require_subcommand(1);
    std::string tasks;
    // --tasks is attached to each subcommand rather than to the app, so it is written after the
    // command word. Every copy writes the same string.
    const auto tasksOption = [&tasks](CLI::App* command) {
        command->add_option("--tasks", tasks, "the task list file")->type_name("FILE");
    };
    std::string name, input, new_name;
    bool all = false, run = false, show_passwords = false, follow = false, json = false;
    int status = 0;

    // body is captured by value because it is a temporary lambda. status is captured by reference
    // so the result reaches the function's return.
    const auto command = [&](const char* word, auto body) {
        CLI::App* sub = app.add_subcommand(word);
        sub->set_help_flag();
        tasksOption(sub);
        sub->callback([&status, body] { status = body(); });
        return sub;
    };
    // The paths are built only when a body runs, after parsing, so a --tasks given anywhere on the
    // line has already been stored.
    const auto paths = [&tasks] { return makePaths(tasks); };

    command("list", [&] { return runList(paths()); });
    // show_passwords is shared with export and servers. Only the subcommand that parsed the flag
    // can have set it.
    command("show", [&] { return runShow(paths(), show_passwords); })->add_flag("--show-passwords", show_passwords);
    command("service", [&] { return runService(paths(), setup); });
    CLI::App* exported = command("export", [&] { return runExport(paths(), name, show_passwords); });
    exported->add_option("NAME", name)->required();
    exported->add_flag("--show-passwords", show_passwords);
    command("delete", [&] { return runDelete(paths(), name); })->add_option("NAME", name)->required();
    command("copy", [&] { return runCopy(paths(), name); })->add_option("NAME", name)->required();
    command("start", [&] { return runStart(paths(), name); })->add_option("NAME", name)->required();
    command("stop", [&] { return runStop(paths(), name); })->add_option("NAME", name)->required();
    command("run", [&] { return runRun(paths(), name, setup); })->add_option("NAME", name)->required();
    CLI::App* log = command("log", [&] { return runLog(paths(), name, all, follow); });
    log->add_option("NAME", name)->required();
    log->add_flag("--all", all);
    log->add_flag("--follow,-f", follow);
    CLI::App* history = command("history", [&] { return runHistory(paths(), name, json); });
    history->add_option("NAME", name)->required();
    history->add_flag("--json", json);
    CLI::App* add = command("add", [&] { return runAdd(paths(), input, run, setup); });
    add->add_option("FILE", input)->required();
    add->add_flag("--run", run);
    CLI::App* edit = command("edit", [&] { return runEdit(paths(), name, input); });
    edit->add_option("NAME", name)->required();
    edit->add_option("FILE", input)->required();
    CLI::App* rename = command("rename", [&] { return runRename(paths(), name, new_name); });
    rename->add_option("NAME", name)->required();
    rename->add_option("NEW", new_name)->required();

    // record stays 0 unless --record is given, which the header defines as the newest backup. into
    // and list_records are left for runVerify to check.
    int record = 0;
    std::string into;
    bool list_records = false;
    CLI::App* verify = command("verify", [&] { return runVerify(paths(), name, record, into, list_records); });
    verify->add_option("NAME", name)->required();
    verify->add_option("--record", record)->type_name("N");
    verify->add_option("--into", into)->type_name("CONNECTION");
    verify->add_flag("--list", list_records);

    CLI::App* servers = command("servers", [&] { return runServers(paths(), show_passwords); });
    // servers takes zero or one nested command: alone it lists the saved servers, and with add,
    // delete or test it acts instead.
    servers->require_subcommand(0, 1);
    servers->add_flag("--show-passwords", show_passwords);
    // Nested server commands get no --tasks of their own; that option belongs to the servers
    // command above them.
    const auto serverCommand = [&](const char* word, auto body) {
        CLI::App* sub = servers->add_subcommand(word);
        sub->set_help_flag();
        sub->callback([&status, body] { status = body(); });
        return sub;
    };
    serverCommand("add", [&] { return runServersAdd(paths(), input); })->add_option("FILE", input)->required();
    serverCommand("delete", [&] { return runServersDelete(paths(), name); })->add_option("NAME", name)->required();
    serverCommand("test", [&] { return runServersTest(paths(), name); })->add_option("NAME", name)->required();
    // "servers add" must not also list the servers.
    servers->callback([&] {
        if (servers->get_subcommands().empty()) status = runServers(paths(), show_passwords);
    });

    try {
        // Callbacks run inside parse, so an exception thrown by a run* body also lands in the
        // handlers below.
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        // If no subcommand was recognised, the first word is not a command, as in "keelvault-cli
        // lst". Otherwise a known command got an extra word or option.
        if (app.get_subcommands().empty()) {
            std::cerr << "keelvault-cli: unknown command " << first << "\n";
            usage(std::cerr);
        } else {
            std::cerr << "keelvault-cli " << first << ": unknown option or argument (" << e.what() << ")\n";
        }
        return 1;
    } catch (const CLI::RequiredError& e) {
        // With no subcommand parsed, the failed requirement is the app's one-subcommand rule, so
        // this too is an unknown command.
        if (app.get_subcommands().empty()) {
            std::cerr << "keelvault-cli: unknown command " << first << "\n";
            usage(std::cerr);
            return 1;
        }
        // For example, "run" without NAME reaches here with the library's message naming the
        // missing NAME.
        std::cerr << "keelvault-cli " << first << ": " << e.what() << "\n";
        return 1;
    } catch (const CLI::ParseError& e) {
        // Other parse failures, such as a non-numeric --record, print the library's text.
        std::cerr << "keelvault-cli " << first << ": " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        // Whatever a command meets (no memory, a file system error), it ends with a line, not an abort.
        std::cerr << "keelvault-cli " << first << ": " << e.what() << "\n";
        return 1;
    }
    // This is the value stored by the one callback that ran.
    return status;
}

}  // namespace keelvault::cli
