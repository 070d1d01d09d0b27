// The floor as a process of its own, to set against the whole `corvala status --json` process: it reads the
// repository root and the agent and project directories from a file (one per line: the directory, then the entry
// names it ignores, separated by tabs; the first line is the root), walks them with FloorScan and prints the
// counts. Nothing else: no Qt, no settings, no output format.
#include "bench/FloorScan.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvala_floor TARGETS-FILE\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    std::string root, line;
    if (!std::getline(file, root)) {
        std::fprintf(stderr, "corvala_floor: %s has no root line\n", argv[1]);
        return 2;
    }
    std::vector<FloorScan::Target> targets;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        FloorScan::Target target;
        std::getline(fields, target.directory, '\t');
        for (std::string name; std::getline(fields, name, '\t');)
            target.ignoredNames.push_back(name);
        targets.push_back(std::move(target));
    }
    const FloorScan::Counts counts = FloorScan::run(root, targets);
    std::printf("%zu skills, %zu linked, %zu elsewhere, %zu conflicts\n", counts.skills, counts.linked,
                counts.linkedElsewhere, counts.conflicts);
    return 0;
}
