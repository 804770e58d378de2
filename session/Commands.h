// The commands of the command line: one table row each, with their handlers.
#pragma once

class CREZ;

// A command word, how many parameters follow it, and what runs it with them.
struct Command {
    const char* word;
    int parameterCount;
    void (*run)(CREZ& rez, const char* const* parameters);
};

// The command spelled exactly as word, or nullptr: there is no abbreviation
// and no case folding.
const Command* FindCommand(const char* word);

// The list of commands the tool shows when it is run without arguments.
void PrintCommandList();
