#pragma once

#include <functional>
#include <string>

namespace crumbix::debug {

// The system's debug output channel. Standard error by default; tests and the
// application may install their own sink.
using Sink = std::function<void(const std::string& text)>;

// Installs `sink` (an empty one restores standard error) and returns the previous sink.
Sink SetSink(Sink sink);

// Hands one text to the current sink. Never throws: a failing sink is ignored.
void Write(const std::string& text) noexcept;

}  // namespace crumbix::debug
