// Lending a trail to the folder listings, and the budget of folders all trails
// hold; the trail itself is each system's own.
#include "platform/FolderTrail.h"

#include <atomic>
#include <cstdint>

namespace {

// Per thread: a walk lends its trail to the listings it makes itself.
thread_local const FolderTrail* lent = nullptr;

// Folders held by every trail, and the Budget's bound on them.
std::atomic<size_t> held{0};
std::atomic<size_t> mostHeld{SIZE_MAX};

}  // namespace

FolderTrail::Lend::Lend(const FolderTrail& trail) : before_(lent) { lent = &trail; }

FolderTrail::Lend::~Lend() { lent = before_; }

const FolderTrail* FolderTrail::Lent() { return lent; }

FolderTrail::Budget::Budget(size_t folders) : before_(mostHeld.exchange(folders)) {}

FolderTrail::Budget::~Budget() { mostHeld.store(before_); }

bool FolderTrail::MayHoldOne()
{
    if (held.fetch_add(1) < mostHeld.load())
        return true;
    held.fetch_sub(1);
    return false;
}

void FolderTrail::HeldOneLess() { held.fetch_sub(1); }
