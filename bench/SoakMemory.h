#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lattiscope::bench {

struct MemorySample {
    double atSeconds, residentMb;
};

// The process's resident memory (VmRSS) in MB, none once it is gone.
inline std::optional<double> residentMb(int64_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024; // in kB
    return std::nullopt;
}

// The least-squares line through the samples taken after the warm-up: where it starts, its
// slope, and how much it rises over the span measured.
struct MemoryTrend {
    double afterWarmUpMb = 0, slopeMbPerHour = 0, growthMb = 0, spanSeconds = 0;
};

inline MemoryTrend memoryTrend(const std::vector<MemorySample>& samples, double warmUpSeconds) {
    double n = 0, sumT = 0, sumM = 0, sumTT = 0, sumTM = 0, first = -1, last = 0;
    for (const MemorySample& s : samples) {
        if (s.atSeconds < warmUpSeconds) continue;
        if (first < 0) first = s.atSeconds;
        last = s.atSeconds;
        n += 1;
        sumT += s.atSeconds;
        sumM += s.residentMb;
        sumTT += s.atSeconds * s.atSeconds;
        sumTM += s.atSeconds * s.residentMb;
    }
    const double spread = n * sumTT - sumT * sumT;
    if (n < 2 || spread <= 0) return {};
    const double slopePerSecond = (n * sumTM - sumT * sumM) / spread;
    const double intercept = (sumM - slopePerSecond * sumT) / n;
    return {intercept + slopePerSecond * first, slopePerSecond * 3600,
            slopePerSecond * (last - first), last - first};
}

} // namespace lattiscope::bench
