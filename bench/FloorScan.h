#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The least a reload has to ask the kernel, written without Qt: list the root, each group and each skill folder
// (trusting the entry types the listing returns), read each SKILL.md, list each agent and project directory
// once, and for every link found there read it and resolve where it leads, reusing directory resolutions for
// the whole run. Nothing is decoded, parsed or sorted. The counts let the benchmark check that it saw the same
// tree as the real reload.
class FloorScan {
public:
    struct Target {
        std::string directory;
        std::vector<std::string> ignoredNames;
    };

    struct Counts {
        std::size_t skills = 0;
        std::size_t auxiliaryEntries = 0;
        std::size_t skillFileBytes = 0;
        std::size_t linked = 0;
        std::size_t linkedElsewhere = 0;
        std::size_t conflicts = 0;
    };

    static Counts run(const std::string& root, const std::vector<Target>& targets);
};
