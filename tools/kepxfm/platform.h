// What differs between POSIX systems and Windows for the tool: the command
// line, the standard streams, and files by name.  Inside the tool every
// name is UTF-8; on Windows the system sees its UTF-16 form
// (platform_windows.cpp), elsewhere the bytes as they are (platform_posix.cpp).
#ifndef KEPXFM_TOOL_PLATFORM_H
#define KEPXFM_TOOL_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tool::platform {

// What ends a folder's part of a name.
#if defined(_WIN32)
inline constexpr const char *kSeparators = "/\\";
#else
inline constexpr const char *kSeparators = "/";
#endif

// Called first thing in main.  On Windows: the arguments become the UTF-16
// command line in UTF-8 (argv's own are in the ANSI code page, which cannot
// hold every name), the standard streams carry bytes untranslated, the
// console shows UTF-8, and the library is told that file names are UTF-8.
void Start(int &argc, char **&argv);

// A descriptor open for reading, or -1.
int OpenForReading(const std::string &path);
// Reads from `offset` without moving the descriptor's own (pread); the bytes
// read, or -1.
long ReadAt(int descriptor, void *buffer, size_t bytes, uint64_t offset);
// A new file, created only when no file of the name exists (errno EEXIST
// when one does); a descriptor open for writing, or -1.
int CreateNew(const std::string &path);
// Moves `from` over `to` in one step; false when it could not.
bool Replace(const std::string &from, const std::string &to);
void Remove(const std::string &path);

// A name as a path of the file system, and back.
std::filesystem::path PathOf(const std::string &name);
std::string NameOf(const std::filesystem::path &path);

// The width of the terminal standard error shows on, in columns; 80 when it
// does not say.
int TerminalColumns();

}  // namespace tool::platform

#endif
