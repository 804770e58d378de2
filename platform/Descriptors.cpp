// Fitting a run's threads to the descriptors left; how many are left is each
// system's own.
#include "platform/Descriptors.h"

#include <cstdint>

// The folders on the way down are counted apart from those queued: the bound
// on these is checked as each folder is done, and those come on top of it.
RunCosts ExtractionCosts(size_t depth)
{
    const size_t target = kDescriptorsPerFolder;
    const size_t down = depth * kDescriptorsPerFolder;
    return {target + down + kDescriptorsPerMember + kDescriptorsToMakeAFolder, kDescriptorsPerMember,
            kMostFoldersQueued};
}

// Each trail bounds the folders it holds itself: the run's bound is what fits.
RunCosts SaveCosts() { return {kDescriptorsOfTheWriter, kDescriptorsPerRead, SIZE_MAX}; }

DescriptorFit Fit(const RunCosts& costs, unsigned workers, size_t free)
{
    DescriptorFit fit{0, 0};
    if (workers > 1 && free >= costs.alone) {
        const size_t fitting = (free - costs.alone) / costs.perWorker;
        fit.threads = fitting < workers ? static_cast<unsigned>(fitting) : workers;
    }
    const size_t taken = costs.alone + fit.threads * costs.perWorker;
    const size_t left = free > taken ? free - taken : 0;
    fit.folders = left < costs.mostFolders ? left : costs.mostFolders;
    return fit;
}
