#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// File and folder queries over POSIX. Failures give a neutral result (and
// where said, one line on standard output).

// Size from the file's status; -1 when the status cannot be read.
int64_t get_file_size(const std::string& path);
// A regular file (symbolic links followed).
bool file_exists(const std::string& path);
bool directory_exists(const std::string& path);
// Creates one folder with mode 0755.
bool make_directory(const std::string& path);
bool rename_file(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);
// Length of an open stream; the position is kept.
int64_t get_stream_size(FILE* stream);
// Both are the process's working folder; empty (with a line on standard
// output) when it cannot be read.
std::string get_executable_directory();
std::string get_working_directory();

// Appends dir + "/" + name of every entry of `dir` that is not a folder and
// whose status is readable, in directory order; with `recursive` it then
// descends into every subfolder but ".", ".." and ".svn". Symbolic links are
// followed, but a folder already on the current descent path is not entered
// again, so link cycles end.
void collect_files(std::vector<std::string>& out, const std::string& dir, bool recursive);
