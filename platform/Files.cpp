// What files do the same way on every system: an input file measured as it
// opens, and the seams the file code offers the tests.
#include "platform/Files.h"

#include "platform/Seams.h"

void (*seams::afterFolderMade)(const std::string& name) = nullptr;
void (*seams::beforeMemberMade)(const std::string& name) = nullptr;
bool seams::refuseUnnamedMembers = false;
void (*seams::memberNameKept)(const std::string& temp) = nullptr;
void (*seams::beforeMemberPlaced)(const std::string& name) = nullptr;
void (*seams::betweenLinkAndRename)(const std::string& temp) = nullptr;
void (*seams::afterSignalRemovals)() = nullptr;
void (*seams::beforeWaitingForTheEnd)() = nullptr;
bool seams::refuseUnnamedFiles = false;
bool seams::refuseDescriptorLink = false;
bool seams::refuseProcLink = false;
std::atomic<int64_t> seams::memberRoom{-1};
bool seams::roomUntold = false;
void (*seams::memberRoomShort)() = nullptr;

bool seams::TakeMemberRoom(uint64_t n)
{
    int64_t left = memberRoom.load();
    do {
        if (left < 0)
            return true;
        if (static_cast<uint64_t>(left) < n) {
            if (memberRoomShort)
                memberRoomShort();
            return false;
        }
    } while (!memberRoom.compare_exchange_weak(left, left - static_cast<int64_t>(n)));
    return true;
}

void seams::GiveMemberRoom(uint64_t n)
{
    if (memberRoom.load() >= 0)
        memberRoom += static_cast<int64_t>(n);
}

bool InputFile::Open(const std::string& path)
{
    FileStamp stamp;
    if (!OpenUnmeasured(path) || !StampNow(&stamp) || !stamp.regular) {
        Close();
        return false;
    }
    stamp_ = stamp;
    return true;
}
