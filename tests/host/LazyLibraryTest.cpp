/*
 * Checks function tables that open a shared library when first used. LoadOnce builds a table type
 * once for the process and hands every later caller the same object. The first test races many
 * threads into that first use; the second makes the build fail and expects a named error that
 * stays the same on the next try.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/LazyLibrary.h"

// Declared only, for the tables' types: the first is in the test module, the
// second nowhere.
extern "C" int velmo_hot_module_answer(int);
extern "C" int velmo_no_such_function(int);

namespace {

using Tech::Velmo::Support::LazyLibrary;
using Tech::Velmo::Support::LazyLibraryError;
using Tech::Velmo::Support::LoadOnce;

// Counts how many Answer tables were built, across all threads.
std::atomic<int> answerBuilds{0};

struct Answer {
    LazyLibrary library{VELMO_HOST_TEST_MODULE};
    VELMO_LAZY_FUNCTION(velmo_hot_module_answer);
    // Declared last, and members initialise in declaration order, so it counts only after the
    // library and function above are set up.
    int build = ++answerBuilds;
};

// The first function exists and the second does not, so the error must name the one that failed.
struct MissingFunction {
    LazyLibrary library{VELMO_HOST_TEST_MODULE};
    VELMO_LAZY_FUNCTION(velmo_hot_module_answer);
    VELMO_LAZY_FUNCTION(velmo_no_such_function);
};

struct MissingLibrary {
    LazyLibrary library{"libvelmo_no_such_library.so.0"};
    VELMO_LAZY_FUNCTION(velmo_hot_module_answer);
};

}  // namespace

TEST(LazyLibraryTest, FirstUseFromManyThreadsBuildsOneTable) {
    constexpr int Threads = 8;
    std::atomic<int> ready{0};
    std::vector<const Answer*> seen(Threads);
    std::vector<int> answers(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&, i] {
            // Each thread reports in and then spins until all eight have, so their first uses
            // overlap as closely as possible.
            ++ready;
            while (ready.load() < Threads) std::this_thread::yield();
            // Each thread writes only its own slot, so the vectors need no lock.
            seen[i] = &LoadOnce<Answer>();
            answers[i] = seen[i]->velmo_hot_module_answer(i);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answerBuilds.load(), 1);
    EXPECT_EQ(std::set<const Answer*>(seen.begin(), seen.end()).size(), 1u);
    // The module computes 2 * n + 1, so thread 3 must see 7; a wrong or half-built table would
    // show here.
    for (int i = 0; i < Threads; ++i) EXPECT_EQ(answers[i], 2 * i + 1);
}

TEST(LazyLibraryTest, MissingLibraryOrFunctionIsAnErrorNamingIt) {
    struct Case {
        const char* what;
        // Returning const void* lets loaders for different table types share one function pointer
        // type.
        const void* (*load)();
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        {"missing library", [] { return static_cast<const void*>(&LoadOnce<MissingLibrary>()); },
         {"Cannot load libvelmo_no_such_library.so.0"}},
        {"missing function", [] { return static_cast<const void*>(&LoadOnce<MissingFunction>()); },
         {VELMO_HOST_TEST_MODULE, "has no function velmo_no_such_function"}},
    };
    for (const auto& c : cases) {
        std::string first;
        // Kept: the second use reports the same failure.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                // Must throw; if it returns, the next line records the failure and the loop goes
                // on.
                c.load();
                ADD_FAILURE() << c.what << ": loaded";
            } catch (const LazyLibraryError& e) {
                const std::string text = e.what();
                for (const auto& name : c.named) EXPECT_NE(text.find(name), std::string::npos) << c.what << ": " << text;
                // The first message is saved, and the second attempt has to repeat it word for
                // word.
                if (attempt == 0) first = text;
                else EXPECT_EQ(text, first) << c.what;
            }
        }
    }
}
