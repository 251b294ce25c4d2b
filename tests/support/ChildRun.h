#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Runs work in a forked child process and returns the text it produced; nothing when the child
// did not finish within limit (it is killed then) or died. For code that could hang or crash
// the whole test program: the test fails instead.
std::optional<std::string> runInChild(const std::function<std::string()>& work,
                                      std::chrono::milliseconds limit);
