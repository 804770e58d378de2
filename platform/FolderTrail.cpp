// Lending a trail to the folder listings; the trail itself is each system's own.
#include "platform/FolderTrail.h"

namespace {

// Per thread: a walk lends its trail to the listings it makes itself.
thread_local const FolderTrail* lent = nullptr;

}  // namespace

FolderTrail::Lend::Lend(const FolderTrail& trail) : before_(lent) { lent = &trail; }

FolderTrail::Lend::~Lend() { lent = before_; }

const FolderTrail* FolderTrail::Lent() { return lent; }
