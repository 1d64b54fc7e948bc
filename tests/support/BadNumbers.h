#pragma once

#include <string>
#include <vector>

namespace lattiscope::testing {

// Numbers a peer may send where a reader expects a small whole number, each as JSON text: a
// fraction, negatives, values beyond every integer (1e400 parses as infinity, the nearest a
// peer comes to NaN), an integer past int64, and values that are not numbers at all.
inline const std::vector<std::string>& badNumbers() {
    static const std::vector<std::string> all{"0.5",
                                              "-1",
                                              "-0.5",
                                              "1e300",
                                              "-1e300",
                                              "1e400",
                                              "-1e400",
                                              "18446744073709551615",
                                              "99999999999999999999999",
                                              "\"12\"",
                                              "\"NaN\"",
                                              "null",
                                              "true",
                                              "[1]",
                                              "{}"};
    return all;
}

} // namespace lattiscope::testing
