// The entry: the banner, the usage text or the command loop, and the end of
// the session. The exit status is 1 on every path.
#include <cstdio>
#include <new>

#include "Commands.h"
#include "archive/CREZ.h"
#include "platform/Console.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "util/Printable.h"

namespace {

void PrintBanner()
{
    puts("\n ***       Borvik REZ Patcher v0.1.0       ***");
    puts(" ***                      by Pellimo       ***");
    puts(" ***                                       ***");
    puts(" ***  https://pellimo.example/rez-patcher  ***\n");
}

// Runs the commands from left to right. A missing parameter ends the loop,
// so that the word left after the command is never taken for a command.
void RunCommands(CREZ& rez, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const Command* command = FindCommand(argv[i]);
        if (!command) {
            printf("Unknown command:\n  %s\n\n", Printable(argv[i]).c_str());
            continue;
        }
        if (i + command->parameterCount >= argc) {
            char message[128];  // the words of the table are short
            snprintf(message, sizeof message, "Not enough parameters for command %s (expected: %d)\n",
                     command->word, command->parameterCount);
            puts(message);
            return;
        }
        try {
            command->run(rez, argv + i + 1);
        } catch (const std::bad_alloc&) {
            // The operations report their own shortage; this catches what is
            // left (a listing's line, a handler's copy of a path).
            puts("Not enough memory to finish the command.\n");
            puts("Program has failed.\n");
        }
        i += command->parameterCount;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened or written.
    OpenNullForClosedStandardStreams();
    InstallSignalHandlers();
    PrintBanner();
    CREZ rez;
    if (argc < 2) {
        PrintCommandList();
        fflush(stdout);  // the usage text stands above the prompt
        PauseForKey();
    } else {
        RunCommands(rez, argc, argv);
    }
    puts("Freeing up memory ...");
    rez.Free();
    puts("Session completed.\n");
    return 1;
}
