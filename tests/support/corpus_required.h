// Tests on the sample-image corpus (../shared/corpus) skip where a folder of it is missing,
// except in continuous integration (CI=true in the environment): there a missing corpus
// folder fails the test, so that a run without the corpus cannot pass by skipping.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testkit {

inline bool CorpusRequired() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testkit

// In a test body: skips (or, with CI=true, fails) the test unless `present`; `what` names the
// missing folder in the message.
#define TESTKIT_NEED_CORPUS(present, what)                                                   \
    do {                                                                                     \
        if (!(present)) {                                                                    \
            if (testkit::CorpusRequired()) FAIL() << "no " << (what) << " (CI=true)";         \
            GTEST_SKIP() << "no " << (what);                                                 \
        }                                                                                    \
    } while (0)
