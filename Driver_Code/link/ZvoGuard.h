// The instrument library's exception boundary. No exception may leave an
// exported function or a thread procedure: through an export it would end the
// host's process, through a thread procedure the whole process, and the
// waiter of a thread that died would sleep to its time-out. Every export and
// every thread procedure runs its body through one of these helpers and turns
// a throw into its ordinary failure.
#pragma once

#include <exception>
#include <string>
#include <utility>

// Runs body() and answers what it answers, or `failure` when anything is
// thrown.
template <class R, class Body>
R ZvoNoThrow(R failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

// The same, and on a throw also hands `report` one line naming what was
// thrown ("Unexpected exception: std::bad_alloc"), for the export's error
// reporter. A reporter that throws in turn is ignored.
template <class R, class Report, class Body>
R ZvoNoThrowReported(R failure, Report&& report, Body&& body) noexcept {
  std::string line;
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    try {
      line = std::string("Unexpected exception: ") + e.what();
    } catch (...) {
    }
  } catch (...) {
    try {
      line = "Unexpected exception.";
    } catch (...) {
    }
  }
  try {
    report(line.empty() ? "Unexpected exception." : line.c_str());
  } catch (...) {
  }
  return failure;
}

// Runs a body that answers nothing (a thread procedure's work, an export of
// no result); true when it ran to its end, false when it threw.
template <class Body>
bool ZvoRanToEnd(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    return false;
  }
}

// Test seam: named steps inside exports, workers and start-up where a test
// can make the library throw, to show that the boundary holds. With no hook
// set (always, outside tests) a step does nothing. The hook may be called
// from any thread.
using ZvoFaultHook = void (*)(const char* step);
void ZvoSetFaultHook(ZvoFaultHook hook) noexcept;
void ZvoFaultPoint(const char* step);
