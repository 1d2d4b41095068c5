#pragma once
// What every test program's main does besides running the tests, and the labels a test
// file gives its suites for ctest.

namespace qv::test {

// Labels for one GoogleTest suite, set where the suite is written:
//
//   QV_SUITE_LABELS(PriceBarShutdownTest, "fork");
//
// ctest takes them from the program's listing (cmake/QvTestSuites.cmake); several are
// separated by ";". The labels with a meaning of their own:
//   fork         the suite starts a child process; the thread sanitizer's run leaves it
//                out (clang 14's runtime aborts in a child of a process with threads);
//   bound-tasks  the suite's windows start bound tasks; ctest runs it once more with
//                the thread pools held to one thread each;
//   slow         the suite takes tens of seconds under the sanitizers; ctest starts it
//                among the first (its COST), so a run on two cores does not end on it
//                alone.
bool AddSuiteLabels(const char* suite, const char* labels);

#define QV_SUITE_LABELS(suite, labels) \
    [[maybe_unused]] static const bool qvSuiteLabels_##suite = ::qv::test::AddSuiteLabels(#suite, labels)

// Holds Qt's global thread pool and the program's task pool to QV_TEST_POOL_THREADS
// threads each when that is set, as on a machine with that many cores (so a pool task
// that waits for the main thread, or our tasks on the pool Qt paints with, show on any
// machine), then runs the selected tests; a listing (--gtest_list_tests) ends with the suites' labels. The
// test mains call it once the application object exists and GoogleTest took its
// arguments.
int RunTestProgram();

} // namespace qv::test
