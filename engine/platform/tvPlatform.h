#pragma once

#include <string>

// The few operating-system services the engine needs.
namespace tvPlatform {

// Folder of the running executable, without a final separator. Empty when it cannot be
// found (no /proc): callers then load nothing from a folder of their own, rather than from
// whatever folder the program was started in.
std::string getProgramFolder();

// The running program's own file (from /proc/self/exe); empty when it cannot be read.
std::string getExecutablePath();

// The folder of the program that the link exeLink names, as /proc/self/exe does; empty when
// the link cannot be read or does not hold an absolute path.
std::string programFolderFromLink(const std::string& exeLink);

// Where getProgramFolder reads the program's link; empty restores /proc/self/exe. Lets a
// test run the program as on a system without /proc.
void setExecutableLink(const std::string& exeLink);

// Whether both names designate one existing file (same device and inode).
bool isSameFile(const std::string& a, const std::string& b);

// Moves a file, copying and removing when the target is on another file system.
// On failure returns false and sets errorCode to the system error number.
bool moveFile(const std::string& from, const std::string& to, int& errorCode);

// The system's message text for an error number.
std::string errorText(int errorCode);

// The kernel's id of the calling thread.
int currentThreadId();

// Scheduling priority of a thread, by level: 0 idle, 1 normal, 2 above normal, 3 highest,
// counted from the process's own nice value and never above it (so 2 and 3 act as 1).
// Levels outside 0-3 are ignored; failure is silent.
void setThreadPriority(int threadId, int level);

} // namespace tvPlatform
