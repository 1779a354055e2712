// Why the system refused a table file, and what a failure says, in the
// program's language: the texts of the main window's error boxes, worked
// out apart from the window so that they are tested without one.
#pragma once

#include <string>

#include "toolkit/core/exceptions.h"
#include "toolkit/core/text.h"

// Why the system refused a file, from its error number.
AnsiString RefusalReason(int err);

// Why a table file cannot be the measurement table ("" when it could be):
// the fields it lacks, else the fields of another type. A file whose header
// cannot be read gives "" too: it is a damaged one.
AnsiString MismatchReason(const std::string& file_name);

// Why a write to the file failed, when its disk tells (the engine's text
// only guesses): no room left, or no writes taken. "" otherwise. Asked
// before anything is removed to make room.
AnsiString WriteFailureCause(const std::string& file_name);

// "Не удалось <what> <file>." with, for a decoding stopped part-way, the
// rows it stored of those it meant to store, then the cause: what the disk
// says in the program's language, else the engine's own words. A command
// that stored rows and names what it did then (partly_done: "создана")
// says what was made: "Таблица <file> создана, но сохранено записей только
// N из M."
AnsiString FailureText(const char* what, const std::string& file_name, const Exception& e, int stored = 0,
                       int planned = 0, const char* partly_done = nullptr);

// Whether an error number says the system keeps this user from the file
// (its permissions, a read-only disk), rather than that it is not there.
bool IsRefusal(int err);

// The system's refusal to let this user read and write the file (0: none).
// A file that is missing, or there but not a table, is another failure.
int AccessRefusal(const std::string& file_name);

// Why a new table could not be made as the file (0: it can): its folder
// must take a new file, a file already there must be writable, and the
// names of the table's index file and pack marker must be ones the system
// takes (ENAMETOOLONG).
int CreationRefusal(const std::string& file_name);
